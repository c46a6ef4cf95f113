#include "host/HttpConnection.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "host/AnswerHead.h"
#include "host/DocumentFolder.h"
#include "host/Metrics.h"
#include "host/StaticAnswer.h"
#include "host/StatusPages.h"
#include "pagegen/Log.h"
#include "pagegen/TextCoding.h"
#include "processing/ClientAddress.h"
#include "processing/GetResponse.h"

namespace kivra::host {

namespace http = boost::beast::http;

namespace {

constexpr std::size_t kDropChunk = 64 * 1024;
// A connection reads at most this many times per round, so that one fast sender of a large
// body does not hold up every other client.
constexpr int kReadsPerRound = 16;
// After its last answer a closing connection waits this long for the client to close.
constexpr std::int64_t kLingerMs = 2000;
// Memory a connection keeps between requests; more is given back.
constexpr std::size_t kKeptCapacity = 16 * 1024;

// True when the header holds a line that continues the one before it (obs-fold): a proxy
// in front may read such a line as a header of its own, or ignore it.
bool hasFoldedLine(std::string_view header)
{
    for (std::size_t at = header.find("\r\n"); at != std::string_view::npos; at = header.find("\r\n", at + 2))
        if (at + 2 < header.size() && (header[at + 2] == ' ' || header[at + 2] == '\t'))
            return true;
    return false;
}

// Gives a string's memory back when it grew beyond what a connection keeps between requests.
void release(std::string& text)
{
    if (text.capacity() > kKeptCapacity)
        std::string().swap(text);
    else
        text.clear();
}

}  // namespace

TKYHttpConnection::TKYHttpConnection(THttpServer& server, int fd, std::string peerAddress, bool counted)
    : m_server(server)
    , m_socket(fd)
    , m_directPeer(std::move(peerAddress))
    , m_counted(counted)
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
    m_writeSince = m_server.now();
    send(kConnectionsFullAnswer, {});
    close();
    if (m_broken)
        finish();
}

const processing::Request& TKYHttpConnection::request()
{
    m_request.body = FPostedRawData;
    // A chunked body declares no length; once in, it counts as declared by its size.
    if (m_parser && m_parser->chunked() && m_parser->is_done())
        m_request.contentLength = FDataLen;
    return m_request;
}

bool TKYHttpConnection::HasBody() const
{
    return m_parser && (m_parser->chunked() || m_request.contentLength > 0);
}

bool TKYHttpConnection::BodyComplete() const
{
    return m_parser && m_parser->is_done();
}

void TKYHttpConnection::SetBodyLimit(std::int64_t bytes, int status)
{
    m_bodyLimit = bytes;
    m_bodyLimitStatus = status;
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
    if (m_state == State::Closed)
        return;
    // A failed socket reports its error to the next read or write.
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
        m_canRead = true;
    // The client has sent its last byte: reads go on until they meet the end.
    if (events & (EPOLLRDHUP | EPOLLHUP))
        m_hangUp = true;
    if (events & (EPOLLOUT | EPOLLERR))
        m_canWrite = true;
    serve();
}

