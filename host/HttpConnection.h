#pragma once
// TKYHttpConnection: one client connection of goHttpServer, and its state machine.
// Boost.Beast's parser is fed from the socket: the header first, then the document event
// decides, then an accepted body arrives in pieces. Answers keep the connection alive for the
// next request unless the request asked otherwise or left unread bytes behind; the next
// request is read once the answer before it has left. Memory follows what arrived, never what
// a request declares, and every phase has its deadline. Files are answered as FileAnswer.h
// works them out, and refusals with the pages of StatusPages.h.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/FileAnswer.h"
#include "host/HttpServer.h"
#include "host/RequestParser.h"
#include "processing/FileDescriptor.h"
#include "processing/Request.h"
#include "processing/Uploads.h"

namespace kivra::host {

class TKYHttpConnection {
public:
    // A connection on the accepted, non-blocking socket fd from peerAddress; counted ones
    // count towards max_connections, the others are only refused.
    TKYHttpConnection(THttpServer& server, int fd, std::string peerAddress, bool counted);
    ~TKYHttpConnection();
    TKYHttpConnection(const TKYHttpConnection&) = delete;
    TKYHttpConnection& operator=(const TKYHttpConnection&) = delete;

    // The facts of the current request; its body covers the FDataLen bytes received.
    const processing::Request& request();
    const std::string& Method() const { return m_request.method; }
    const std::string& Path() const { return m_request.path; }
    const std::string& Params() const { return m_request.query; }
    std::int64_t RequestContentLength() const { return m_request.contentLength; }

    // Sends an answer built from status ("200 OK" when empty), content type ("text/html"
    // when empty), extra header lines and body; the flag becomes hgWillSendMySelf.
    void AnswerString(THttpGetFlag& flag, const std::string& status, const std::string& contentType,
                      const std::string& headerLines, std::string body);
    // Answers a HEAD with the head the GET's answer of length bytes would carry.
    void AnswerHead(THttpGetFlag& flag, const std::string& contentType, const std::string& headerLines,
                    std::int64_t length);
    bool isHead() const { return m_headRequest; }
    // Sends the listener's own page for a status such as 403 or 404, with extra header lines.
    void AnswerStatus(THttpGetFlag& flag, int status, std::string_view headerLines = {});
    // Moves up to length bytes of the accepted body into buffer; answers the count. Once the
    // declared length has arrived the connection is ready for its next request by itself.
    // Bytes beyond the body limit are not handed out: the listener refuses the request.
    std::int64_t Receive(char* buffer, std::int64_t length);
    // True when the request carries a body: a declared length above 0, or chunks.
    bool HasBody() const;
    // True once the whole body has been received.
    bool BodyComplete() const;
    // The most body bytes the request may bring, and the status that refuses more.
    void SetBodyLimit(std::int64_t bytes, int status);

    // Body of the current POST as received so far (kept zero-terminated by the string).
    std::string FPostedRawData;
    // Where an upload's body goes instead of memory.
    std::unique_ptr<processing::UploadStream> FUpload;
    // The body as text, for the form handler.
    std::string FPostedDataBuffer;
    std::int32_t FPostedDataSize = 0;
    // Body bytes received so far for the current request.
    std::int64_t FDataLen = 0;

private:
    friend class THttpServer;
    // Waiting for the first byte of a request (between requests, on the keep-alive deadline),
    // Header from that byte on (on the header's deadline), then Body while a body arrives for
    // a handler, or DroppingBody while a GET's body is read and dropped before its answer.
    // Closing sends what is left of the last answer, then Lingering reads and drops what the
    // client still sends until it closes, so that the answer is not lost to a reset; Closed
    // waits to be freed.
    enum class State { Waiting, Header, Body, DroppingBody, Closing, Lingering, Closed };
    // Why the body's bytes are no longer taken: beyond the request's body limit, or beyond the
    // bodies all connections may hold in memory together.
    enum class BodyStop { None, OverLimit, PendingBodiesFull };

    // Called by the server.
    void start();
    void refuse();
    void onEvents(std::uint32_t events);
    void checkDeadline();
    void abort();

