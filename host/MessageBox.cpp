/*
 * Checks on each call whether a box can be shown, and otherwise reports its text through the
 * server log and standard error. showMessage and confirmMessage both ask dialogsAvailable first;
 * without dialogs a question is answered as if OK had been pressed.
 */
#include "host/MessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

#include "pagegen/Log.h"

namespace kivra::host {

namespace {

// What a box that nobody can answer leaves behind.
void report(const QString& text)
{
    const std::string line = text.toStdString();
    kivra::pagegen::AddMsg(line);
    std::fprintf(stderr, "kivra-server: %s\n", line.c_str());
}

}  // namespace

bool dialogsAvailable()
{
    // The variable overrides the platform in either direction; any other value, or none, leaves
    // the choice to the platform name.
    const QString setting = qEnvironmentVariable("KIVRA_NO_DIALOGS");
    if (setting == QLatin1String("1"))
        return false;
    if (setting == QLatin1String("0"))
        return true;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void showMessage(QWidget* parent, const QString& text)
{
    if (dialogsAvailable())
        QMessageBox::information(parent, QGuiApplication::applicationDisplayName(), text);
    else
        report(text);
}

bool confirmMessage(QWidget* parent, const QString& text)
{
    // Taken as OK, the default button, so a server without an operator goes on as a confirmation
    // would let it.
    if (!dialogsAvailable()) {
        report(text);
        return true;
    }
    return QMessageBox::question(parent, QGuiApplication::applicationDisplayName(), text,
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
}

}  // namespace kivra::host
