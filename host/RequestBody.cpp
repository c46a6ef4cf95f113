/*
 * Reads a parser's body into a stack piece, counts it against the request's limit and, while it is
 * held in memory, against PendingBodies; receive then writes each piece to the upload or appends
 * it to FPostedRawData. begin resets all of this and must come before the first take of a request;
 * drop and releasePending give back what the request holds.
 */
#include "host/RequestBody.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <limits>
#include <stdexcept>

#include "host/KeptMemory.h"

namespace kivra::host {

namespace http = boost::beast::http;

void RequestBody::begin()
{
    releaseKept(FPostedRawData);
    FDataLen = 0;
    FUpload.reset();
    m_dropped = false;
    m_limit = std::numeric_limits<std::int64_t>::max();
    m_received = 0;
    m_stop = Stop::None;
    releasePending();
}

void RequestBody::setLimit(std::int64_t bytes, int status)
{
    m_limit = bytes;
    m_limitStatus = status;
}

std::int64_t RequestBody::take(RequestParser& parser, std::string& input, char* buffer, std::int64_t length)
{
    if (input.empty() || length <= 0 || parser.is_done() || m_stop != Stop::None)
        return 0;
    // The parser writes body bytes straight into buffer and bodyRoom tells what it left unused, so
    // written is length minus that; lending null afterwards keeps the parser off the stack piece
    // after this call.
    parser.lendBody(buffer, static_cast<std::size_t>(length));
    boost::beast::error_code ec;
    const std::size_t used = parser.put(boost::asio::buffer(input.data(), input.size()), ec);
    input.erase(0, used);
    const auto written = length - static_cast<std::int64_t>(parser.bodyRoom());
    parser.lendBody(nullptr, 0);
    // need_buffer and need_more only mean the piece filled or the input ran out, which the next
    // call continues.
    if (ec && ec != http::error::need_buffer && ec != http::error::need_more)
        throw std::runtime_error("bad request body: " + ec.message());
    m_received += written;
    // Once m_stop is set, every later take answers 0 at its first check, so the caller sees the
    // stop without reading further.
    if (m_received > m_limit) {
        m_stop = Stop::OverLimit;
        return 0;
    }
    if (heldInMemory() && written > 0) {
        // The client is fixed at the first held byte, so release gives the bytes back under the
        // same key they were taken under.
        if (m_pendingHeld == 0)
            m_pendingClient = parser.request().peerAddress;
        m_pendingCap = m_pending.hold(m_pendingClient, written);
        if (!m_pendingCap.empty()) {
            m_stop = Stop::PendingBodiesFull;
            return 0;
        }
        m_pendingHeld += written;
    }
    // A complete body is no longer pending, though the request still holds it while it is
    // answered.
    if (parser.is_done())
        releasePending();
    return written;
}

std::int64_t RequestBody::receive(RequestParser& parser, std::string& input)
{
    char piece[kPiece];
    const std::int64_t received = take(parser, input, piece, sizeof piece);
    if (received <= 0 || m_dropped)
        return received;
    const std::string_view bytes(piece, static_cast<std::size_t>(received));
    if (FUpload) {
        FUpload->write(bytes);
        // Beyond the quota the rest of the body is not read: the listener answers the refusal
        // at the next bytes.
        if (const int refused = FUpload->refused())
            setLimit(FDataLen + received, refused);
    } else if (!m_dropped) {
        FPostedRawData.append(bytes);
    }
    FDataLen += received;
    return received;
}

processing::UploadAnswer RequestBody::finishUpload()
{
    processing::UploadAnswer answer = FUpload->finish();
    FUpload.reset();
    return answer;
}

void RequestBody::releasePending()
{
    // A request that held nothing in memory has nothing to give back, and a second call does
    // nothing.
    if (m_pendingHeld == 0)
        return;
    m_pending.release(m_pendingClient, m_pendingHeld);
    m_pendingHeld = 0;
}

void RequestBody::drop()
{
    releasePending();
    FUpload.reset();
    releaseKept(FPostedRawData);
}

}  // namespace kivra::host