void TKYHttpConnection::serve()
{
    // An app that opens a dialog runs the event loop inside a handler: this connection's own
    // events then wait for the handler to return.
    if (m_busy) {
        m_again = true;
        return;
    }
    m_busy = true;
    do {
        m_again = false;
        if (m_canWrite && outputPending())
            flush();
        int reads = 0;
        while (!m_broken && m_state != State::Closed) {
            if (m_state == State::Lingering) {
                readSocket();
                break;
            }
            processInput();
            if (!wantsInput() || !m_canRead)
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
        if (m_peerClosed && readingRequest()) {
            if (inBody() || !outputPending())
                finish();
            else
                m_state = State::Closing;
        }
    } while (m_again && !m_broken && m_state != State::Closed);
    m_busy = false;
    if (m_broken)
        finish();
}

bool TKYHttpConnection::wantsInput() const
{
    return readingRequest() && !outputPending() && !m_peerClosed
           && m_input.size() < THttpServer::kReadBufferSize;
}

void TKYHttpConnection::readSocket()
{
    char* buffer = m_server.readBuffer();
    const bool dropping = m_state == State::Lingering;
    for (;;) {
        const std::size_t room = dropping ? THttpServer::kReadBufferSize : THttpServer::kReadBufferSize - m_input.size();
        const ssize_t got = ::read(m_socket.get(), buffer, room);
        if (got > 0) {
            if (dropping)
                continue;
            if (m_state == State::Waiting && m_input.empty()) {
                // The header's deadline runs from its first byte; later bytes do not extend it.
                m_state = State::Header;
                m_headerSince = m_server.now();
            }
            m_readSince = m_server.now();
            m_input.append(buffer, static_cast<std::size_t>(got));
            // A short read emptied the socket: the next bytes raise a new event. After the
            // client's end, reads go on until they meet it.
            if (static_cast<std::size_t>(got) < room && !m_hangUp)
                m_canRead = false;
            return;
        }
        if (got == 0) {
            m_canRead = false;
            m_peerClosed = true;
            if (dropping)
                finish();
            return;
        }
        if (errno == EINTR)
            continue;
        m_canRead = false;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // Reset by the client: nothing can be answered any more.
            m_broken = true;
            dropOutput();
        }
        return;
    }
}

void TKYHttpConnection::checkDeadline()
{
    if (m_busy || m_state == State::Closed)
        return;
    const std::int64_t now = m_server.now();
    if (m_state == State::Lingering) {
        if (now >= m_lingerUntil)
            finish();
        return;
    }
    if (outputPending()) {
        // An answer nobody reads.
        if (now - m_writeSince >= std::int64_t{m_server.limits().unreadAnswerSec} * 1000)
            finish();
        return;
    }
    bool late = false;
    if (m_state == State::Header)
        late = now - m_headerSince >= std::int64_t{m_server.limits().headerTimeoutSec} * 1000;
    else if (m_state == State::Waiting)
        late = now - m_writeSince >= std::int64_t{m_server.limits().idleSec} * 1000;
    else if (inBody())
        late = now - m_readSince >= std::int64_t{m_server.limits().bodyGapSec} * 1000;
    if (!late)
        return;
    m_busy = true;
    onTimeout();
    m_busy = false;
    if (m_broken)
        finish();
}

void TKYHttpConnection::onTimeout()
{
    const bool midRequest = m_state == State::Header || inBody();
    if (!midRequest) {
        // Idle between requests.
        finish();
        return;
    }
    pagegen::logRefusal("timeout", std::string(m_state == State::Header ? "request header" : "request body")
                                       + " too slow from " + m_request.peerAddress + ": 408");
    dropBody();
    sendError(408, true);
}

void TKYHttpConnection::processInput()
{
    try {
        while (!m_broken && !outputPending()) {
            if (m_state == State::Waiting || m_state == State::Header) {
                if (!readHeader())
                    return;
                dispatchHeader();
            } else if (inBody()) {
                readBody();
                if (inBody())
                    return;
            } else {
                return;
            }
        }
    } catch (...) {
        // A handler gave up on the request: the client gets no answer, the operator the reason.
        // Whatever was thrown ends this connection only, never the server.
        pagegen::logCaught("connection", "request given up: " + pagegen::caughtReason());
        close();
    }
}

bool TKYHttpConnection::readHeader()
{
    if (m_input.empty())
        return false;
    boost::beast::error_code ec;
    const std::size_t used = m_parser->put(boost::asio::buffer(m_input.data(), m_input.size()), ec);
    // The parser takes a header only once it has all of it.
    if (!ec && m_parser->is_header_done())
        m_foldedHeader = hasFoldedLine(std::string_view(m_input.data(), used));
    m_input.erase(0, used);
    if (ec == http::error::need_more)
        return false;
    if (ec) {
        pagegen::logRefusal("request", "bad request from " + m_request.peerAddress + ": " + ec.message());
        sendError(ec == http::error::header_limit ? 431 : 400, true);
        return false;
    }
    return m_parser->is_header_done();
}

