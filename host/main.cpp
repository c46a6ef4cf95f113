// The program entry of the server.
#include <QApplication>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

#include "data/DbPool.h"
#include "host/MainWindow.h"
#include "host/RestartInPlace.h"
#include "host/ServiceNotify.h"
#include "host/SignalExit.h"
#include "host/Watchdog.h"
#include "processing/Limits.h"
#include "processing/CrashGuard.h"
#include "processing/StoppedCalls.h"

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
    kivra::host::rememberCommandLine(argc, argv);
    // What stopped the programs before this one, so that it does not stop this one too.
    kivra::processing::takeStoppedCalls();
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
    // The main loop marks itself alive for the watchdog and for systemd; a handler that does
    // not return stops the marks.
    kivra::host::startWatchdog(std::chrono::seconds(kivra::processing::limits().handlerTimeoutSec));
    QTimer alive;
    QObject::connect(&alive, &QTimer::timeout, [] {
        kivra::host::mainLoopAlive();
        kivra::host::serviceAlive();
    });
    alive.start(kivra::host::kAliveInterval);
    const int result = QApplication::exec();
    kivra::host::serviceNotify("STOPPING=1");
    // Freeing the instances runs their code once more; it too ends within the stop bound.
    kivra::host::stopRequested();
    mainForm.reset();
    return result;
}
