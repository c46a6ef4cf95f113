#pragma once
// TKYHttpConnection: one client connection of goHttpServer. Boost.Beast's parser is fed
// from the socket: the header first, then the document event decides, then an accepted body
// arrives in chunks. Answers keep the connection alive for the next request unless the
// request asked otherwise or left unread bytes behind. Memory follows what arrived, never
// what a request declares, and every phase has its deadline.

#include <QObject>
#include <QTimer>

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "host/HttpServer.h"
#include "processing/Request.h"
#include "processing/Uploads.h"

class QFile;
class QTcpSocket;

namespace kivra::host {

class TKYHttpConnection : public QObject {
public:
    TKYHttpConnection(THttpServer& server, QTcpSocket* socket);
    ~TKYHttpConnection() override;

    // The facts of the current request; its body covers the FDataLen bytes received.
    const processing::Request& request();
    const std::string& Method() const { return m_request.method; }
    const std::string& Path() const { return m_request.path; }
    const std::string& Params() const { return m_request.query; }
    std::int64_t RequestContentLength() const { return m_request.contentLength; }

    // Sends an answer built from status ("200 OK" when empty), content type ("text/html"
    // when empty), extra header lines and body; the flag becomes hgWillSendMySelf.
    void AnswerString(THttpGetFlag& flag, const std::string& status, const std::string& contentType,
                      const std::string& headerLines, const std::string& body);
    // Sends the listener's own page for a status such as 403 or 404.
    void AnswerStatus(THttpGetFlag& flag, int status);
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
    enum class State { Header, Body, Answering, Closing };
    using Parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

    void onReadyRead();
    void processInput();
    bool readHeader();
    void dispatchHeader();
    void dispatchGet();
    void acceptBody();
    void readBody();
    void dropGetBody();
    bool refuseHeader();
    void onTimeout();
    void afterDocumentEvent(THttpGetFlag flag);
    void serveFile();
    void sendHead(int status, const std::string& reason, const std::string& contentType, std::int64_t length,
                  const std::string& headerLines);
    void sendError(int status, bool close);
    void pumpFile();
    void answerDone();
    void nextRequest();
    void close();
    void pullInput();
    void armTimer();
    bool keepAlive() const;
    // Counts the answer that starts now for the operators' view.
    void countAnswer(int status);

    THttpServer& m_server;
    QTcpSocket* m_socket;
    QTimer m_timer;
    std::unique_ptr<Parser> m_parser;
    std::string m_input;
    processing::Request m_request;
    State m_state = State::Header;
    bool m_closeAfterAnswer = false;
    bool m_headerStarted = false;
    std::int64_t m_bodyLimit = 0;
    int m_bodyLimitStatus = 413;
    std::int64_t m_bodyReceived = 0;
    bool m_overLimit = false;
    bool m_bodyForGet = false;
    bool m_headRequest = false;
    std::unique_ptr<QFile> m_file;
    std::int64_t m_fileRemaining = 0;
    // When the current request's header was complete, and whether a file answers it.
    std::chrono::steady_clock::time_point m_headerAt;
    bool m_answerIsFile = false;
};

}  // namespace kivra::host