void TKYHttpConnection::dispatchHeader()
{
    m_headerAt = std::chrono::steady_clock::now();
    m_answerIsFile = false;
    const auto length = m_parser->content_length();
    m_request.contentLength = length ? static_cast<std::int64_t>(*length) : 0;
    m_request.body = {};
    m_closeAfterAnswer = false;
    const http::verb verb = m_parser->method();
    m_headRequest = verb == http::verb::head;
    // Nothing of an earlier request's body reaches this one.
    release(FPostedRawData);
    FDataLen = 0;
    FUpload.reset();
    m_bodyLimit = std::numeric_limits<std::int64_t>::max();
    m_bodyReceived = 0;
    m_bodyStop = BodyStop::None;
    releasePending();
    m_request.peerAddress = processing::clientAddress(m_request, m_directPeer);
    if (refuseHeader())
        return;

    if (verb == http::verb::options) {
        sendHead(204, reasonOf(204), {}, -1, "Allow: OPTIONS, GET, HEAD, POST\r\n");
        answerDone();
        return;
    }
    if (!m_request.path.starts_with('/')) {
        sendError(400, true);
        return;
    }
    if (verb == http::verb::get || verb == http::verb::head) {
        if (!HasBody()) {
            dispatchGet();
            return;
        }
        // A GET that carries a body is answered once the body is in (read and dropped), so
        // that the next request on the connection starts where it should.
        if (m_request.contentLength > m_server.limits().uploadBytes()) {
            pagegen::logRefusal("body-limit", "GET body of " + std::to_string(m_request.contentLength) + " bytes from "
                                                  + m_request.peerAddress + ": 403");
            sendError(403, true);
            return;
        }
        SetBodyLimit(m_server.limits().uploadBytes(), 403);
        acceptBody(State::DroppingBody);
        return;
    }
    if (verb == http::verb::post) {
        THttpGetFlag flag = THttpGetFlag::hg404;
        if (m_server.OnPostDocument)
            m_server.OnPostDocument(*this, flag);
        afterDocumentEvent(flag);
        return;
    }
    sendError(501, false);
}

void TKYHttpConnection::dispatchGet()
{
    THttpGetFlag flag = THttpGetFlag::hgSendDoc;
    // HEAD takes GET's event and is answered as GET would be, without the body; request
    // processing runs no app for it.
    if (m_server.OnGetDocument)
        m_server.OnGetDocument(*this, flag);
    afterDocumentEvent(flag);
}

void TKYHttpConnection::afterDocumentEvent(THttpGetFlag flag)
{
    switch (flag) {
    case THttpGetFlag::hgWillSendMySelf:
        return;
    case THttpGetFlag::hgSendDoc:
        serveFile();
        return;
    case THttpGetFlag::hgAcceptData:
        if (HasBody() && m_request.method == "POST") {
            if (!refusePendingBody())
                acceptBody(State::Body);
            return;
        }
        sendError(404, false);
        return;
    case THttpGetFlag::hg403:
        sendError(403, false);
        return;
    case THttpGetFlag::hg413:
        sendError(413, true);
        return;
    case THttpGetFlag::hg401:
        sendError(401, false);
        return;
    case THttpGetFlag::hg404:
        sendError(404, false);
        return;
    }
}

void TKYHttpConnection::acceptBody(State state)
{
    m_state = state;
    m_readSince = m_server.now();
    // A client that waits for leave to send its body gets it now; a refused one never does.
    if (pagegen::asciiEqualNoCase(headerValue("Expect"), "100-continue"))
        send("HTTP/1.1 100 Continue\r\n\r\n", {});
}

void TKYHttpConnection::readBody()
{
    if (m_state == State::DroppingBody) {
        dropGetBody();
        return;
    }
    while (m_state == State::Body && !m_input.empty() && m_bodyStop == BodyStop::None && !m_broken) {
        const std::size_t before = m_input.size();
        if (m_server.OnPostedData)
            m_server.OnPostedData(*this);
        if (m_input.size() == before)
            break;
    }
    if (m_state != State::Body)
        return;
    if (m_bodyStop == BodyStop::OverLimit) {
        pagegen::logRefusal("body-limit", "request body over " + std::to_string(m_bodyLimit) + " bytes from "
                                              + m_request.peerAddress + ": " + std::to_string(m_bodyLimitStatus));
        dropBody();
        sendError(m_bodyLimitStatus, true);
        return;
    }
    if (m_bodyStop == BodyStop::PendingBodiesFull) {
        refuseForPendingBodies(m_pendingCap, "body");
        return;
    }
    if (m_parser->is_done())
        close();
}

