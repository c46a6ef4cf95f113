#pragma once
// The states of one client connection and their deadlines, as one state machine. It does no
// I/O and reads no clock: the listener tells it what the socket reported and the time of the
// round, so every deadline can be tried with a clock that a test moves by hand. A failure
// keeps its cause, the call and its errno, for the log line that ends the connection.

#include <cstdint>
#include <string>
#include <string_view>

#include "processing/Limits.h"

namespace kivra::host {

// Why a connection failed: the socket call and its errno, or, without an errno, in words.
struct ConnectionFailure {
    std::string_view call;   // "read", "send", "sendfile"
    int error = 0;           // errno of the call
    std::string_view cause;  // when there is no errno to tell it

    static ConnectionFailure ofErrno(std::string_view call, int error) { return {call, error, {}}; }
    static ConnectionFailure inWords(std::string_view call, std::string_view cause) { return {call, 0, cause}; }
};

// "send: Broken pipe (EPIPE)", or the call and the cause in words.
std::string describe(const ConnectionFailure& failure);

class ConnectionState {
public:
    // Waiting for the first byte of a request (between requests, on the keep-alive deadline),
    // Header from that byte on (on the header's deadline), then Body while a body arrives for
    // a handler, or DroppingBody while a GET's body is read and dropped before its answer.
    // Closing sends what is left of the last answer, then Lingering reads and drops what the
    // client still sends until it closes, so that the answer is not lost to a reset. Broken:
    // the socket failed, nothing more can be sent; the connection ends when control returns.
    // Closed waits to be freed. Broken and Closed are never left but for Closed.
    enum class Phase { Waiting, Header, Body, DroppingBody, Closing, Lingering, Broken, Closed };
    // Which deadline has passed.
    enum class Late {
        No,
        Idle,          // no request came on a kept-alive connection
        Header,        // the header took too long from its first byte
        Body,          // the body paused too long between two pieces
        UnreadAnswer,  // the client read nothing of an answer
        Lingered,      // the client did not close after the last answer
    };

    explicit ConnectionState(std::int64_t now) : m_writeSince(now) {}

    Phase phase() const { return m_phase; }
    // Reading a request, from waiting for its first byte to the end of its body.
    bool readingRequest() const { return m_phase <= Phase::DroppingBody; }
    bool inBody() const { return m_phase == Phase::Body || m_phase == Phase::DroppingBody; }
    // Closing, lingering, broken or closed: no further request is read.
    bool ending() const { return m_phase >= Phase::Closing; }
    // Something may still be sent (neither broken nor closed).
    bool live() const { return m_phase < Phase::Broken; }

    // Waits for the next request; the keep-alive deadline runs from now.
    void nextRequest(std::int64_t now);
    // The first byte of a request came: the header's deadline runs from now and later bytes
    // do not extend it.
    void firstByte(std::int64_t now);
    // A body starts (Body or DroppingBody); the pause between its pieces is timed from now.
    void startBody(Phase body, std::int64_t now);
    // The GET whose body was dropped is answered as one without a body.
    void bodyDropped();
    // The last answer goes out, timed from now, then the connection lingers.
    void close(std::int64_t now);
    // The client has sent its last byte while a request was awaited: true when nothing is
    // left to do but finish (a body cut off, or no answer on its way); else the answer under
    // way is sent first.
    bool requestCutOff(bool outputPending);
    // The answer has left and the write side is shut: reads go on until the client closes or
    // the linger time is over.
    void linger(std::int64_t now);
    // The socket failed; the first cause is kept.
    void fail(const ConnectionFailure& failure);
    // Ends the connection; false when it had ended already.
    bool finish();
    bool failed() const { return !m_failure.call.empty(); }
    const ConnectionFailure& failure() const { return m_failure; }
    // What the connection was doing when it failed, for the log line.
    std::string_view failedWhile() const;

    // Bytes arrived, or went out (or an answer started or ended): the deadlines that wait for
    // them run again from now.
    void read(std::int64_t now) { m_readSince = now; }
    void wrote(std::int64_t now) { m_writeSince = now; }
    // The deadline passed at now, if any; an answer waiting to be sent has a deadline of its own.
    Late late(std::int64_t now, const processing::Limits& limits, bool outputPending) const;

    // What the socket's events and reads told: it may be read or written without waiting, the
    // client announced its last byte (a hang-up), and the reads have met that end.
    void onEvents(std::uint32_t events);
    bool canRead() const { return m_canRead; }
    bool canWrite() const { return m_canWrite; }
    void readable(bool can) { m_canRead = can; }
    void writable(bool can) { m_canWrite = can; }
    bool peerHungUp() const { return m_input != Input::Open; }
    bool peerClosed() const { return m_input == Input::Ended; }
    void inputEnded() { m_input = Input::Ended; }

    // The time a connection lingers after its last answer.
    static constexpr std::int64_t kLingerMs = 2000;

private:
    enum class Input { Open, HungUp, Ended };

    Phase m_phase = Phase::Waiting;
    Phase m_failedIn = Phase::Waiting;
    ConnectionFailure m_failure;
    Input m_input = Input::Open;
    bool m_canRead = false;
    bool m_canWrite = true;
    // Milliseconds of the listener's clock: the header's first byte, the last body bytes, the
    // last bytes sent or the answer's start or end, the end of lingering.
    std::int64_t m_headerSince = 0;
    std::int64_t m_readSince = 0;
    std::int64_t m_writeSince = 0;
    std::int64_t m_lingerUntil = 0;
};

}  // namespace kivra::host
