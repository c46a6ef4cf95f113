#pragma once
// TKYHttpConnection: one client connection of goHttpServer. Boost.Beast's parser is fed from
// the socket: the header first, then the document event decides, then an accepted body
// arrives in pieces. Answers keep the connection alive for the next request unless the
// request asked otherwise or left unread bytes behind; the next request is read once the
// answer before it has left. The connection reads the socket and raises the events; its
// states and deadlines are ConnectionState's, the body is RequestBody's and what waits to
// be sent is OutputQueue's. Files are answered as FileAnswer.h works them out, and refusals
// with the pages of StatusPages.h.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/ConnectionState.h"
#include "host/FileAnswer.h"
#include "host/HttpServer.h"
#include "host/OutputQueue.h"
#include "host/RequestBody.h"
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

    // The facts of the current request; its body covers the bytes received so far.
    const processing::Request& request();
    const std::string& Method() const { return m_request.method; }
    const std::string& Path() const { return m_request.path; }
    const std::string& Params() const { return m_request.query; }
    std::int64_t RequestContentLength() const { return m_request.contentLength; }
    bool isHead() const;

    // Sends an answer built from status ("200 OK" when empty), content type ("text/html"
    // when empty), extra header lines and body; the flag becomes hgWillSendMySelf.
    void AnswerString(THttpGetFlag& flag, const std::string& status, const std::string& contentType,
                      const std::string& headerLines, std::string body);
    // Answers a HEAD with the head the GET's answer of length bytes would carry.
    void AnswerHead(THttpGetFlag& flag, const std::string& contentType, const std::string& headerLines,
                    std::int64_t length);
    // Sends the listener's own page for a status such as 403 or 404, with extra header lines.
    void AnswerStatus(THttpGetFlag& flag, int status, std::string_view headerLines = {});

    // True when the request carries a body: a declared length above 0, or chunks.
    bool HasBody() const;
    // The most body bytes the request may bring, and the status that refuses more.
    void SetBodyLimit(std::int64_t bytes, int status) { m_body.setLimit(bytes, status); }
    // The accepted body goes to the upload's file instead of memory.
    void StreamBodyTo(std::unique_ptr<processing::UploadStream> upload) { m_body.streamTo(std::move(upload)); }
    bool IsUpload() const { return m_body.isUpload(); }
    // Moves the body bytes that have arrived, a piece at a time, to where the body goes (memory
    // or the upload's file); answers the count. Once the declared length has arrived the
    // connection is ready for its next request by itself. Bytes beyond the body limit are not
    // taken: the listener refuses the request. Raises when the body is malformed or the
    // upload's file cannot be written; the connection then ends without an answer.
    std::int64_t ReceiveBody() { return m_body.receive(*m_parser, m_input); }
    // True once the whole body has been received.
    bool BodyComplete() const;
    // The upload's answer once its body is complete.
    processing::UploadAnswer FinishUpload() { return m_body.finishUpload(); }

private:
    friend class THttpServer;
    using Phase = ConnectionState::Phase;

    // Called by the server.
    void start();
    void refuse();
    void onEvents(std::uint32_t events);
    void checkDeadline();
    void abort();
    // True while the connection serves (a handler further up the stack may run the loop).
    bool serving() const { return m_serving != Serving::No; }

    void serve();
    void readSocket();
    // First header of that name (case-insensitive); empty when absent.
    std::string_view headerValue(std::string_view name) const;
    bool wantsInput() const;
    void processInput();
    bool readHeader();
    void dispatchHeader();
    void dispatchGet();
    // Starts reading the body, for a handler (Body) or to be dropped (DroppingBody).
    void acceptBody(Phase phase);
    void readBody();
    void dropGetBody();
    bool refuseHeader();
    // Refuses the request with 503 when its declared body would take the bodies held in
    // memory beyond max_pending_body_mb, or its client's beyond its share.
    bool refusePendingBody();
    void refuseForPendingBodies(std::string_view cap, const std::string& body);
    void onTimeout(ConnectionState::Late late);
    void afterDocumentEvent(THttpGetFlag flag);
    void serveFile();
    void sendHead(int status, std::string_view reason, std::string_view contentType, std::int64_t length,
                  std::string_view headerLines, std::string_view body = {}, std::string* bodyOwner = nullptr);
    void sendError(int status, bool close, std::string_view headerLines = {});
    // Sends head and body, or keeps them for the end of the round or until the socket drains;
    // a body whose owner is given may be taken from it instead of copied.
    void send(std::string_view head, std::string_view body, std::string* bodyOwner = nullptr);
    // After a send or flush that did not send everything: the socket is full, or failed.
    void sendingStopped(OutputQueue::Outcome outcome);
    // Sends the answer kept for the end of the round, then serves what waits behind it.
    void sendCollected();
    void flush();
    void fail(const ConnectionFailure& failure);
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
    SocketFdWriter m_writer{m_socket};
    // The connection's peer; a request's client address may be another (trusted proxies).
    std::string m_directPeer;
    std::size_t m_slot = 0;
    const bool m_counted;
    ConnectionState m_state;
    // Serving now (an app's dialog may run the event loop inside a handler), and asked again.
    enum class Serving { No, Yes, AskedAgain };
    Serving m_serving = Serving::No;
    std::optional<RequestParser> m_parser;
    // Bytes read from the socket and not yet parsed.
    std::string m_input;
    processing::Request m_request;
    RequestBody m_body;
    OutputQueue m_output{m_writer};
    // Facts of the current request's answer: when its header was complete, whether a file
    // answers it, and whether the connection ends with it.
    struct Answer {
        std::chrono::steady_clock::time_point headerAt;
        bool isFile = false;
        bool closeAfter = false;
    };
    Answer m_answer;
};

}  // namespace kivra::host
