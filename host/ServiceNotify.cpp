/*
 * Sends systemd notification datagrams and paces the watchdog keep-alive. serviceNotify takes the
 * socket path from NOTIFY_SOCKET and sends each state as one datagram on a new socket, closed
 * right after. serviceAlive reads the watchdog interval from the environment once and sends
 * "WATCHDOG=1" only when a quarter of that interval has passed since its last message.
 */
#include "host/ServiceNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kivra::host {

namespace {

using Clock = std::chrono::steady_clock;

// The interval systemd expects WATCHDOG=1 in, when it watches this very process.
Clock::duration watchdogInterval()
{
    const char* usec = std::getenv("WATCHDOG_USEC");
    if (!usec)
        return Clock::duration::zero();
    // A WATCHDOG_PID naming another process means the watchdog is not this process's, so zero
    // turns serviceAlive off.
    if (const char* pid = std::getenv("WATCHDOG_PID"); pid && std::atoll(pid) != ::getpid())
        return Clock::duration::zero();
    return std::chrono::microseconds(std::atoll(usec));
}

}  // namespace

bool serviceNotify(std::string_view state)
{
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || (path[0] != '/' && path[0] != '@'))
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(path);
    // The address length below counts only the path bytes, so no terminator is needed, but a path
    // that fills sun_path is refused.
    if (length >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path, length);
    // A leading '@' names a socket in the abstract namespace.
    if (path[0] == '@')
        address.sun_path[0] = '\0';
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    const bool sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                               size) == static_cast<ssize_t>(state.size());
    ::close(fd);
    return sent;
}

void serviceAlive()
{
    // Read once, on the first call; later changes to the environment are not seen.
    static const Clock::duration interval = watchdogInterval();
    static Clock::time_point last;
    if (interval <= Clock::duration::zero())
        return;
    const auto now = Clock::now();
    // With WATCHDOG_USEC at 8000000 (8 s), messages go at most every 2 s.
    if (now - last < interval / 4)
        return;
    last = now;
    serviceNotify("WATCHDOG=1");
}

}  // namespace kivra::host
