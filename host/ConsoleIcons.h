#pragma once
// The console's pictures, drawn by the program itself so that nothing has to be shipped:
// the 32 x 32 image list of the tool bar, the icon of the app list items, and the window
// and tray icon.

#include <QIcon>

namespace kivra::host {

// Positions in the tool bar's image list.
enum ConsoleImage {
    ImageStart = 0,
    ImageStop = 1,
    ImageSilence = 2,
    ImageClear = 3,
    ImageDatabase = 4,
    ImageExit = 5,
    ImageDebug = 6,
};

// One picture of the image list: 32 x 32 pixels with an alpha channel.
QIcon consoleImage(ConsoleImage image);
// Image 0 of the app list: a small application window.
QIcon appImage();
// The window and tray icon.
QIcon serverIcon();

}  // namespace kivra::host
