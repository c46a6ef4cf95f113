#include "host/Watchdog.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "host/RestartInPlace.h"
#include "processing/CrashGuard.h"
#include "processing/RunningNow.h"
#include "processing/StoppedCalls.h"

namespace kivra::host {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<Clock::rep> g_alive{0};
std::atomic<Clock::rep> g_stopAt{0};
std::atomic<long long> g_timeoutMs{0};
int g_wake = -1;

// The steady clock by a call that is safe in a signal handler.
Clock::rep nowInSignal()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(now.tv_sec)
                                                       + std::chrono::nanoseconds(now.tv_nsec))
        .count();
}

void say(const std::string& text)
{
    const std::string line = "kivra-server: " + text + "\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

[[noreturn]] void endNow()
{
    say("the server's thread did not end after the stop signal; ending at once");
    // Ended as asked: an exit status a supervisor takes as a clean stop.
    ::_exit(0);
}

// Restarts for the call running now, which the next program is told of (StoppedCalls.h).
[[noreturn]] void restart(const std::string& why, const processing::RunningCall& running)
{
    say(why + "; starting the server again");
    const std::string passOn = processing::stoppedCallsHandedOn(running);
    restartInPlace(passOn.c_str());
    say("the restart failed; ending the server for its supervisor to start it");
    ::_exit(70);
}

void watch()
{
    // An allocation of this thread's own first, so that it has its own arena before the
    // server's thread may be stuck holding the lock of another.
    std::string warm(256, ' ');
    for (;;) {
        const auto now = Clock::now().time_since_epoch();
        const Clock::duration stopAt(g_stopAt.load());
        std::chrono::milliseconds wait(200);
        if (stopAt.count() != 0) {
            if (now - stopAt >= kStopBound)
                endNow();
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(kStopBound - (now - stopAt)));
        } else {
            const Clock::duration alive(g_alive.load());
            const std::chrono::milliseconds timeout(g_timeoutMs.load());
            if (timeout.count() > 0 && now - alive > timeout) {
                const processing::RunningCall running = processing::runningCall();
                restart("the main loop has been stuck for "
                            + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - alive).count())
                            + " s (handler_timeout " + std::to_string(timeout.count()) + " ms) in "
                            + processing::describeCall(running),
                        running);
            }
            const auto fault = processing::lastFaultTime();
            if (fault.count() != 0 && fault > alive && now - fault > kAfterCrashBound)
                restart("the main loop did not come back after a crash in hosted code (a lock is taken as left "
                        "held)",
                        processing::runningCall());
        }
        pollfd wake{g_wake, POLLIN, 0};
        if (::poll(&wake, 1, static_cast<int>(std::max<long long>(wait.count(), 1))) > 0) {
            eventfd_t ignored = 0;
            ::eventfd_read(g_wake, &ignored);
        }
    }
}

}  // namespace

void startWatchdog(std::chrono::milliseconds handlerTimeout)
{
    g_timeoutMs.store(handlerTimeout.count());
    mainLoopAlive();
    if (g_wake >= 0)
        return;
    g_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Signals stay with the server's thread, but for the stop signals: a handler that blocks
    // them on the server's thread would otherwise keep them from ever being seen.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    sigdelset(&all, SIGTERM);
    sigdelset(&all, SIGINT);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread(watch).detach();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void mainLoopAlive()
{
    g_alive.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void stopRequested()
{
    Clock::rep expected = 0;
    g_stopAt.compare_exchange_strong(expected, nowInSignal());
    if (g_wake >= 0)
        ::eventfd_write(g_wake, 1);
}

}  // namespace kivra::host
