// A request's body fed to the body part as bytes arrive, without a socket: where the bytes
// go (memory, an upload's file, nowhere), where they stop (the body limit, an upload's
// quota, the bodies held in memory by all and by one client), and what is given back.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/PendingBodies.h"
#include "host/RequestBody.h"
#include "host/RequestParser.h"
#include "processing/Limits.h"

namespace {

using kivra::host::RequestBody;
using Stop = RequestBody::Stop;

constexpr std::int64_t kMb = 1024 * 1024;
// The peer address every Feed gives its request; the share case also places its prior hold under
// it, so both count against one client's share.
const std::string kClient = "10.0.0.1";

// An upload's file as the body part sees it: what was written, and a quota past which it
// refuses the rest.
class FakeUpload : public kivra::processing::UploadStream {
public:
    // The written string is held by reference and must outlive the upload; the default quota, the
    // largest size_t, means the upload never refuses.
    explicit FakeUpload(std::string& written, std::size_t quota = std::numeric_limits<std::size_t>::max())
        : m_written(written)
        , m_quota(quota)
    {
    }
    // Appends before checking, so the write that crosses the quota is still recorded: with a quota
    // of 3, "hello" makes 5 bytes, 5 > 3, and m_refused becomes 507, the status the quota case
    // expects.
    void write(std::string_view bytes) override
    {
        m_written.append(bytes);
        if (m_written.size() > m_quota)
            m_refused = 507;
    }
    // Answers 200 with the count of bytes written, so five bytes give "stored 5".
    kivra::processing::UploadAnswer finish() override { return {200, "stored " + std::to_string(m_written.size())}; }

private:
    std::string& m_written;
    std::size_t m_quota;
};

// One request whose header has been parsed, with the limits, the ledger and the body part.
struct Feed {
    // Members are built in declaration order, and later ones are built from earlier ones: the
    // ledger from limits, the parser from request, the body from the ledger. Reordering them would
    // hand a constructor an unbuilt member.
    kivra::processing::Limits limits;
    kivra::host::PendingBodies pending{limits};
    kivra::processing::Request request;
    kivra::host::RequestParser parser{request};
    RequestBody body{pending};
    std::string input;

    explicit Feed(const std::string& header)
    {
        // The parser is given no body limit of its own, so every stop on the body comes from
        // RequestBody and the ledger.
        parser.header_limit(32 * 1024);
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        boost::beast::error_code ec;
        EXPECT_EQ(parser.putHeader(header, ec), header.size());
        EXPECT_FALSE(ec) << ec.message();
        request.peerAddress = kClient;
        // begin readies the body for this request; ANewRequestStartsFromNothing shows it clears
        // the stop, the counted length, the held bytes and the limit, and leaves nothing in the
        // ledger.
        body.begin();
    }

