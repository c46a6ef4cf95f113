// The output queue against a writer that answers as a socket may: short writes, EINTR,
// EAGAIN, EPIPE, and a file that shrinks while it is sent. Whatever the writes come to, the
// client gets the bytes in order, once, and a failure keeps its call and errno.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "host/OutputQueue.h"

namespace {

using kivra::host::ConnectionFailure;
using kivra::host::OutputQueue;
using Outcome = OutputQueue::Outcome;

// A step of the stand-in socket: take at most that many bytes, or fail with minus an errno.
// With no step left the socket is full.
constexpr ssize_t kAll = 1 << 30;

class FakeSocket : public kivra::host::SocketWriter {
public:
    std::deque<ssize_t> writes;
    std::deque<ssize_t> sendFiles;
    std::string received;
    // Whether each write said more bytes follow at once.
    std::vector<bool> more;
    bool shutDown = false;

    ssize_t write(const iovec* parts, int count, bool followed) override
    {
        more.push_back(followed);
        const ssize_t step = next(writes);
        if (step < 0)
            return step;
        std::size_t room = static_cast<std::size_t>(step);
        std::size_t taken = 0;
        for (int i = 0; i < count && room > 0; ++i) {
            const std::size_t part = std::min(room, parts[i].iov_len);
            received.append(static_cast<const char*>(parts[i].iov_base), part);
            room -= part;
            taken += part;
        }
        return static_cast<ssize_t>(taken);
    }

    ssize_t sendFile(int file, off_t& offset, std::size_t count) override
    {
        const ssize_t step = next(sendFiles);
        if (step <= 0)
            return step;
        std::string bytes(std::min(count, static_cast<std::size_t>(step)), '\0');
        const ssize_t got = ::pread(file, bytes.data(), bytes.size(), offset);
        received.append(bytes.data(), static_cast<std::size_t>(got));
        offset += got;
        return got;
    }

