#pragma once
// The body of the current request as the listener reads it: the parser hands its bytes over
// a piece at a time, into memory for a message or into its file for an upload, or to be
// dropped (a GET's body). The body's limit and the bodies all connections hold in memory
// together are kept here; memory follows what arrived, never what a request declares.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/PendingBodies.h"
#include "host/RequestParser.h"
#include "processing/Uploads.h"

namespace kivra::host {

class RequestBody {
public:
    // Why the body's bytes are no longer taken: beyond the request's body limit, or beyond the
    // bodies all connections may hold in memory together (pendingCap() tells which cap).
    enum class Stop { None, OverLimit, PendingBodiesFull };

    explicit RequestBody(PendingBodies& pending) : m_pending(pending) {}
    ~RequestBody() { releasePending(); }
    RequestBody(const RequestBody&) = delete;
    RequestBody& operator=(const RequestBody&) = delete;

    // A new request's header is in: nothing of an earlier body stays, and no limit holds yet.
    void begin();
    // The most body bytes the request may bring, and the status that refuses more.
    void setLimit(std::int64_t bytes, int status);
    std::int64_t limit() const { return m_limit; }
    int limitStatus() const { return m_limitStatus; }
    // The body goes to an upload's file instead of memory.
    void streamTo(std::unique_ptr<processing::UploadStream> upload) { FUpload = std::move(upload); }
    bool isUpload() const { return static_cast<bool>(FUpload); }
    // The body is read and dropped, never held.
    void dropWhileRead() { m_dropped = true; }
    // True while the body is collected in memory (not streamed to a file, not dropped).
    bool heldInMemory() const { return !FUpload && !m_dropped; }

    // Moves one piece of the body from input (bytes read from the socket, which the parser
    // consumes) and stores it: appended in memory, written to the upload's file (which may
    // raise), or dropped; answers the count. Bytes beyond the limit or the pending caps are
    // not taken: stop() tells why. An upload past its quota limits the body to what arrived,
    // with the upload's status. Raises with the parser's error when the body is malformed.
    std::int64_t receive(RequestParser& parser, std::string& input);
    Stop stop() const { return m_stop; }
    std::string_view pendingCap() const { return m_pendingCap; }

    // The body held in memory so far, and the count of body bytes received.
    const std::string& bytes() const { return FPostedRawData; }
    std::int64_t dataLen() const { return FDataLen; }
    // The upload's answer once its body is complete; the upload is done with.
    processing::UploadAnswer finishUpload();

    // Gives the bytes this body holds back to the pending caps: it is complete or ends.
    void releasePending();
    // Forgets a refused or abandoned body: its bytes, its pending count and its partial file.
    void drop();

    // Body pieces are moved in pieces of this size.
    static constexpr std::size_t kPiece = 64 * 1024;

private:
    // Moves up to length bytes of the body from input into buffer, counting them against the
    // limit and, for a body held in memory, the pending caps.
    std::int64_t take(RequestParser& parser, std::string& input, char* buffer, std::int64_t length);

    PendingBodies& m_pending;
    // Body of the current request held in memory, and the body bytes received so far.
    std::string FPostedRawData;
    std::int64_t FDataLen = 0;
    // Where an upload's body goes instead of memory.
    std::unique_ptr<processing::UploadStream> FUpload;
    bool m_dropped = false;
    std::int64_t m_limit = 0;
    int m_limitStatus = 413;
    std::int64_t m_received = 0;
    Stop m_stop = Stop::None;
    // Body bytes this request holds in memory, counted towards the pending caps and the share
    // of the client they were counted for, and the cap that refused more of them.
    std::int64_t m_pendingHeld = 0;
    std::string m_pendingClient;
    std::string_view m_pendingCap;
};

}  // namespace kivra::host