    void serve();
    // Reading a request, from waiting for its first byte to the end of its body.
    bool readingRequest() const
    {
        return m_state == State::Waiting || m_state == State::Header || inBody();
    }
    bool inBody() const { return m_state == State::Body || m_state == State::DroppingBody; }
    void readSocket();
    // First header of that name (case-insensitive); empty when absent.
    std::string_view headerValue(std::string_view name) const;
    bool wantsInput() const;
    void processInput();
    bool readHeader();
    void dispatchHeader();
    void dispatchGet();
    // Starts reading the body, for a handler (Body) or to be dropped (DroppingBody).
    void acceptBody(State state);
    void readBody();
    void dropGetBody();
    bool refuseHeader();
    // Refuses the request with 503 when its declared body would take the bodies held in
    // memory beyond max_pending_body_mb, or its client's beyond its share.
    bool refusePendingBody();
    void refuseForPendingBodies(std::string_view cap, const std::string& body);
    // True while the current request's body is collected in memory (not streamed to a file,
    // not read and dropped).
    bool bodyHeldInMemory() const { return !FUpload && m_state != State::DroppingBody; }
    // Gives the bytes this body holds back to max_pending_body_mb: it is complete or ends.
    void releasePending();
    // Forgets a refused or abandoned body: its bytes, its count and its partial file.
    void dropBody();
    void onTimeout();
    void afterDocumentEvent(THttpGetFlag flag);
    void serveFile();
    void sendHead(int status, std::string_view reason, std::string_view contentType, std::int64_t length,
                  std::string_view headerLines, std::string_view body = {}, std::string* bodyOwner = nullptr);
    void sendError(int status, bool close, std::string_view headerLines = {});
    // Sends head and body, or keeps them for the end of the round or until the socket drains;
    // a body whose owner is given may be taken from it instead of copied.
    void send(std::string_view head, std::string_view body, std::string* bodyOwner = nullptr);
    // Keeps what is left of head and body after the first sent bytes.
    void keep(std::string_view head, std::string_view body, std::size_t sent, std::string* bodyOwner);
    // Forgets the bytes kept to send, sent or not, giving back the room of a large answer.
    void dropOutput();
    // Sends the answer kept for the end of the round, then serves what waits behind it.
    void sendCollected();
    bool outputPending() const
    {
        return m_outSent < m_out.size() || m_bodySent < m_outBody.size() || m_fileRest.pending();
    }
    // What a write to the socket came to: bytes went out, try again, the socket is full, or
    // it failed.
    enum class Wrote { Some, Again, Full, Failed };
    Wrote wrote(ssize_t sent);
    void flush();
    bool sendFileRest();
    void answerDone();
    void nextRequest();
    void close();
    void linger();
    void finish();
    bool keepAlive() const;
    // Counts the answer that starts now for the operators' view.
    void countAnswer(int status);

    THttpServer& m_server;
    processing::FileDescriptor m_socket;
    // The connection's peer; a request's client address may be another (trusted proxies).
    std::string m_directPeer;
    std::size_t m_slot = 0;
    bool m_counted;
    State m_state = State::Waiting;
    // What the socket's events and reads told: it may be read or written without waiting, the
    // client has sent its last byte (a hang-up), and the reads have met that end.
    bool m_canRead = false;
    bool m_canWrite = true;
    bool m_hangUp = false;
    bool m_peerClosed = false;
    // The socket failed: nothing more can be sent, the connection ends when control returns.
    bool m_broken = false;
    // Serving now (an app's dialog may run the event loop inside a handler), and asked again.
    bool m_busy = false;
    bool m_again = false;
    std::optional<RequestParser> m_parser;
    std::string m_input;
    processing::Request m_request;
    // Facts of the current request and its answer.
    bool m_closeAfterAnswer = false;
    bool m_foldedHeader = false;  // the header held a folded (obs-fold) line
    bool m_headRequest = false;
    std::int64_t m_bodyLimit = 0;
    int m_bodyLimitStatus = 413;
    std::int64_t m_bodyReceived = 0;
    BodyStop m_bodyStop = BodyStop::None;
    // Body bytes this request holds in memory, counted towards max_pending_body_mb and the
    // share of the client they were counted for, and the cap that refused more of them.
    std::int64_t m_pendingHeld = 0;
    std::string m_pendingClient;
    std::string_view m_pendingCap;
    // What is left to send: bytes, then a body taken over whole, then a file's rest.
    std::string m_out;
    std::size_t m_outSent = 0;
    std::string m_outBody;
    std::size_t m_bodySent = 0;
    FileRest m_fileRest;
    // Milliseconds of the server's clock: the header's first byte, the last body bytes, the
    // last bytes sent or the answer's end, the end of lingering.
    std::int64_t m_headerSince = 0;
    std::int64_t m_readSince = 0;
    std::int64_t m_writeSince = 0;
    std::int64_t m_lingerUntil = 0;
    // When the current request's header was complete, and whether a file answers it.
    std::chrono::steady_clock::time_point m_headerAt;
    bool m_answerIsFile = false;
};

}  // namespace kivra::host
