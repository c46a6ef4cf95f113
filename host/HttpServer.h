#pragma once
// goHttpServer: the event-driven HTTP listener. It accepts connections, parses requests,
// serves files of its document folder itself, and raises three document events that the
// main window handles.
//
// Every socket is non-blocking and sits in one epoll set, edge-triggered; the main thread's
// Qt loop watches the set through a single notifier. So requests are read, parsed and
// answered on the thread the app code runs on, without a hand-off between threads, without
// a Qt object per connection, and with no timer per request: deadlines are checked by one
// sweep a second.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <sys/epoll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/PendingBodies.h"
#include "host/StaticFileCache.h"
#include "processing/FileDescriptor.h"
#include "processing/Limits.h"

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

    // limits are those the listener keeps to (header, body, connections, deadlines); they
    // stay the caller's and are read as they are when they apply.
    THttpServer(QObject* owner, const processing::Limits& limits);
    ~THttpServer() override;

    // Starts listening on Addr:Port; raises std::runtime_error when that fails.
    void Start();
    // Stops accepting; open connections finish their requests.
    void Stop();
    bool isListening() const { return static_cast<bool>(m_listener); }
    quint16 serverPort() const;

    QString DocDir;
    // The upload folder (absolute): its active files are served as downloads.
    QString UploadDir;
    QString DefaultDoc = QStringLiteral("index.html");
    QString Addr = QStringLiteral("0.0.0.0");
    QString Port;
    int ListenBacklog = 5;

    DocumentEvent OnGetDocument;
    DocumentEvent OnPostDocument;
    PostedDataEvent OnPostedData;

    const processing::Limits& limits() const { return m_limits; }
    int openConnections() const { return m_open; }
    // Unfinished bodies held in memory, in all and by each client address.
    PendingBodies& pendingBodies() { return m_pendingBodies; }

    // For the connections: the time of the current round of events (monotonic milliseconds),
    // the files of the document folder, a buffer to read into, and their end.
    std::int64_t now() const { return m_now; }
    StaticFileCache& files() { return *m_files; }
    char* readBuffer() { return m_readBuffer.get(); }
    static constexpr std::size_t kReadBufferSize = 64 * 1024;
    // A connection that has more to read than one round gives it is served again soon.
    void readAgain(TKYHttpConnection& connection);
    // The connection's socket is closed; the object is freed after the current round.
    void finished(TKYHttpConnection& connection);
    // True while a round of events is served: answers then leave together at its end.
    bool collectingAnswers() const { return m_collecting; }
    // The connection holds an answer that leaves at the end of the round.
    void sendAtRoundEnd(TKYHttpConnection& connection);

private:
    void onEvents();
    void acceptConnections();
    void sweep();
    void serveAgain();
    void pauseAccepting();
    void watchListener(bool accepting);
    void closeListener();
    // Takes a listening socket: it joins the event set, and a restart hands it on.
    void adoptListener(processing::FileDescriptor listener);
    void updateNow();
    void freeFinished();
    // Serves a round of events, then sends the answers it collected.
    template <class Serve>
    void round(Serve serve);
    void sendCollected();

    const processing::Limits& m_limits;
    processing::FileDescriptor m_listener;
    processing::FileDescriptor m_epoll;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_sweep;
    QTimer m_resume;
    std::int64_t m_now = 0;
    std::unique_ptr<StaticFileCache> m_files;
    std::unique_ptr<char[]> m_readBuffer;
    // Every live connection; each knows its place, so one leaves in constant time.
    std::vector<std::unique_ptr<TKYHttpConnection>> m_connections;
    std::vector<std::unique_ptr<TKYHttpConnection>> m_finished;
    std::vector<TKYHttpConnection*> m_readAgain;
    bool m_collecting = false;
    std::vector<TKYHttpConnection*> m_collected;
    bool m_readAgainQueued = false;
    int m_open = 0;
    PendingBodies m_pendingBodies;
    bool m_full = false;
    bool m_starved = false;
    qint64 m_refused = 0;
};

}  // namespace kivra::host
