#include "host/HttpConnection.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>

#include <boost/asio/buffer.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "host/DocumentFolder.h"
#include "host/Metrics.h"
#include "host/StaticAnswer.h"
#include "pagegen/Log.h"
#include "pagegen/TextCoding.h"

namespace kivra::host {

namespace http = boost::beast::http;

namespace {

// Qt stops reading from the network while this much is buffered, so a client cannot
// push more at us than we take.
constexpr qint64 kReadBuffer = 64 * 1024;
constexpr std::uint32_t kHeaderLimit = 32 * 1024;
constexpr qint64 kFileChunk = 64 * 1024;
constexpr qint64 kWriteWindow = 256 * 1024;
constexpr std::size_t kDropChunk = 64 * 1024;

const char* reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

std::string statusPage(int status)
{
    const std::string title = std::to_string(status) + " " + reasonOf(status);
    return "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD><BODY><H1>" + title + "</H1></BODY></HTML>";
}

std::string peerText(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return (mapped ? QHostAddress(v4) : address).toString().toStdString();
}

}  // namespace

TKYHttpConnection::TKYHttpConnection(THttpServer& server, QTcpSocket* socket)
    : QObject(&server)
    , m_server(server)
    , m_socket(socket)
{
    socket->setParent(this);
    socket->setReadBufferSize(kReadBuffer);
    m_request.peerAddress = peerText(socket->peerAddress());
    server.connectionOpened();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TKYHttpConnection::onTimeout);
    connect(socket, &QTcpSocket::readyRead, this, &TKYHttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        armTimer();
        if (m_file)
            pumpFile();
    });
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    ServerMetrics::instance().connectionOpened();
    nextRequest();
}

