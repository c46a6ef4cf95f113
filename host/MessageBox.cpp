#include "host/MessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

#include "pagegen/Log.h"

namespace kivra::host {

bool dialogsAvailable()
{
    if (qEnvironmentVariable("KIVRA_NO_DIALOGS") == QLatin1String("1"))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void showMessage(QWidget* parent, const QString& text)
{
    if (dialogsAvailable()) {
        QMessageBox::information(parent, QGuiApplication::applicationDisplayName(), text);
        return;
    }
    const std::string line = text.toStdString();
    kivra::pagegen::AddMsg(line);
    std::fprintf(stderr, "kivra-server: %s\n", line.c_str());
}

}  // namespace kivra::host
