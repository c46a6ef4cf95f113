// A connection's states and deadlines on a clock moved by hand: which deadline each phase
// waits on, what restarts it, that a broken connection is never served again, and that a
// failure keeps its call and errno for the log.
#include <gtest/gtest.h>

#include <sys/epoll.h>

#include <cerrno>
#include <functional>

#include "host/ConnectionState.h"
#include "processing/Limits.h"

namespace {

using kivra::host::ConnectionFailure;
using kivra::host::ConnectionState;
using Late = ConnectionState::Late;
using Phase = ConnectionState::Phase;

// Each limit has a different value, so the deadline a case hits shows which limit applied: idle 5
// s, header 7 s, body gap 3 s, unread answer 20 s.
kivra::processing::Limits testLimits()
{
    kivra::processing::Limits limits;
    limits.idleSec = 5;
    limits.headerTimeoutSec = 7;
    limits.bodyGapSec = 3;
    limits.unreadAnswerSec = 20;
    return limits;
}

struct DeadlineCase {
    const char* name;
    // Brings a connection made at 0 ms into the phase, moving through the clock as it goes.
    std::function<void(ConnectionState&)> reach;
    // Passed to late() to say whether answer bytes still wait to be sent.
    bool outputPending = false;
    // The last moment the deadline has not passed, and what has passed one millisecond later.
    std::int64_t lastInTime;
    Late late;
};

TEST(ConnectionState, EachPhaseWaitsOnItsOwnDeadline)
{
    // Traced against testLimits(): idle is 1000 + 5000 - 1. The header deadline is 2000 + 7000 -
    // 1, because the read at 8000 does not move it. The body deadline is 4000 + 3000 - 1, because
    // each read restarts it. Pending output at 10000 + 20000 - 1 is no longer judged by the 5 s
    // idle limit. Closing is 3000 + 20000 - 1.
    const DeadlineCase cases[] = {
        {.name = "idle between requests, from the last answer's end",
         .reach = [](ConnectionState& s) { s.nextRequest(1000); },
         .lastInTime = 5999,
         .late = Late::Idle},
        {.name = "a header from its first byte; later bytes do not extend it",
         .reach =
             [](ConnectionState& s) {
                 s.nextRequest(0);
                 s.firstByte(2000);
                 s.read(8000);
             },
         .lastInTime = 8999,
         .late = Late::Header},
        {.name = "a body from its last piece",
         .reach =
             [](ConnectionState& s) {
                 s.firstByte(0);
                 s.startBody(Phase::Body, 1000);
                 s.read(4000);
             },
         .lastInTime = 6999,
         .late = Late::Body},
        {.name = "a GET's dropped body like any body",
         .reach = [](ConnectionState& s) { s.startBody(Phase::DroppingBody, 500); },
         .lastInTime = 3499,
         .late = Late::Body},
        {.name = "an answer waiting to be sent outlasts the idle deadline, from its last bytes",
         .reach =
             [](ConnectionState& s) {
                 s.nextRequest(0);
                 s.wrote(10000);
             },
         .outputPending = true,
         .lastInTime = 29999,
         .late = Late::UnreadAnswer},
        {.name = "the last answer of a closing connection",
         .reach = [](ConnectionState& s) { s.close(3000); },
         .outputPending = true,
         .lastInTime = 22999,
         .late = Late::UnreadAnswer},
        {.name = "lingering, whatever waits to be sent",
         .reach =
             [](ConnectionState& s) {
                 s.close(0);
                 s.linger(100);
             },
         .outputPending = true,
         .lastInTime = 100 + ConnectionState::kLingerMs - 1,
         .late = Late::Lingered},
    };
    const kivra::processing::Limits limits = testLimits();
    for (const DeadlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a connection made at 0 ms.
        ConnectionState state(0);
        c.reach(state);
        // The deadline is checked on both sides of its edge, so an off-by-one in either direction
        // fails.
        EXPECT_EQ(state.late(c.lastInTime, limits, c.outputPending), Late::No);
        EXPECT_EQ(state.late(c.lastInTime + 1, limits, c.outputPending), c.late);
    }
}

// After fail(), the five calls below each leave the phase at Broken. A second fail() does not
// replace the first cause, and late() reports nothing even with output pending.
TEST(ConnectionState, BrokenAndClosedAreNeverLeftAndNeverLate)
{
    const kivra::processing::Limits limits = testLimits();
    ConnectionState state(0);
    state.firstByte(0);
    state.startBody(Phase::Body, 0);
    state.fail(ConnectionFailure::ofErrno("read", ECONNRESET));
    state.fail(ConnectionFailure::ofErrno("send", EPIPE));
    for (const auto& step : std::initializer_list<std::function<void()>>{
             [&] { state.nextRequest(1); }, [&] { state.startBody(Phase::Body, 1); }, [&] { state.close(1); },
             [&] { state.linger(1); }, [&] { state.bodyDropped(); }}) {
        step();
        EXPECT_EQ(state.phase(), Phase::Broken);
    }
    EXPECT_FALSE(state.live());
    EXPECT_EQ(state.late(1'000'000, limits, true), Late::No);
    // The first cause is the one told, with what the connection was doing.
    EXPECT_EQ(kivra::host::describe(state.failure()), "read: Connection reset by peer (ECONNRESET)");
    EXPECT_EQ(state.failedWhile(), "in a request body");
    ConnectionState sending(0);
    sending.nextRequest(0);
    // The failing call decides what is told, so a sendfile failure reads "sending an answer"
    // although the phase waits for the next request.
    sending.fail(ConnectionFailure::ofErrno("sendfile", EPIPE));
    EXPECT_EQ(sending.failedWhile(), "sending an answer") << "whatever the connection awaited meanwhile";

    // finish() is true only once; after it, a later fail() leaves the phase at Closed.
    EXPECT_TRUE(state.finish());
    EXPECT_FALSE(state.finish()) << "a connection ends once";
    state.fail(ConnectionFailure::ofErrno("send", EPIPE));
    EXPECT_EQ(state.phase(), Phase::Closed);
}

// An errno failure is told as "call: strerror text (errno name)", a failure in words as "call:
// words".
TEST(ConnectionState, AFailureIsToldByItsCallAndErrnoOrInWords)
{
    const struct {
        ConnectionFailure failure;
        const char* told;
    } cases[] = {
        {ConnectionFailure::ofErrno("send", EPIPE), "send: Broken pipe (EPIPE)"},
        {ConnectionFailure::ofErrno("read", ETIMEDOUT), "read: Connection timed out (ETIMEDOUT)"},
        {ConnectionFailure::inWords("sendfile", "the file shrank while it was sent"), "sendfile: the file shrank while it was sent"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kivra::host::describe(c.failure), c.told);
}

// requestCutOff() returns whether to finish the connection at once. A cut-off body finishes at
// once even with output pending. A waiting connection with an answer going out moves to Closing
// instead, so that answer can still be sent.
TEST(ConnectionState, AClientThatEndsMidRequestIsFinishedUnlessAnAnswerIsOnItsWay)
{
    const struct {
        const char* name;
        std::function<void(ConnectionState&)> reach;
        bool outputPending;
        bool finishNow;
        Phase after;
    } cases[] = {
        {"a body cut off", [](ConnectionState& s) { s.startBody(Phase::Body, 0); }, true, true, Phase::Body},
        {"waiting, nothing to send", [](ConnectionState& s) { s.nextRequest(0); }, false, true, Phase::Waiting},
        {"waiting while an answer goes out", [](ConnectionState& s) { s.nextRequest(0); }, true, false, Phase::Closing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionState state(0);
        c.reach(state);
        EXPECT_EQ(state.requestCutOff(c.outputPending), c.finishNow);
        EXPECT_EQ(state.phase(), c.after);
    }
}

TEST(ConnectionState, AHangUpIsReadToItsEnd)
{
    ConnectionState state(0);
    // Both readiness flags start cleared, so the readiness seen afterwards comes from onEvents
    // alone.
    state.readable(false);
    state.writable(false);
    // EPOLLRDHUP makes the socket readable but not writable, and peerClosed stays false until
    // inputEnded() is called.
    state.onEvents(EPOLLRDHUP);
    // The bytes before the end are still to be read.
    EXPECT_TRUE(state.canRead());
    EXPECT_TRUE(state.peerHungUp());
    EXPECT_FALSE(state.peerClosed());
    EXPECT_FALSE(state.canWrite());
    state.inputEnded();
    EXPECT_TRUE(state.peerClosed());
    // EPOLLERR sets both readable and writable, so the next read or write meets the error.
    state.onEvents(EPOLLERR);
    // A failed socket tells its error to the next read or write.
    EXPECT_TRUE(state.canRead());
    EXPECT_TRUE(state.canWrite());
}

}  // namespace