TKYHttpConnection::~TKYHttpConnection()
{
    ServerMetrics::instance().connectionClosed();
    // An upload cut off in the middle removes its partial file.
    FUpload.reset();
    m_server.connectionClosed();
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

void TKYHttpConnection::onReadyRead()
{
    armTimer();
    processInput();
}

void TKYHttpConnection::pullInput()
{
    if (m_socket->bytesAvailable() > 0)
        m_input += m_socket->readAll().toStdString();
}

void TKYHttpConnection::armTimer()
{
    switch (m_state) {
    case State::Header:
        if (m_input.empty() && m_socket->bytesAvailable() == 0) {
            m_timer.start(m_server.KeepAliveTimeSec * 1000);
        } else if (!m_headerStarted) {
            // The header's deadline runs from its first byte; later bytes do not extend it.
            m_headerStarted = true;
            m_timer.start(m_server.HeaderTimeoutSec * 1000);
        }
        return;
    case State::Body:
        m_timer.start(m_server.BodyGapSec * 1000);
        return;
    case State::Answering:
    case State::Closing:
        m_timer.start(m_server.KeepAliveTimeXferSec * 1000);
        return;
    }
}

void TKYHttpConnection::onTimeout()
{
    const bool midRequest = (m_state == State::Header && m_headerStarted) || m_state == State::Body;
    if (!midRequest) {
        // Idle between requests, or an answer nobody reads.
        m_socket->abort();
        return;
    }
    pagegen::logNotice(std::string(m_state == State::Header ? "request header" : "request body")
                       + " too slow from " + m_request.peerAddress + ": 408");
    FUpload.reset();
    sendError(408, true);
}

void TKYHttpConnection::processInput()
{
    try {
        while (m_state == State::Header && readHeader())
            dispatchHeader();
        if (m_state == State::Body)
            readBody();
    } catch (const std::exception& error) {
        // A handler gave up on the request: the client gets no answer, the operator the reason.
        pagegen::AddMsg(std::string(" -> ") + error.what());
        std::fprintf(stderr, "kivra-server: %s\n", error.what());
        close();
    }
}

bool TKYHttpConnection::readHeader()
{
    pullInput();
    if (m_input.empty())
        return false;
    boost::beast::error_code ec;
    const std::size_t used = m_parser->put(boost::asio::buffer(m_input.data(), m_input.size()), ec);
    m_input.erase(0, used);
    if (ec == http::error::need_more)
        return false;
    if (ec) {
        pagegen::logNotice("bad request from " + m_request.peerAddress + ": " + ec.message());
        sendError(ec == http::error::header_limit ? 431 : 400, true);
        return false;
    }
    return m_parser->is_header_done();
}

void TKYHttpConnection::dispatchHeader()
{
    m_headerAt = std::chrono::steady_clock::now();
    m_answerIsFile = false;
    const auto& message = m_parser->get();
    const std::string target(message.target());
    const std::size_t question = target.find('?');
    m_request.method = std::string(message.method_string());
    m_request.path = target.substr(0, question);
    m_request.query = question == std::string::npos ? std::string() : target.substr(question + 1);
    m_request.headers.clear();
    for (const auto& field : message)
        m_request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    const auto length = m_parser->content_length();
    m_request.contentLength = length ? static_cast<std::int64_t>(*length) : 0;
    m_request.body = {};
    m_closeAfterAnswer = false;
    m_bodyForGet = false;
    m_headRequest = message.method() == http::verb::head;
    // Nothing of an earlier request's body reaches this one.
    std::string().swap(FPostedRawData);
    FDataLen = 0;
    FUpload.reset();
    m_bodyLimit = std::numeric_limits<std::int64_t>::max();
    m_bodyReceived = 0;
    m_overLimit = false;
    if (refuseHeader())
        return;

    const http::verb verb = message.method();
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
        if (m_request.contentLength > m_server.MaxBodySize) {
            pagegen::logNotice("GET body of " + std::to_string(m_request.contentLength) + " bytes from "
                               + m_request.peerAddress + ": 403");
            sendError(403, true);
            return;
        }
        m_bodyForGet = true;
        SetBodyLimit(m_server.MaxBodySize, 403);
        acceptBody();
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
    // HEAD has no event of its own: the listener answers it from the folder.
    if (!m_headRequest && m_server.OnGetDocument)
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
            acceptBody();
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

void TKYHttpConnection::acceptBody()
{
    m_state = State::Body;
    // A client that waits for leave to send its body gets it now; a refused one never does.
    if (pagegen::asciiEqualNoCase(m_request.header("Expect"), "100-continue"))
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
}

void TKYHttpConnection::readBody()
{
    pullInput();
    if (m_bodyForGet) {
        dropGetBody();
        return;
    }
    while (m_state == State::Body && !m_input.empty() && !m_overLimit) {
        const std::size_t before = m_input.size();
        if (m_server.OnPostedData)
            m_server.OnPostedData(*this);
        if (m_input.size() == before)
            break;
    }
    if (m_state != State::Body)
        return;
    if (m_overLimit) {
        pagegen::logNotice("request body over " + std::to_string(m_bodyLimit) + " bytes from "
                           + m_request.peerAddress + ": " + std::to_string(m_bodyLimitStatus));
        FUpload.reset();
        sendError(m_bodyLimitStatus, true);
        return;
    }
    if (m_parser->is_done())
        close();
}

void TKYHttpConnection::dropGetBody()
{
    char scratch[kDropChunk];
    while (!m_parser->is_done()) {
        const std::int64_t got = Receive(scratch, sizeof scratch);
        if (got <= 0)
            break;
    }
    if (m_overLimit) {
        pagegen::logNotice("GET body over " + std::to_string(m_bodyLimit) + " bytes from " + m_request.peerAddress
                           + ": 403");
        sendError(403, true);
        return;
    }
    if (!m_parser->is_done())
        return;
    m_bodyForGet = false;
    dispatchGet();
}

bool TKYHttpConnection::refuseHeader()
{
    const auto& message = m_parser->get();
    // Only chunks are understood: a body in any other coding would be read as the next
    // request, which a proxy in front of the server would take for this one's body.
    for (const auto& field : message) {
        if (field.name() != http::field::transfer_encoding)
            continue;
        std::string value(field.value());
        const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
        value.erase(value.begin(), std::find_if_not(value.begin(), value.end(), blank));
        value.erase(std::find_if_not(value.rbegin(), value.rend(), blank).base(), value.end());
        if (!pagegen::asciiEqualNoCase(value, "chunked")) {
            pagegen::logNotice("Transfer-Encoding \"" + std::string(field.value()) + "\" from "
                               + m_request.peerAddress + ": 501");
            sendError(501, true);
            return true;
        }
    }
    if (message.version() >= 11 && message.find(http::field::host) == message.end()) {
        pagegen::logNotice("HTTP/1.1 request without Host from " + m_request.peerAddress + ": 400");
        sendError(400, true);
        return true;
    }
    return false;
}

std::int64_t TKYHttpConnection::Receive(char* buffer, std::int64_t length)
{
    pullInput();
    if (m_input.empty() || length <= 0 || m_parser->is_done() || m_overLimit)
        return 0;
    auto& body = m_parser->get().body();
    body.data = buffer;
    body.size = static_cast<std::size_t>(length);
    body.more = true;
    boost::beast::error_code ec;
    const std::size_t used = m_parser->put(boost::asio::buffer(m_input.data(), m_input.size()), ec);
    m_input.erase(0, used);
    const auto written = length - static_cast<std::int64_t>(body.size);
    body.data = nullptr;
    body.size = 0;
    if (ec && ec != http::error::need_buffer && ec != http::error::need_more)
        throw std::runtime_error("bad request body: " + ec.message());
    m_bodyReceived += written;
    if (m_bodyReceived > m_bodyLimit) {
        m_overLimit = true;
        return 0;
    }
    return written;
}

void TKYHttpConnection::AnswerString(THttpGetFlag& flag, const std::string& status, const std::string& contentType,
                                     const std::string& headerLines, const std::string& body)
{
    flag = THttpGetFlag::hgWillSendMySelf;
    int code = 200;
    std::string reason = reasonOf(200);
    if (!status.empty()) {
        code = std::atoi(status.c_str());
        const std::size_t blank = status.find(' ');
        reason = blank == std::string::npos ? reasonOf(code) : status.substr(blank + 1);
    }
    // Answers are UTF-8 text, and on this platform the system code page is UTF-8 as well.
    sendHead(code, reason, contentType.empty() ? "text/html; charset=utf-8" : contentType,
             static_cast<std::int64_t>(body.size()), headerLines);
    if (!m_headRequest)
        m_socket->write(body.data(), static_cast<qint64>(body.size()));
    answerDone();
}

void TKYHttpConnection::AnswerStatus(THttpGetFlag& flag, int status)
{
    flag = THttpGetFlag::hgWillSendMySelf;
    sendError(status, false);
}

void TKYHttpConnection::serveFile()
{
    m_answerIsFile = true;
    const std::string requestText = kyRequestText(m_request.path);
    const StaticFile found = findStaticFile(m_server.DocDir.toStdString(), requestText, m_server.DefaultDoc.toStdString());
    if (found.status != 200) {
        sendError(found.status, false);
        return;
    }
    const StaticVariant variant = chooseVariant(found, m_request.header("Accept-Encoding"));
    const std::string headerLines = staticHeaderLines(requestText, variant)
                                    + uploadDispositionHeader(found, m_server.UploadDir.toStdString());
    if (notModified(variant, m_request.header("If-None-Match"), m_request.header("If-Modified-Since"))) {
        sendHead(304, reasonOf(304), {}, -1, headerLines);
        answerDone();
        return;
    }
    auto file = std::make_unique<QFile>(QString::fromStdString(variant.path));
    if (!file->open(QIODevice::ReadOnly)) {
        sendError(404, false);
        return;
    }
    sendHead(200, reasonOf(200), found.mimeType, variant.size, headerLines);
    if (m_headRequest) {
        answerDone();
        return;
    }
    m_state = State::Answering;
    m_fileRemaining = variant.size;
    m_file = std::move(file);
    pumpFile();
}

void TKYHttpConnection::pumpFile()
{
    // Large files go out a window at a time, as the socket drains, never read whole.
    while (m_file && m_socket->bytesToWrite() < kWriteWindow) {
        if (m_fileRemaining == 0) {
            m_file.reset();
            answerDone();
            return;
        }
        const QByteArray chunk = m_file->read(std::min<std::int64_t>(kFileChunk, m_fileRemaining));
        if (chunk.isEmpty()) {
            // The file shrank while it was sent; the promised length cannot be kept.
            m_file.reset();
            close();
            return;
        }
        m_fileRemaining -= chunk.size();
        m_socket->write(chunk);
    }
}

void TKYHttpConnection::sendHead(int status, const std::string& reason, const std::string& contentType,
                                 std::int64_t length, const std::string& headerLines)
{
    countAnswer(status);
    // No answer's type is to be guessed from its content: an uploaded file that looks like a
    // page must not become one.
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason
                       + "\r\nServer: Kivra Server\r\nX-Content-Type-Options: nosniff\r\n";
    if (!contentType.empty())
        head += "Content-Type: " + contentType + "\r\n";
    if (length >= 0)
        head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += headerLines;
    if (keepAlive())
        head += "Connection: keep-alive\r\nKeep-Alive: timeout=" + std::to_string(m_server.KeepAliveTimeSec) + "\r\n";
    else
        head += "Connection: close\r\n";
    head += "\r\n";
    m_socket->write(head.data(), static_cast<qint64>(head.size()));
}

void TKYHttpConnection::sendError(int status, bool closeAfter)
{
    m_closeAfterAnswer = m_closeAfterAnswer || closeAfter;
    const std::string page = statusPage(status);
    sendHead(status, reasonOf(status), "text/html", static_cast<std::int64_t>(page.size()), {});
    if (!m_headRequest)
        m_socket->write(page.data(), static_cast<qint64>(page.size()));
    answerDone();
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
           && m_parser->get().keep_alive();
}

void TKYHttpConnection::answerDone()
{
    m_state = State::Answering;
    if (keepAlive())
        nextRequest();
    else
        close();
}

void TKYHttpConnection::nextRequest()
{
    m_headerAt = {};
    m_headerStarted = false;
    m_headRequest = false;
    // A kept-alive connection holds no body between its requests.
    std::string().swap(FPostedRawData);
    m_parser = std::make_unique<Parser>();
    m_parser->header_limit(kHeaderLimit);
    // The listener applies its own limit before accepting a body. (An empty limit would
    // refuse every body in this Boost version, which compares it as smaller than any length.)
    m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    m_state = State::Header;
    armTimer();
    QMetaObject::invokeMethod(this, [this] { processInput(); }, Qt::QueuedConnection);
}

void TKYHttpConnection::close()
{
    m_state = State::Closing;
    // The answer still drains; a client that stops reading it is cut off in the end.
    m_timer.start(m_server.KeepAliveTimeXferSec * 1000);
    m_socket->disconnectFromHost();
}

}  // namespace kivra::host