bool TKYHttpConnection::refusePendingBody()
{
    if (!bodyHeldInMemory())
        return false;
    const std::string_view cap = m_server.bodyCapReached(m_request.peerAddress, m_request.contentLength);
    if (cap.empty())
        return false;
    refuseForPendingBodies(cap, "body of " + std::to_string(m_request.contentLength) + " bytes");
    return true;
}

void TKYHttpConnection::refuseForPendingBodies(std::string_view cap, const std::string& body)
{
    // Each cap is a cause of its own: one client at its share does not hide the shared cap's lines.
    const bool shared = cap == "max_pending_body_mb";
    const std::int64_t bytes = shared ? m_server.limits().pendingBodyBytes() : m_server.limits().pendingBodyPerClientBytes();
    pagegen::logRefusal(shared ? "pending-body" : "pending-body-client",
                        std::string(shared ? "request bodies held reach " : "request bodies of one client reach ")
                            + std::string(cap) + " (" + std::to_string(bytes / (1024 * 1024)) + " MB); " + body
                            + " from " + m_request.peerAddress + ": 503");
    dropBody();
    sendError(503, true, kPendingBodiesRetry);
}

void TKYHttpConnection::releasePending()
{
    if (m_pendingHeld == 0)
        return;
    m_server.releaseBody(m_pendingClient, m_pendingHeld);
    m_pendingHeld = 0;
}

void TKYHttpConnection::dropBody()
{
    releasePending();
    FUpload.reset();
    release(FPostedRawData);
}

void TKYHttpConnection::dropGetBody()
{
    char scratch[kDropChunk];
    while (!m_parser->is_done()) {
        const std::int64_t got = Receive(scratch, sizeof scratch);
        if (got <= 0)
            break;
    }
    if (m_bodyStop == BodyStop::OverLimit) {
        pagegen::logRefusal("body-limit", "GET body over " + std::to_string(m_bodyLimit) + " bytes from "
                                              + m_request.peerAddress + ": 403");
        sendError(403, true);
        return;
    }
    if (!m_parser->is_done())
        return;
    // The GET is answered as one without a body.
    m_state = State::Body;
    dispatchGet();
}

bool TKYHttpConnection::refuseHeader()
{
    // A proxy in front may read such a header otherwise than the parser here did, and route
    // or frame the request by its own reading.
    const char* ambiguity = nullptr;
    if (m_foldedHeader)
        ambiguity = "a folded header line";
    else if (m_parser->hostCount() > 1)
        ambiguity = "two Host headers";
    else if (m_parser->version() >= 11 && m_parser->hostCount() == 0)
        ambiguity = "HTTP/1.1 without Host";
    if (ambiguity) {
        pagegen::logRefusal("request", std::string(ambiguity) + " from " + m_request.peerAddress + ": 400");
        sendError(400, true);
        return true;
    }
    // Only chunks are understood: a body in any other coding would be read as the next
    // request, which a proxy in front of the server would take for this one's body.
    for (const auto& [name, value] : m_request.headers) {
        if (!pagegen::asciiEqualNoCase(name, "Transfer-Encoding"))
            continue;
        std::string_view coding = value;
        const std::size_t first = coding.find_first_not_of(" \t");
        coding = first == std::string_view::npos ? std::string_view() : coding.substr(first);
        coding = coding.substr(0, coding.find_last_not_of(" \t") + 1);
        if (!pagegen::asciiEqualNoCase(coding, "chunked")) {
            pagegen::logRefusal("framing", "Transfer-Encoding \"" + value + "\" from " + m_request.peerAddress + ": 501");
            sendError(501, true);
            return true;
        }
    }
    return false;
}

