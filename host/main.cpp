// The program entry of the server.
#include <QApplication>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

#include "data/DbPool.h"
#include "host/MainWindow.h"
#include "host/SignalExit.h"
#include "processing/CrashGuard.h"

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Every open connection holds a descriptor; the soft limit a session starts with (often
// 1024) would end accepting long before max_connections.
void raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        std::perror("kivra-server: cannot raise the open-file limit");
}

}  // namespace

int main(int argc, char* argv[])
{
    // Without a display the same console exists on the offscreen platform; nothing is drawn.
    if (!hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    raiseOpenFileLimit();
    // A crash in an app's code ends that call and that instance, not the server.
    kivra::processing::installCrashGuard();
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
