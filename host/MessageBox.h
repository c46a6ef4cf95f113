#pragma once
// Message boxes of the console. A server without a display, or one started with
// KIVRA_NO_DIALOGS=1, must not wait for an operator who cannot answer: there a box is
// logged, written to the standard error, and taken as answered with its default button.

#include <QString>

class QWidget;

namespace kivra::host {

bool dialogsAvailable();
// An information box at the default position; its only button is OK.
void showMessage(QWidget* parent, const QString& text);

}  // namespace kivra::host