std::int64_t TKYHttpConnection::Receive(char* buffer, std::int64_t length)
{
    if (m_input.empty() || length <= 0 || m_parser->is_done() || m_bodyStop != BodyStop::None)
        return 0;
    m_parser->lendBody(buffer, static_cast<std::size_t>(length));
    boost::beast::error_code ec;
    const std::size_t used = m_parser->put(boost::asio::buffer(m_input.data(), m_input.size()), ec);
    m_input.erase(0, used);
    const auto written = length - static_cast<std::int64_t>(m_parser->bodyRoom());
    m_parser->lendBody(nullptr, 0);
    if (ec && ec != http::error::need_buffer && ec != http::error::need_more)
        throw std::runtime_error("bad request body: " + ec.message());
    m_bodyReceived += written;
    if (m_bodyReceived > m_bodyLimit) {
        m_bodyStop = BodyStop::OverLimit;
        return 0;
    }
    if (bodyHeldInMemory() && written > 0) {
        if (m_pendingHeld == 0)
            m_pendingClient = m_request.peerAddress;
        m_pendingCap = m_server.holdBody(m_pendingClient, written);
        if (!m_pendingCap.empty()) {
            m_bodyStop = BodyStop::PendingBodiesFull;
            return 0;
        }
        m_pendingHeld += written;
    }
    // A complete body is no longer pending, though the request still holds it while it is
    // answered.
    if (m_parser->is_done())
        releasePending();
    return written;
}

void TKYHttpConnection::AnswerString(THttpGetFlag& flag, const std::string& status, const std::string& contentType,
                                     const std::string& headerLines, std::string body)
{
    flag = THttpGetFlag::hgWillSendMySelf;
    int code = 200;
    std::string_view reason = reasonOf(200);
    if (!status.empty()) {
        code = std::atoi(status.c_str());
        const std::size_t blank = status.find(' ');
        reason = blank == std::string::npos ? std::string_view(reasonOf(code)) : std::string_view(status).substr(blank + 1);
    }
    // A HEAD whose GET would have run an app's code is answered without running it: how long
    // that answer would have been is not known.
    const bool lengthUnknown = m_headRequest && body == processing::kAnswerNotGenerated;
    // Answers are UTF-8 text, and on this platform the system code page is UTF-8 as well.
    sendHead(code, reason, contentType.empty() ? std::string_view("text/html; charset=utf-8") : contentType,
             lengthUnknown ? -1 : static_cast<std::int64_t>(body.size()), headerLines,
             m_headRequest ? std::string_view() : body, m_headRequest ? nullptr : &body);
    answerDone();
}

void TKYHttpConnection::AnswerHead(THttpGetFlag& flag, const std::string& contentType, const std::string& headerLines,
                                   std::int64_t length)
{
    flag = THttpGetFlag::hgWillSendMySelf;
    sendHead(200, reasonOf(200), contentType, length, headerLines);
    answerDone();
}

void TKYHttpConnection::AnswerStatus(THttpGetFlag& flag, int status, std::string_view headerLines)
{
    flag = THttpGetFlag::hgWillSendMySelf;
    sendError(status, false, headerLines);
}

void TKYHttpConnection::serveFile()
{
    m_answerIsFile = true;
    const FileRequest asked{headerValue("Accept-Encoding"), headerValue("If-None-Match"),
                            headerValue("If-Modified-Since"), m_headRequest};
    FileAnswer file = answerFile(m_server.files(), kyRequestText(m_request.path), asked, m_server.now(),
                                 m_server.readBuffer());
    switch (file.kind) {
    case FileAnswer::Kind::Refused:
        sendError(file.status, false);
        return;
    case FileAnswer::Kind::Shrank:
        close();
        return;
    case FileAnswer::Kind::NotModified:
        sendHead(304, reasonOf(304), {}, -1, *file.headerLines);
        break;
    case FileAnswer::Kind::HeadOnly:
        sendHead(200, reasonOf(200), *file.mimeType, file.size, *file.headerLines);
        break;
    case FileAnswer::Kind::Whole:
        sendHead(200, reasonOf(200), *file.mimeType, file.size, *file.headerLines, file.content);
        break;
    case FileAnswer::Kind::Streamed:
        m_fileRest = FileRest(std::move(file.file), file.size);
        sendHead(200, reasonOf(200), *file.mimeType, file.size, *file.headerLines);
        flush();
        break;
    }
    answerDone();
}

