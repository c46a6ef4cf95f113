#include "host/RestartHelper.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

extern char** environ;

namespace kivra::host {

namespace {

// Collects the helper's exit status whenever it comes, so it does not linger as a zombie
// when it gives up without ending the server.
void reapLater(pid_t pid)
{
    auto* reaper = new QTimer(QCoreApplication::instance());
    reaper->setInterval(1000);
    QObject::connect(reaper, &QTimer::timeout, reaper, [reaper, pid] {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != 0)
            reaper->deleteLater();
    });
    reaper->start();
}

}  // namespace

bool startRestartHelper(const std::string& programDir)
{
    const std::string helper = programDir + "kysaux";
    if (::access(helper.c_str(), X_OK) != 0)
        return false;
    // The helper starts with default signal handling and nothing blocked, whatever the
    // server's event loop has set up.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string argument0 = helper;
    char* arguments[] = {argument0.data(), nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, helper.c_str(), nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return false;
    if (QCoreApplication::instance())
        reapLater(pid);
    return true;
}

}  // namespace kivra::host
