#pragma once
// Message boxes of the console. A server without a display, or one started with
// KIVRA_NO_DIALOGS=1, must not wait for an operator who cannot answer: there a box is
// logged, written to the standard error, and taken as answered with its default button.
// KIVRA_NO_DIALOGS=0 shows the boxes even on the offscreen platform, for tests that answer them.

#include <QString>

class QWidget;

namespace kivra::host {

bool dialogsAvailable();
// An information box at the default position; its only button is OK.
void showMessage(QWidget* parent, const QString& text);
// A question with the buttons OK and Cancel; true for OK, the default button.
bool confirmMessage(QWidget* parent, const QString& text);

}  // namespace kivra::host
