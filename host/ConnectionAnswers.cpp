// How a connection answers: the answer operations the document handlers call, files of the
// document folder, the listener's own refusals, and whether the connection stays open after
// them. The bytes go through the connection's OutputQueue.
#include "host/HttpConnection.h"

#include <cstdlib>

#include "host/AnswerHead.h"
#include "host/DocumentFolder.h"
#include "host/Metrics.h"
#include "host/StaticAnswer.h"
#include "host/StatusPages.h"
#include "pagegen/TextCoding.h"
#include "processing/GetResponse.h"

namespace kivra::host {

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
    const bool head = isHead();
    // A HEAD whose GET would have run an app's code is answered without running it: how long
    // that answer would have been is not known.
    const bool lengthUnknown = head && body == processing::kAnswerNotGenerated;
    // Answers are UTF-8 text, and on this platform the system code page is UTF-8 as well.
    sendHead(code, reason, contentType.empty() ? std::string_view("text/html; charset=utf-8") : contentType,
             lengthUnknown ? -1 : static_cast<std::int64_t>(body.size()), headerLines,
             head ? std::string_view() : body, head ? nullptr : &body);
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
    m_answer.isFile = true;
    const FileRequest asked{headerValue("Accept-Encoding"), headerValue("If-None-Match"),
                            headerValue("If-Modified-Since"), isHead()};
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
        // The head waits behind nothing but goes with the file, which follows it at once.
        m_output.keepFile(std::move(file.file), file.size);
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
    m_answer.closeAfter = m_answer.closeAfter || closeAfter;
    const std::string page = statusPage(status);
    sendHead(status, reasonOf(status), "text/html", static_cast<std::int64_t>(page.size()), headerLines,
             isHead() ? std::string_view() : std::string_view(page));
    answerDone();
}

void TKYHttpConnection::send(std::string_view head, std::string_view body, std::string* bodyOwner)
{
    if (!m_state.live())
        return;
    if (m_output.pending()) {
        m_output.keep(head, body, 0, bodyOwner);
        return;
    }
    m_state.wrote(m_server.now());
    if (m_server.collectingAnswers()) {
        m_output.keep(head, body, 0, bodyOwner);
        m_server.sendAtRoundEnd(*this);
        return;
    }
    sendingStopped(m_output.send(head, body, bodyOwner));
}

void TKYHttpConnection::sendingStopped(OutputQueue::Outcome outcome)
{
    // The rest waits for the socket to drain, or nothing more can be sent.
    if (outcome == OutputQueue::Outcome::Full)
        m_state.writable(false);
    else if (outcome == OutputQueue::Outcome::Failed)
        m_state.fail(m_output.failure());
}

void TKYHttpConnection::sendCollected()
{
    if (m_state.phase() != Phase::Closed)
        serve();
}

void TKYHttpConnection::flush()
{
    const OutputQueue::Flushed flushed = m_output.flush();
    if (flushed.moved || flushed.outcome == OutputQueue::Outcome::Sent)
        m_state.wrote(m_server.now());
    if (flushed.outcome == OutputQueue::Outcome::Sent && m_state.phase() == Phase::Closing)
        linger();
    sendingStopped(flushed.outcome);
}

void TKYHttpConnection::countAnswer(int status)
{
    RequestKind kind = RequestKind::Page;
    if (status >= 400)
        kind = RequestKind::Refused;
    else if (m_request.method == "POST")
        kind = pagegen::asciiEqualNoCase(m_request.path, "/kivra/post") ? RequestKind::Message : RequestKind::Post;
    else if (m_answer.isFile)
        kind = RequestKind::File;
    // A request refused before its header was complete is counted as answered at once.
    const auto now = std::chrono::steady_clock::now();
    const auto since = m_answer.headerAt.time_since_epoch().count() ? now - m_answer.headerAt : std::chrono::nanoseconds(0);
    ServerMetrics::instance().answered(kind, std::chrono::duration<double>(since).count());
}

bool TKYHttpConnection::keepAlive() const
{
    // A body left unread (refused, or sent without a declared length) would be taken for
    // the next request, so such a connection ends with its answer.
    return !m_answer.closeAfter && m_parser && m_parser->is_header_done() && m_parser->is_done()
           && m_parser->keep_alive();
}

void TKYHttpConnection::answerDone()
{
    if (keepAlive())
        nextRequest();
    else
        close();
}

}  // namespace kivra::host
