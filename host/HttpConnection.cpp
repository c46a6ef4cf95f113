// The life of a connection: its socket's events and reads, its deadlines, and its end. How a
// request is read and handed to the document events is in RequestDispatch.cpp, how it is
// answered in ConnectionAnswers.cpp.
#include "host/HttpConnection.h"

#include <unistd.h>

#include <boost/beast/http/verb.hpp>

#include <cerrno>
#include <limits>

#include "host/KeptMemory.h"
#include "host/Metrics.h"
#include "host/StatusPages.h"
#include "pagegen/Log.h"
#include "pagegen/TextCoding.h"

namespace kivra::host {

namespace http = boost::beast::http;

namespace {

// A connection reads at most this many times per round, so that one fast sender of a large
// body does not hold up every other client.
constexpr int kReadsPerRound = 16;

}  // namespace

TKYHttpConnection::TKYHttpConnection(THttpServer& server, int fd, std::string peerAddress, bool counted)
    : m_server(server)
    , m_socket(fd)
    , m_directPeer(std::move(peerAddress))
    , m_counted(counted)
    , m_state(server.now())
    , m_body(server.pendingBodies())
{
    m_request.peerAddress = m_directPeer;
    if (m_counted)
        ServerMetrics::instance().connectionOpened();
}

// The server frees a connection once it has finished.
TKYHttpConnection::~TKYHttpConnection() = default;

void TKYHttpConnection::start()
{
    nextRequest();
}

void TKYHttpConnection::refuse()
{
    m_state.wrote(m_server.now());
    send(kConnectionsFullAnswer, {});
    close();
    if (!m_state.live())
        finish();
}

const processing::Request& TKYHttpConnection::request()
{
    m_request.body = m_body.bytes();
    // A chunked body declares no length; once in, it counts as declared by its size.
    if (m_parser && m_parser->chunked() && m_parser->is_done())
        m_request.contentLength = m_body.dataLen();
    return m_request;
}

bool TKYHttpConnection::isHead() const
{
    return m_parser && m_parser->is_header_done() && m_parser->method() == http::verb::head;
}

bool TKYHttpConnection::HasBody() const
{
    return m_parser && (m_parser->chunked() || m_request.contentLength > 0);
}

bool TKYHttpConnection::BodyComplete() const
{
    return m_parser && m_parser->is_done();
}

std::string_view TKYHttpConnection::headerValue(std::string_view name) const
{
    for (const auto& [key, value] : m_request.headers)
        if (pagegen::asciiEqualNoCase(key, name))
            return value;
    return {};
}

void TKYHttpConnection::onEvents(std::uint32_t events)
{
    if (m_state.phase() == Phase::Closed)
        return;
    m_state.onEvents(events);
    serve();
}

void TKYHttpConnection::serve()
{
    // An app that opens a dialog runs the event loop inside a handler: this connection's own
    // events then wait for the handler to return.
    if (m_serving != Serving::No) {
        m_serving = Serving::AskedAgain;
        return;
    }
    do {
        m_serving = Serving::Yes;
        if (m_state.canWrite() && m_output.pending())
            flush();
        int reads = 0;
        while (m_state.live()) {
            if (m_state.phase() == Phase::Lingering) {
                readSocket();
                break;
            }
            processInput();
            if (!wantsInput() || !m_state.canRead())
                break;
            if (++reads > kReadsPerRound) {
                m_server.readAgain(*this);
                break;
            }
            const std::size_t before = m_input.size();
            readSocket();
            if (m_input.size() == before)
                break;
        }
        // Nothing more will come: what was asked is answered, then the connection ends.
        if (m_state.peerClosed() && m_state.readingRequest() && m_state.requestCutOff(m_output.pending()))
            finish();
    } while (m_serving == Serving::AskedAgain && m_state.live());
    m_serving = Serving::No;
    if (m_state.phase() == Phase::Broken)
        finish();
}

bool TKYHttpConnection::wantsInput() const
{
    return m_state.readingRequest() && !m_output.pending() && !m_state.peerClosed()
           && m_input.size() < THttpServer::kReadBufferSize;
}

void TKYHttpConnection::readSocket()
{
    char* buffer = m_server.readBuffer();
    const bool dropping = m_state.phase() == Phase::Lingering;
    for (;;) {
        const std::size_t room = dropping ? THttpServer::kReadBufferSize : THttpServer::kReadBufferSize - m_input.size();
        const ssize_t got = ::read(m_socket.get(), buffer, room);
        if (got > 0) {
            if (dropping)
                continue;
            if (m_input.empty())
                m_state.firstByte(m_server.now());
            m_state.read(m_server.now());
            m_input.append(buffer, static_cast<std::size_t>(got));
            // A short read emptied the socket: the next bytes raise a new event. After the
            // client's end, reads go on until they meet it.
            if (static_cast<std::size_t>(got) < room && !m_state.peerHungUp())
                m_state.readable(false);
            return;
        }
        if (got == 0) {
            m_state.readable(false);
            m_state.inputEnded();
            if (dropping)
                finish();
            return;
        }
        if (errno == EINTR)
            continue;
        m_state.readable(false);
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // Reset by the client: nothing can be answered any more.
            m_state.fail(ConnectionFailure::ofErrno("read", errno));
            m_output.drop();
        }
        return;
    }
}