    // Hands bytes over as the handler does, until they are taken or the body stops.
    std::int64_t arrive(const std::string& bytes)
    {
        input += bytes;
        std::int64_t taken = 0;
        // receive may take only part of input in one call, so it is called again until input is
        // empty or a call takes nothing. A stopped body, or a parser waiting for more, ends the
        // loop that way; without the progress check a stopped body would loop forever.
        while (!input.empty()) {
            const std::size_t before = input.size();
            taken += body.receive(parser, input);
            if (input.size() == before)
                break;
        }
        return taken;
    }
};

std::string post(const std::string& framing)
{
    // The framing must end in its own CRLF; the one added here closes the header block.
    return "POST /kivra/post HTTP/1.1\r\nHost: x\r\n" + framing + "\r\n";
}

struct BodyCase {
    const char* name;
    std::string header;
    // Runs on the built Feed before any piece arrives, to set a limit, an upload or a prior hold.
    std::function<void(Feed&)> prepare{};
    std::vector<std::string> pieces;
    std::string inMemory{};  // what the body holds once the pieces are in
    Stop stop = Stop::None;
    // Checked only when stop is OverLimit.
    int limitStatus = 413;
};

TEST(RequestBody, BytesGoWhereTheRequestSaysAndStopAtItsLimits)
{
    // Captured by reference by the upload cases, and cleared before each case so that one case's
    // bytes do not show in the next.
    std::string uploaded;
    const BodyCase cases[] = {
        {.name = "a message in two pieces",
         .header = post("Content-Length: 11\r\n"),
         .pieces = {"hello", " world"},
         .inMemory = "hello world"},
        {.name = "a chunked message",
         .header = post("Transfer-Encoding: chunked\r\n"),
         .pieces = {"5\r\nhel", "lo\r\n6\r\n world\r\n", "0\r\n\r\n"},
         .inMemory = "hello world"},
        {.name = "a message over its limit",
         .header = post("Content-Length: 11\r\n"),
         .prepare = [](Feed& f) { f.body.setLimit(8, 413); },
         .pieces = {"hello", " world"},
         .inMemory = "hello",
         .stop = Stop::OverLimit,
},
        {.name = "a chunked message whose chunks pass the limit",
         .header = post("Transfer-Encoding: chunked\r\n"),
         .prepare = [](Feed& f) { f.body.setLimit(4, 403); },
         .pieces = {"5\r\nhello\r\n"},
         .stop = Stop::OverLimit,
         .limitStatus = 403},
        {.name = "a message beyond its client's share of held bodies",
         .header = post("Content-Length: 11\r\n"),
         .prepare = [](Feed& f) { f.pending.hold(kClient, f.limits.pendingBodyPerClientBytes() - 7); },
         .pieces = {"hello", " world"},
         .inMemory = "hello",
         .stop = Stop::PendingBodiesFull,
},
        {.name = "an upload goes to its file, not memory",
         .header = post("Content-Length: 11\r\n"),
         .prepare = [&](Feed& f) { f.body.streamTo(std::make_unique<FakeUpload>(uploaded)); },
         .pieces = {"hello", " world"}},
        {.name = "an upload past its quota is refused with the upload's status",
         .header = post("Content-Length: 11\r\n"),
         .prepare = [&](Feed& f) { f.body.streamTo(std::make_unique<FakeUpload>(uploaded, 3)); },
         .pieces = {"hello", " world"},
         .stop = Stop::OverLimit,
         .limitStatus = 507},
        {.name = "a GET's body is dropped, never held",
         .header = "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n",
         .prepare = [](Feed& f) { f.body.dropWhileRead(); },
         .pieces = {"hello", " world"}},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        uploaded.clear();
        Feed feed(c.header);
        if (c.prepare)
            c.prepare(feed);
        for (const std::string& piece : c.pieces)
            feed.arrive(piece);
        // With limit 8, "hello" (5) fits but " world" would make 11 > 8, so only "hello" is held.
        // In the share case the prior hold leaves 7 bytes, so 5 fit and 6 more do not.
        EXPECT_EQ(feed.body.bytes(), c.inMemory);
        EXPECT_EQ(feed.body.stop(), c.stop);
        // A body that did not stop must have brought the parser to the end of the message.
        if (c.stop == Stop::None) {
            EXPECT_TRUE(feed.parser.is_done());
        }
        if (c.stop == Stop::OverLimit) {
            EXPECT_EQ(feed.body.limitStatus(), c.limitStatus);
        }
        if (c.stop == Stop::PendingBodiesFull) {
            EXPECT_EQ(feed.body.pendingCap(), "max_pending_body_per_client_mb");
        }
        // A body that stopped is dropped by the listener and gives back all it held.
        feed.body.drop();
        // After drop, only the share case's own prior hold remains, because drop gives back just
        // what the body held; every other case ends at zero.
        EXPECT_EQ(feed.pending.bytes(), c.prepare && c.stop == Stop::PendingBodiesFull
                                            ? feed.limits.pendingBodyPerClientBytes() - 7
                                            : 0);
    }
}

TEST(RequestBody, AMessageHoldsItsBytesUntilItIsWholeAndGivesThemBackThen)
{
    Feed feed(post("Content-Length: 200000\r\n"));
    // More than one piece: each call moves at most a piece.
    EXPECT_EQ(feed.arrive(std::string(150'000, 'm')), 150'000);
    // While the message is incomplete, dataLen and the ledger both count the 150000 bytes received
    // so far.
    EXPECT_EQ(feed.body.dataLen(), 150'000);
    EXPECT_EQ(feed.pending.bytes(), 150'000);
    EXPECT_EQ(feed.arrive(std::string(50'000, 'm')), 50'000);
    EXPECT_TRUE(feed.parser.is_done());
    EXPECT_EQ(feed.pending.bytes(), 0) << "a complete body is no longer pending";
    EXPECT_EQ(feed.body.bytes().size(), 200'000u) << "though the request holds it while it is answered";
}

TEST(RequestBody, TheSharedCapStopsAMessageWhoseClientIsWithinItsShare)
{
    Feed feed(post("Content-Length: 11\r\n"));
    // One other client, allowed all of it, holds all but 3 bytes.
    feed.limits.maxPendingBodyPerClientMb = feed.limits.maxPendingBodyMb;
    // The other client holds the shared cap minus 3 bytes, so the 11 bytes of "hello world" cannot
    // fit. The shared cap's key is named even though kClient holds nothing.
    ASSERT_EQ(feed.pending.hold("10.0.0.2", feed.limits.pendingBodyBytes() - 3), "");
    feed.arrive("hello world");
    EXPECT_EQ(feed.body.stop(), Stop::PendingBodiesFull);
    EXPECT_EQ(feed.body.pendingCap(), "max_pending_body_mb");
}

TEST(RequestBody, AnUploadIsAnsweredByItsFileAndDroppedWithIt)
{
    std::string written;
    Feed feed(post("Content-Length: 5\r\n"));
    feed.body.streamTo(std::make_unique<FakeUpload>(written));
    feed.arrive("hello");
    EXPECT_EQ(written, "hello");
    // dataLen counts the five streamed bytes, although none are held in memory.
    EXPECT_EQ(feed.body.dataLen(), 5);
    EXPECT_EQ(feed.body.finishUpload().body, "stored 5");
    // finishUpload returns the upload's own answer and leaves the body without an upload.
    EXPECT_FALSE(feed.body.isUpload());
}

TEST(RequestBody, AMalformedChunkRaisesWithTheParsersReason)
{
    Feed feed(post("Transfer-Encoding: chunked\r\n"));
    try {
        // "zz" is no hex chunk size, so receive throws a runtime_error whose text is the parser's
        // reason after "bad request body: ".
        feed.arrive("zz\r\nhello\r\n");
        FAIL() << "a bad chunk was taken";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "bad request body: bad chunk");
    }
}

TEST(RequestBody, ANewRequestStartsFromNothing)
{
    Feed feed(post("Content-Length: 11\r\n"));
    feed.body.setLimit(4, 403);
    feed.arrive("hello");
    ASSERT_EQ(feed.body.stop(), Stop::OverLimit);
    feed.body.begin();
    EXPECT_EQ(feed.body.stop(), Stop::None);
    EXPECT_EQ(feed.body.dataLen(), 0);
    EXPECT_EQ(feed.body.bytes(), "");
    // The limit returns to the largest int64, which imposes no limit.
    EXPECT_EQ(feed.body.limit(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(feed.pending.bytes(), 0);
}

}  // namespace