void TKYHttpConnection::sendHead(int status, std::string_view reason, std::string_view contentType,
                                 std::int64_t length, std::string_view headerLines, std::string_view body,
                                 std::string* bodyOwner)
{
    countAnswer(status);
    // One buffer for every head: the listener runs on one thread.
    static std::string head;
    head.clear();
    appendAnswerHead(head, {.status = status,
                            .reason = reason,
                            .contentType = contentType,
                            .length = length,
                            .headerLines = headerLines,
                            .keepAlive = keepAlive(),
                            .idleSec = m_server.limits().idleSec});
    send(head, body, bodyOwner);
}

void TKYHttpConnection::sendError(int status, bool closeAfter, std::string_view headerLines)
{
    m_closeAfterAnswer = m_closeAfterAnswer || closeAfter;
    const std::string page = statusPage(status);
    sendHead(status, reasonOf(status), "text/html", static_cast<std::int64_t>(page.size()), headerLines,
             m_headRequest ? std::string_view() : std::string_view(page));
    answerDone();
}

void TKYHttpConnection::send(std::string_view head, std::string_view body, std::string* bodyOwner)
{
    if (m_broken || m_state == State::Closed)
        return;
    if (outputPending()) {
        keep(head, body, 0, bodyOwner);
        return;
    }
    m_writeSince = m_server.now();
    if (m_server.collectingAnswers()) {
        keep(head, body, 0, bodyOwner);
        m_server.sendAtRoundEnd(*this);
        return;
    }
    iovec parts[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(body.data()), body.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = body.empty() ? 1 : 2;
    ssize_t sent = 0;
    do {
        sent = ::sendmsg(m_socket.get(), &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        m_broken = true;
        return;
    }
    const std::size_t done = sent < 0 ? 0 : static_cast<std::size_t>(sent);
    if (done == head.size() + body.size())
        return;
    // The rest waits for the socket to drain.
    m_canWrite = false;
    keep(head, body, done, bodyOwner);
}

void TKYHttpConnection::keep(std::string_view head, std::string_view body, std::size_t sent, std::string* bodyOwner)
{
    // Kept bytes go after everything kept before, which ends in the body buffer once it is used.
    const auto append = [this](std::string_view text) { (m_outBody.empty() ? m_out : m_outBody).append(text); };
    if (sent < head.size()) {
        append(head.substr(sent));
        sent = 0;
    } else {
        sent -= head.size();
    }
    if (sent >= body.size())
        return;
    // A body that the caller gives away is kept as it is: a page is not copied once more.
    if (bodyOwner && m_outBody.empty() && bodyOwner->data() == body.data() && bodyOwner->size() == body.size()) {
        m_outBody = std::move(*bodyOwner);
        m_bodySent = sent;
        return;
    }
    append(body.substr(sent));
}

void TKYHttpConnection::dropOutput()
{
    release(m_out);
    m_outSent = 0;
    std::string().swap(m_outBody);
    m_bodySent = 0;
}

void TKYHttpConnection::sendCollected()
{
    if (m_state != State::Closed)
        serve();
}

TKYHttpConnection::Wrote TKYHttpConnection::wrote(ssize_t sent)
{
    if (sent > 0) {
        m_writeSince = m_server.now();
        return Wrote::Some;
    }
    if (sent < 0 && errno == EINTR)
        return Wrote::Again;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        m_canWrite = false;
        return Wrote::Full;
    }
    // An error, or a file that shrank while it was sent: the promised length cannot be kept.
    m_broken = true;
    return Wrote::Failed;
}

void TKYHttpConnection::flush()
{
    while (m_outSent < m_out.size() || m_bodySent < m_outBody.size()) {
        iovec parts[2];
        int count = 0;
        if (m_outSent < m_out.size())
            parts[count++] = {m_out.data() + m_outSent, m_out.size() - m_outSent};
        if (m_bodySent < m_outBody.size())
            parts[count++] = {m_outBody.data() + m_bodySent, m_outBody.size() - m_bodySent};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = count;
        const int more = m_fileRest.pending() ? MSG_MORE : 0;
        const ssize_t sent = ::sendmsg(m_socket.get(), &message, MSG_NOSIGNAL | more);
        const Wrote outcome = wrote(sent);
        if (outcome == Wrote::Some) {
            std::size_t done = static_cast<std::size_t>(sent);
            const std::size_t fromOut = std::min(done, m_out.size() - m_outSent);
            m_outSent += fromOut;
            m_bodySent += done - fromOut;
        } else if (outcome != Wrote::Again) {
            return;
        }
    }
    dropOutput();
    if (m_fileRest.pending() && !sendFileRest())
        return;
    m_writeSince = m_server.now();
    if (m_state == State::Closing)
        linger();
}

bool TKYHttpConnection::sendFileRest()
{
    while (!m_fileRest.done()) {
        const Wrote outcome = wrote(m_fileRest.sendTo(m_socket.get()));
        if (outcome != Wrote::Some && outcome != Wrote::Again)
            return false;
    }
    m_fileRest.close();
    return true;
}

void TKYHttpConnection::countAnswer(int status)
{
    RequestKind kind = RequestKind::Page;
    if (status >= 400)
        kind = RequestKind::Refused;
    else if (m_request.method == "POST")
        kind = pagegen::asciiEqualNoCase(m_request.path, "/kivra/post") ? RequestKind::Message : RequestKind::Post;
    else if (m_answerIsFile)
        kind = RequestKind::File;
    // A request refused before its header was complete is counted as answered at once.
    const auto now = std::chrono::steady_clock::now();
    const auto since = m_headerAt.time_since_epoch().count() ? now - m_headerAt : std::chrono::nanoseconds(0);
    ServerMetrics::instance().answered(kind, std::chrono::duration<double>(since).count());
}

bool TKYHttpConnection::keepAlive() const
{
    // A body left unread (refused, or sent without a declared length) would be taken for
    // the next request, so such a connection ends with its answer.
    return !m_closeAfterAnswer && m_parser && m_parser->is_header_done() && m_parser->is_done()
           && m_parser->keep_alive();
}

void TKYHttpConnection::answerDone()
{
    if (keepAlive())
        nextRequest();
    else
        close();
}

void TKYHttpConnection::nextRequest()
{
    if (m_state == State::Closing || m_state == State::Lingering || m_state == State::Closed)
        return;
    m_headerAt = {};
    m_headRequest = false;
    m_foldedHeader = false;
    // Until a header says otherwise, the client is the peer (refusals name it).
    m_request.peerAddress = m_directPeer;
    releasePending();
    // A kept-alive connection holds no body between its requests.
    release(FPostedRawData);
    if (m_input.empty())
        release(m_input);
    m_parser.emplace(m_request);
    m_parser->header_limit(m_server.limits().headerBytes);
    // The listener applies its own limit before accepting a body. (An empty limit would
    // refuse every body in this Boost version, which compares it as smaller than any length.)
    m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    m_state = State::Waiting;
    m_writeSince = m_server.now();
}

void TKYHttpConnection::close()
{
    if (m_state == State::Closing || m_state == State::Lingering || m_state == State::Closed)
        return;
    m_state = State::Closing;
    m_writeSince = m_server.now();
    if (!outputPending())
        linger();
}

void TKYHttpConnection::linger()
{
    // The answer has left. Dropping the socket now would turn whatever the client still
    // sends into a reset that can destroy the answer in flight, so the connection first
    // ends its own side and reads until the client closes, for a while.
    if (m_peerClosed) {
        finish();
        return;
    }
    ::shutdown(m_socket.get(), SHUT_WR);
    m_state = State::Lingering;
    m_lingerUntil = m_server.now() + kLingerMs;
    m_canRead = true;
}

void TKYHttpConnection::abort()
{
    finish();
}

void TKYHttpConnection::finish()
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    // An upload cut off in the middle removes its partial file; a message cut off gives back
    // what it held.
    FUpload.reset();
    releasePending();
    m_fileRest.close();
    m_socket = {};
    if (m_counted)
        ServerMetrics::instance().connectionClosed();
    m_server.finished(*this);
}

}  // namespace kivra::host