void TKYHttpConnection::checkDeadline()
{
    if (serving() || m_state.phase() == Phase::Closed)
        return;
    const ConnectionState::Late late = m_state.late(m_server.now(), m_server.limits(), m_output.pending());
    switch (late) {
    case ConnectionState::Late::No:
        return;
    case ConnectionState::Late::Idle:
    case ConnectionState::Late::Lingered:
        finish();
        return;
    case ConnectionState::Late::UnreadAnswer:
        pagegen::logRefusal("unread-answer", "answer not read for " + std::to_string(m_server.limits().unreadAnswerSec)
                                           + " s by " + m_request.peerAddress + ": connection closed");
        finish();
        return;
    case ConnectionState::Late::Header:
    case ConnectionState::Late::Body:
        break;
    }
    m_serving = Serving::Yes;
    onTimeout(late);
    m_serving = Serving::No;
    if (m_state.phase() == Phase::Broken)
        finish();
}

void TKYHttpConnection::onTimeout(ConnectionState::Late late)
{
    pagegen::logRefusal("timeout", std::string(late == ConnectionState::Late::Header ? "request header" : "request body")
                                       + " too slow from " + m_request.peerAddress + ": 408");
    m_body.drop();
    sendError(408, true);
}

void TKYHttpConnection::nextRequest()
{
    if (m_state.ending())
        return;
    m_answer = {};
    // Until a header says otherwise, the client is the peer (refusals name it).
    m_request.peerAddress = m_directPeer;
    // A kept-alive connection holds no body between its requests.
    m_body.drop();
    if (m_input.empty())
        releaseKept(m_input);
    m_parser.emplace(m_request);
    m_parser->header_limit(m_server.limits().headerBytes);
    // The listener applies its own limit before accepting a body. (An empty limit would
    // refuse every body in this Boost version, which compares it as smaller than any length.)
    m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    m_state.nextRequest(m_server.now());
}

void TKYHttpConnection::close()
{
    if (m_state.ending())
        return;
    m_state.close(m_server.now());
    if (!m_output.pending())
        linger();
}

void TKYHttpConnection::linger()
{
    // The answer has left. Dropping the socket now would turn whatever the client still
    // sends into a reset that can destroy the answer in flight, so the connection first
    // ends its own side and reads until the client closes, for a while.
    if (m_state.peerClosed()) {
        finish();
        return;
    }
    m_output.shutdownWrite();
    m_state.linger(m_server.now());
}

void TKYHttpConnection::abort()
{
    finish();
}

void TKYHttpConnection::finish()
{
    if (!m_state.finish())
        return;
    if (m_state.failed())
        pagegen::logCaught("socket", "connection from " + m_request.peerAddress + " failed "
                                         + std::string(m_state.failedWhile()) + ": " + describe(m_state.failure()));
    // An upload cut off in the middle removes its partial file; a message cut off gives back
    // what it held.
    m_body.drop();
    m_output.closeFile();
    m_socket = {};
    if (m_counted)
        ServerMetrics::instance().connectionClosed();
    m_server.finished(*this);
}

}  // namespace kivra::host