    void shutdownWrite() override { shutDown = true; }

private:
    static ssize_t next(std::deque<ssize_t>& steps)
    {
        if (steps.empty())
            return -EAGAIN;
        const ssize_t step = steps.front();
        steps.pop_front();
        return step;
    }
};

// A file of size bytes, open for reading, removed at once.
kivra::processing::FileDescriptor fileOf(const std::string& content)
{
    char name[] = "/tmp/kivra-output-XXXXXX";
    const int fd = ::mkstemp(name);
    ::unlink(name);
    EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    return kivra::processing::FileDescriptor(fd);
}

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
const std::string kBody = "0123456789";

struct SendCase {
    const char* name;
    std::deque<ssize_t> writes;    // the first send, then each flush
    std::vector<Outcome> outcomes;  // of the send, then of each flush
    std::size_t receivedFirst;      // bytes the client has after the send
    int error = 0;                  // errno of the failure, if it failed
};

TEST(OutputQueue, AnAnswerReachesTheClientWholeAndInOrderHoweverTheWritesEnd)
{
    const std::size_t all = kHead.size() + kBody.size();
    const SendCase cases[] = {
        {.name = "at once", .writes = {kAll}, .outcomes = {Outcome::Sent}, .receivedFirst = all},
        {.name = "interrupted, then at once", .writes = {-EINTR, kAll}, .outcomes = {Outcome::Sent}, .receivedFirst = all},
        {.name = "socket full at once, then drained",
         .writes = {-EAGAIN, kAll},
         .outcomes = {Outcome::Full, Outcome::Sent},
         .receivedFirst = 0},
        {.name = "short write inside the head, then by pieces",
         .writes = {5, 3, -EINTR, 40, -EAGAIN, kAll},
         .outcomes = {Outcome::Full, Outcome::Full, Outcome::Sent},
         .receivedFirst = 5},
        {.name = "short write inside the body",
         .writes = {static_cast<ssize_t>(kHead.size() + 4), kAll},
         .outcomes = {Outcome::Full, Outcome::Sent},
         .receivedFirst = kHead.size() + 4},
        {.name = "the client is gone", .writes = {-EPIPE}, .outcomes = {Outcome::Failed}, .receivedFirst = 0, .error = EPIPE},
        {.name = "the client resets after a part",
         .writes = {7, -ECONNRESET},
         .outcomes = {Outcome::Full, Outcome::Failed},
         .receivedFirst = 7,
         .error = ECONNRESET},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSocket socket;
        socket.writes = c.writes;
        OutputQueue queue(socket);
        std::string body = kBody;
        EXPECT_EQ(queue.send(kHead, body, &body), c.outcomes[0]);
        EXPECT_EQ(socket.received.size(), c.receivedFirst);
        for (std::size_t i = 1; i < c.outcomes.size(); ++i)
            EXPECT_EQ(queue.flush().outcome, c.outcomes[i]) << "flush " << i;
        if (c.error != 0) {
            EXPECT_EQ(queue.failure().error, c.error);
            EXPECT_EQ(queue.failure().call, "send");
            continue;
        }
        EXPECT_FALSE(queue.pending());
        EXPECT_EQ(socket.received, kHead + kBody);
    }
}

TEST(OutputQueue, AnswersKeptBehindOneStillGoingOutFollowItInOrder)
{
    FakeSocket socket;
    socket.writes = {10};
    OutputQueue queue(socket);
    std::string page(100'000, 'p');
    EXPECT_EQ(queue.send(kHead, page, &page), Outcome::Full);
    // A page kept whole is taken over, not copied.
    EXPECT_TRUE(page.empty());
    queue.keep("HTTP/1.1 204 No Content\r\n\r\n", {});
    queue.keep("second head\r\n\r\n", "second body");
    EXPECT_TRUE(queue.pending());

    // Nothing moves while the socket is full.
    const OutputQueue::Flushed full = queue.flush();
    EXPECT_EQ(full.outcome, Outcome::Full);
    EXPECT_FALSE(full.moved);

    socket.writes = {50'000, -EAGAIN};
    const OutputQueue::Flushed part = queue.flush();
    EXPECT_EQ(part.outcome, Outcome::Full);
    EXPECT_TRUE(part.moved);
    socket.writes = {kAll};
    EXPECT_EQ(queue.flush().outcome, Outcome::Sent);
    EXPECT_EQ(socket.received, kHead + std::string(100'000, 'p') + "HTTP/1.1 204 No Content\r\n\r\n"
                                   + "second head\r\n\r\nsecond body");
}

struct FileCase {
    const char* name;
    std::deque<ssize_t> sendFiles;   // over the flushes; an empty script is a full socket
    std::vector<Outcome> outcomes;   // of each flush
    ConnectionFailure failure{};  // when the last flush failed
};

TEST(OutputQueue, AFileFollowsItsHeadAsTheSocketDrainsAndAShrunkFileFails)
{
    std::string content;
    for (int i = 0; i < 1000; ++i)
        content += static_cast<char>('a' + i % 26);
    const FileCase cases[] = {
        {.name = "by pieces", .sendFiles = {400, -EAGAIN, -EINTR, 600}, .outcomes = {Outcome::Full, Outcome::Sent}},
        {.name = "the file shrank while it was sent",
         .sendFiles = {400, 0},
         .outcomes = {Outcome::Failed},
         .failure = ConnectionFailure::inWords("sendfile", "the file shrank while it was sent")},
        {.name = "the client is gone",
         .sendFiles = {400, -EAGAIN, -EPIPE},
         .outcomes = {Outcome::Full, Outcome::Failed},
         .failure = ConnectionFailure::ofErrno("sendfile", EPIPE)},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSocket socket;
        socket.writes = {kAll};
        socket.sendFiles = c.sendFiles;
        OutputQueue queue(socket);
        queue.keepFile(fileOf(content), static_cast<std::int64_t>(content.size()));
        queue.keep(kHead, {});
        for (const Outcome outcome : c.outcomes)
            EXPECT_EQ(queue.flush().outcome, outcome);
        // The head tells the socket that the file follows at once.
        ASSERT_FALSE(socket.more.empty());
        EXPECT_TRUE(socket.more.front());
        if (c.outcomes.back() == Outcome::Failed) {
            EXPECT_EQ(queue.failure().call, c.failure.call);
            EXPECT_EQ(queue.failure().error, c.failure.error);
            EXPECT_EQ(queue.failure().cause, c.failure.cause);
            continue;
        }
        EXPECT_FALSE(queue.pending()) << "the file is closed once sent";
        EXPECT_EQ(socket.received, kHead + content);
    }
}

}  // namespace
