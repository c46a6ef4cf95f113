/*
 * Carries out the transitions of the connection state machine declared with it and formats
 * failures for the log. The transitions move a request through Waiting, Header, then Body or
 * DroppingBody and back to Waiting; the last answer goes through Closing and Lingering. fail moves
 * any live phase to Broken, and finish moves any phase to Closed. The transitions stamp the
 * millisecond fields that late() compares with the caller's time and limits. onEvents turns epoll
 * bits into the read and write readiness flags and the client's input state.
 */
#include "host/ConnectionState.h"

#include <sys/epoll.h>

#include <cstring>

namespace kivra::host {

std::string describe(const ConnectionFailure& failure)
{
    std::string text(failure.call);
    text += ": ";
    // With no errno the cause in words is used instead, so inWords("send", "x") gives "send: x".
    if (failure.error == 0) {
        text += failure.cause;
        return text;
    }
    text += std::strerror(failure.error);
    // The name is added only when the lookup returns one; a number with no known name gives the
    // message alone.
    if (const char* name = ::strerrorname_np(failure.error)) {
        text += " (";
        text += name;
        text += ')';
    }
    return text;
}

void ConnectionState::nextRequest(std::int64_t now)
{
    // No ending phase is ever reopened, so a request that arrives after close leaves the
    // connection where it is.
    if (ending())
        return;
    m_phase = Phase::Waiting;
    // The idle deadline shares m_writeSince with the unread-answer deadline, so it runs from the
    // last bytes of the previous answer.
    m_writeSince = now;
}

void ConnectionState::firstByte(std::int64_t now)
{
    // Only the byte that leaves Waiting stamps m_headerSince; every later call returns here.
    if (m_phase != Phase::Waiting)
        return;
    m_phase = Phase::Header;
    m_headerSince = now;
}

void ConnectionState::startBody(Phase body, std::int64_t now)
{
    if (ending())
        return;
    m_phase = body;
    m_readSince = now;
}

void ConnectionState::bodyDropped()
{
    // A plain Body stays as it is.
    if (m_phase == Phase::DroppingBody)
        m_phase = Phase::Body;
}

void ConnectionState::close(std::int64_t now)
{
    if (ending())
        return;
    // Restarting m_writeSince lets the unread-answer deadline count from the close.
    m_phase = Phase::Closing;
    m_writeSince = now;
}

bool ConnectionState::requestCutOff(bool outputPending)
{
    // A cut-off body cannot be answered, and without queued output there is nothing left to send.
    if (inBody() || !outputPending)
        return true;
    // The answer's deadline goes on from its last bytes.
    m_phase = Phase::Closing;
    return false;
}

void ConnectionState::linger(std::int64_t now)
{
    // Only Closing may linger: Broken, Closed and request phases stay put.
    if (m_phase != Phase::Closing)
        return;
    m_phase = Phase::Lingering;
    m_lingerUntil = now + kLingerMs;
    // Setting the flag makes the listener read again, so data or the end already waiting is found
    // without another event.
    m_canRead = true;
}

void ConnectionState::fail(const ConnectionFailure& failure)
{
    // Once Broken or Closed, later failures are ignored and the first cause stays.
    if (!live())
        return;
    // The phase is remembered for failedWhile.
    m_failedIn = m_phase;
    m_failure = failure;
    m_phase = Phase::Broken;
}

bool ConnectionState::finish()
{
    // Only the first call returns true, so the caller ends the connection once.
    if (m_phase == Phase::Closed)
        return false;
    m_phase = Phase::Closed;
    return true;
}

std::string_view ConnectionState::failedWhile() const
{
    // Whatever the connection awaited, a failed write failed an answer on its way.
    if (m_failure.call != "read")
        return "sending an answer";
    switch (m_failedIn) {
    case Phase::Waiting:
        return "between requests";
    case Phase::Header:
        return "in a request header";
    case Phase::Body:
    case Phase::DroppingBody:
        return "in a request body";
    case Phase::Closing:
        return "sending its last answer";
    case Phase::Lingering:
        return "lingering after its last answer";
    // fail records only live phases, so neither of these ever comes from it.
    case Phase::Broken:
    case Phase::Closed:
        break;
    }
    return "ended";
}

ConnectionState::Late ConnectionState::late(std::int64_t now, const processing::Limits& limits,
                                            bool outputPending) const
{
    // Limits are seconds and stamps are milliseconds: with headerTimeoutSec 10 and a stamp of
    // 5000, the deadline passes at exactly 15000, since reaching it counts.
    const auto over = [now](std::int64_t since, int seconds) { return now - since >= std::int64_t{seconds} * 1000; };
    if (!live())
        return Late::No;
    // Lingering has its own absolute end and is tried before any queued output.
    if (m_phase == Phase::Lingering)
        return now >= m_lingerUntil ? Late::Lingered : Late::No;
    // Queued output puts the phase deadlines aside, so a client slow to read is judged by
    // unreadAnswerSec alone.
    if (outputPending)
        return over(m_writeSince, limits.unreadAnswerSec) ? Late::UnreadAnswer : Late::No;
    switch (m_phase) {
    case Phase::Waiting:
        return over(m_writeSince, limits.idleSec) ? Late::Idle : Late::No;
    case Phase::Header:
        return over(m_headerSince, limits.headerTimeoutSec) ? Late::Header : Late::No;
    case Phase::Body:
    case Phase::DroppingBody:
        return over(m_readSince, limits.bodyGapSec) ? Late::Body : Late::No;
    // Closing without queued output has no deadline here.
    default:
        return Late::No;
    }
}

void ConnectionState::onEvents(std::uint32_t events)
{
    // A failed socket reports its error to the next read or write.
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
        m_canRead = true;
    // The client has sent its last byte: reads go on until they meet the end.
    if ((events & (EPOLLRDHUP | EPOLLHUP)) && m_input == Input::Open)
        m_input = Input::HungUp;
    // EPOLLERR also marks the socket writable, so the next write reports the error.
    if (events & (EPOLLOUT | EPOLLERR))
        m_canWrite = true;
}

}  // namespace kivra::host
