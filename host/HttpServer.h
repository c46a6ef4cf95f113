#pragma once
// goHttpServer: the event-driven HTTP listener. It accepts connections, parses requests,
// serves files of its document folder itself, and raises three document events that the
// main window handles.

#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>

namespace kivra::host {

class TKYHttpConnection;

// What a document event asks the listener to do with the request.
enum class THttpGetFlag {
    hgSendDoc,         // serve the file named by the path (the default for GET)
    hg404,             // the default for POST
    hg403,
    hg401,             // set before the event when authentication failed
    hg413,             // a message larger than max_message_size
    hgAcceptData,      // read the body and deliver it through posted-data events
    hgWillSendMySelf,  // an answer has been sent
};

class THttpServer : public QObject {
public:
    using DocumentEvent = std::function<void(TKYHttpConnection& connection, THttpGetFlag& flag)>;
    using PostedDataEvent = std::function<void(TKYHttpConnection& connection)>;

    explicit THttpServer(QObject* owner);
    ~THttpServer() override;

    // Starts listening on Addr:Port; raises std::runtime_error when that fails.
    void Start();
    // Stops accepting; open connections finish their requests.
    void Stop();
    bool isListening() const { return m_server.isListening(); }
    quint16 serverPort() const { return m_server.serverPort(); }

    QString DocDir;
    // The upload folder (absolute): its active files are served as downloads.
    QString UploadDir;
    QString DefaultDoc = QStringLiteral("index.html");
    QString Addr = QStringLiteral("0.0.0.0");
    QString Port;
    int KeepAliveTimeSec = 10;
    int KeepAliveTimeXferSec = 300;
    // A request's header must be complete this long after its first byte.
    int HeaderTimeoutSec = 10;
    // A body may pause this long between two pieces.
    int BodyGapSec = 10;
    int ListenBacklog = 5;
    // Open connections beyond this many get 503 at once.
    int MaxConnections = 10000;
    // A body a GET carries is read and dropped up to this many bytes.
    qint64 MaxBodySize = 0;

    DocumentEvent OnGetDocument;
    DocumentEvent OnPostDocument;
    PostedDataEvent OnPostedData;

    // The connections count themselves in and out.
    void connectionOpened() { ++m_open; }
    void connectionClosed();
    int openConnections() const { return m_open; }

private:
    void acceptConnections();
    void refuse(QTcpSocket* socket);
    void pauseAccepting();

    QTcpServer m_server;
    std::unique_ptr<QSocketNotifier> m_accept;
    QTimer m_resume;
    int m_open = 0;
    bool m_full = false;
    bool m_starved = false;
    qint64 m_refused = 0;
};

}  // namespace kivra::host
