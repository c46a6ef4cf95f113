// The program entry of the server.
#include <QApplication>

#include <memory>

#include "data/DbPool.h"
#include "host/MainWindow.h"
#include "host/SignalExit.h"

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char* argv[])
{
    // Without a display the same console exists on the offscreen platform; nothing is drawn.
    if (!hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kivra Server"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kivra Server"));
    // Closing the window only hides it in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    // The data module with the database connections comes first; the main window's creation
    // opens them.
    kivra::data::TDM dm;
    auto mainForm = std::make_unique<kivra::host::TMainForm>(dm);
    // SIGINT and SIGTERM end the server as the exit button does: listener first, then the
    // instances and plug-ins when the window is destroyed.
    kivra::host::SignalExit signalExit(
        [&mainForm] {
            mainForm->FormClose();
            mainForm->Exit();
        },
        nullptr);
    mainForm->show();
    const int result = QApplication::exec();
    mainForm.reset();
    return result;
}
