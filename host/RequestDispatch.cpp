// How a connection reads a request and hands it on: the header parsed and checked, the GET
// and POST document events raised, and an accepted body moved to the posted-data event
// piece by piece, within its limits.
#include "host/HttpConnection.h"

#include <boost/beast/http/error.hpp>

#include "host/StaticAnswer.h"
#include "host/StatusPages.h"
#include "pagegen/Log.h"
#include "pagegen/TextCoding.h"
#include "processing/ClientAddress.h"

namespace kivra::host {

namespace http = boost::beast::http;

void TKYHttpConnection::processInput()
{
    try {
        while (m_state.live() && !m_output.pending()) {
            const Phase phase = m_state.phase();
            if (phase == Phase::Waiting || phase == Phase::Header) {
                if (!readHeader())
                    return;
                dispatchHeader();
            } else if (m_state.inBody()) {
                readBody();
                if (m_state.inBody())
                    return;
            } else {
                return;
            }
        }
    } catch (...) {
        // A handler gave up on the request, or its body could not be parsed: the client gets
        // no answer, the operator the reason. Whatever was thrown ends this connection only.
        pagegen::logCaught("connection",
                           "request from " + m_request.peerAddress + " given up: " + pagegen::caughtReason());
        close();
    }
}

bool TKYHttpConnection::readHeader()
{
    if (m_input.empty())
        return false;
    boost::beast::error_code ec;
    const std::size_t used = m_parser->putHeader(m_input, ec);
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
    m_answer = {.headerAt = std::chrono::steady_clock::now()};
    const auto length = m_parser->content_length();
    m_request.contentLength = length ? static_cast<std::int64_t>(*length) : 0;
    m_request.body = {};
    const http::verb verb = m_parser->method();
    // Nothing of an earlier request's body reaches this one.
    m_body.begin();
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
        acceptBody(Phase::DroppingBody);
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
                acceptBody(Phase::Body);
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

void TKYHttpConnection::acceptBody(Phase phase)
{
    if (phase == Phase::DroppingBody)
        m_body.dropWhileRead();
    m_state.startBody(phase, m_server.now());
    // A client that waits for leave to send its body gets it now; a refused one never does.
    if (pagegen::asciiEqualNoCase(headerValue("Expect"), "100-continue"))
        send("HTTP/1.1 100 Continue\r\n\r\n", {});
}

void TKYHttpConnection::readBody()
{
    if (m_state.phase() == Phase::DroppingBody) {
        dropGetBody();
        return;
    }
    while (m_state.phase() == Phase::Body && !m_input.empty() && m_body.stop() == RequestBody::Stop::None) {
        const std::size_t before = m_input.size();
        if (m_server.OnPostedData)
            m_server.OnPostedData(*this);
        if (m_input.size() == before)
            break;
    }
    if (m_state.phase() != Phase::Body)
        return;
    if (m_body.stop() == RequestBody::Stop::OverLimit) {
        pagegen::logRefusal("body-limit", "request body over " + std::to_string(m_body.limit()) + " bytes from "
                                              + m_request.peerAddress + ": " + std::to_string(m_body.limitStatus()));
        m_body.drop();
        sendError(m_body.limitStatus(), true);
        return;
    }
    if (m_body.stop() == RequestBody::Stop::PendingBodiesFull) {
        refuseForPendingBodies(m_body.pendingCap(), "body");
        return;
    }
    if (m_parser->is_done())
        close();
}

bool TKYHttpConnection::refusePendingBody()
{
    if (!m_body.heldInMemory())
        return false;
    const std::string_view cap = m_server.pendingBodies().capReached(m_request.peerAddress, m_request.contentLength);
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
    m_body.drop();
    sendError(503, true, kPendingBodiesRetry);
}

void TKYHttpConnection::dropGetBody()
{
    while (!m_parser->is_done()) {
        if (m_body.receive(*m_parser, m_input) <= 0)
            break;
    }
    if (m_body.stop() == RequestBody::Stop::OverLimit) {
        pagegen::logRefusal("body-limit", "GET body over " + std::to_string(m_body.limit()) + " bytes from "
                                              + m_request.peerAddress + ": 403");
        sendError(403, true);
        return;
    }
    if (!m_parser->is_done())
        return;
    // The GET is answered as one without a body.
    m_state.bodyDropped();
    dispatchGet();
}

bool TKYHttpConnection::refuseHeader()
{
    const std::optional<AmbiguousHeader> ambiguous = ambiguousHeader(*m_parser);
    if (!ambiguous)
        return false;
    pagegen::logRefusal(ambiguous->cause, ambiguous->found + " from " + m_request.peerAddress + ": "
                                              + std::to_string(ambiguous->status));
    sendError(ambiguous->status, true);
    return true;
}

}  // namespace kivra::host
