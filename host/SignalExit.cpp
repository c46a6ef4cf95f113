/*
 * Turns SIGINT and SIGTERM into a call on the Qt event loop. The handler writes one byte into one
 * end of a Unix socket pair, and a notifier on the other end reads it and runs the callback. The
 * pair is a file-scope array because the static handler has no object to reach it through.
 */
#include "host/SignalExit.h"

#include "host/Watchdog.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace kivra::host {

namespace {

int g_signalPipe[2] = {-1, -1};

}  // namespace

SignalExit::SignalExit(std::function<void()> onSignal, QObject* parent)
    : QObject(parent)
    , m_onSignal(std::move(onSignal))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        throw std::runtime_error("cannot create the signal socket pair");
    m_notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        if (::read(g_signalPipe[1], &byte, 1) == 1 && m_onSignal)
            m_onSignal();
    });
    struct sigaction action {};
    action.sa_handler = &SignalExit::handleSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

SignalExit::~SignalExit()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    delete m_notifier;
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

void SignalExit::handleSignal(int)
{
    // errno is saved and restored because write may change it under the code the signal
    // interrupted.
    const int savedErrno = errno;
    // The loop may be stuck in a handler and never read the byte: the watchdog ends the
    // process a moment later in that case.
    stopRequested();
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
    errno = savedErrno;
}

}  // namespace kivra::host
