#include "data/DbPool.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>

#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

#include "data/DbQuery.h"
#include "pagegen/Log.h"

namespace kivra::data {

namespace {

// What the operator must learn even with the console's log switched off.
void report(const std::string& line)
{
    if (pagegen::logEnabled())
        pagegen::AddMsg(" -> " + line);
    else
        std::fprintf(stderr, "kivra-server: %s\n", line.c_str());
}

// The native handle as an address. Drivers whose handle is an integer (Firebird's) lend
// that number; a closed connection lends null.
void* handleOf(const QSqlDatabase& db)
{
    if (!db.isValid() || !db.isOpen())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid())
        return nullptr;
    const QMetaType type = handle.metaType();
    if (type.flags().testFlag(QMetaType::IsPointer))
        return *static_cast<void* const*>(handle.constData());
    bool isNumber = false;
    const qulonglong number = handle.toULongLong(&isNumber);
    return isNumber ? reinterpret_cast<void*>(static_cast<std::uintptr_t>(number)) : nullptr;
}

void closeAndRemove(QSqlDatabase& db)
{
    if (!db.isValid())
        return;
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

sdk::Rows queryThroughTable(void* context, void* connection, std::string_view sql,
                            const std::vector<sdk::Value>& params)
{
    return static_cast<TDM*>(context)->query(connection, sql, params);
}

void transactionThroughTable(void* context, void* connection, hosting::TransactionStep step)
{
    static_cast<TDM*>(context)->transaction(connection, step);
}

// The socket of a connection whose client library lends it; -1 for the others.
int socketOf(const QSqlDatabase& db)
{
    void* handle = handleOf(db);
    if (!handle)
        return -1;
    const QString driver = db.driverName();
    if (driver == QLatin1String("QPSQL")) {
        using Socket = int (*)(const void*);
        static const auto socket = reinterpret_cast<Socket>(loadedFunction("libpq.so.5", "PQsocket"));
        return socket ? socket(handle) : -1;
    }
    if (driver == QLatin1String("QMYSQL")) {
        using Socket = unsigned (*)(void*);
        static const auto socket = reinterpret_cast<Socket>(loadedFunction("libmariadb.so.3", "mysql_get_socket"));
        return socket ? static_cast<int>(socket(handle)) : -1;
    }
    return -1;
}

// How long after the statement timeout the watchdog gives the database's own answer.
constexpr int kWatchdogGraceMs = 1000;
// Reconnection tries wait this long after a failed one, doubling up to the longest.
constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 30000;

}  // namespace

// Ends a connection's socket when a statement on it outlives its deadline, so the blocked
// read on the main thread returns with an error instead of waiting for a server that went
// silent. Shutting a socket down from another thread is safe; it is not closed, its owner
// still closes it.
class TDM::Watchdog {
public:
    Watchdog()
        : m_thread([this] { run(); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void arm(int socket, int ms)
    {
        std::lock_guard lock(m_mutex);
        m_socket = socket;
        m_fired = false;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        m_wake.notify_one();
    }
    // True when it fired since arm.
    bool disarm()
    {
        std::lock_guard lock(m_mutex);
        m_socket = -1;
        return m_fired;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_ending) {
            if (m_socket < 0) {
                m_wake.wait(lock);
                continue;
            }
            if (m_wake.wait_until(lock, m_deadline) == std::cv_status::timeout && m_socket >= 0 &&
                std::chrono::steady_clock::now() >= m_deadline) {
                ::shutdown(m_socket, SHUT_RDWR);
                m_fired = true;
                m_socket = -1;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_socket = -1;
    bool m_fired = false;
    bool m_ending = false;
    std::chrono::steady_clock::time_point m_deadline;
    std::thread m_thread;
};

// A worker's throwaway open of a dropped connection's string: whether the server answers.
struct TDM::Check {
    std::atomic<bool> done = false;
    bool opened = false;
    std::string error;
};

TDM::TDM(const DbSettings& settings)
    : m_settings(settings)
    , m_watchdog(std::make_unique<Watchdog>()), m_context(std::make_unique<QObject>())
{
    for (auto& connection : m_connections)
        connection.text = "DriverID=MSAcc";
    m_functions.context = this;
    m_functions.query = &queryThroughTable;
    m_functions.transaction = &transactionThroughTable;
    hosting::setDatabaseFunctions(&m_functions);
}

TDM::~TDM()
{
    if (hosting::databaseFunctions() == &m_functions)
        hosting::setDatabaseFunctions(nullptr);
    m_context.reset();
    for (auto& connection : m_connections) {
        if (connection.checker.joinable())
            connection.checker.join();
        for (auto& retired : connection.retired)
            closeAndRemove(retired.db);
        closeAndRemove(connection.db);
    }
}
QString TDM::connectionName(int index)
{
    return QStringLiteral("FDConnection%1").arg(index);
}

TDM::Connection& TDM::at(int index)
{
    return m_connections.at(static_cast<std::size_t>(index));
}

const TDM::Connection& TDM::at(int index) const
{
    return m_connections.at(static_cast<std::size_t>(index));
}

const std::string& TDM::connectionString(int index) const
{
    return at(index).text;
}

void TDM::setConnectionString(int index, std::string text)
{
    close(index);
    at(index).text = std::move(text);
}

bool TDM::open(int index)
{
    Connection& connection = at(index);
    if (isOpen(index))
        return true;
    connection.error.clear();
    try {
        // The DriverID may have changed since the last open, and a Qt connection keeps its
        // driver for life: make a fresh one each time.
        closeAndRemove(connection.db);
        connection.handle = nullptr;
        const std::string driverId = connectionValue(connection.text, "DriverID");
        connection.error = driverProblem(driverId, &QSqlDatabase::isDriverAvailable);
        if (!connection.error.empty()) {
            report(connectionName(index).toStdString() + " not opened: " + connection.error);
            return false;
        }
        const DriverSettings settings = driverSettings(connection.text, m_settings);
        // A reopened connection needs a name of its own while the dropped one is kept.
        const QString name = m_generation == 0 ? connectionName(index)
                                               : connectionName(index) + "." + QString::number(m_generation);
        connection.db = QSqlDatabase::addDatabase(settings.driver, name);
        connection.db.setDatabaseName(settings.databaseName);
        connection.db.setHostName(settings.hostName);
        connection.db.setPort(settings.port);
        connection.db.setUserName(settings.userName);
        connection.db.setPassword(settings.password);
        connection.db.setConnectOptions(settings.options);
        if (connection.db.open()) {
            connection.wanted = true;
            connection.handle = handleOf(connection.db);
            for (const QString& statement : sessionStatements(settings.driver, m_settings.statementTimeoutSec)) {
                QSqlQuery session(connection.db);
                if (!session.exec(statement))
                    report(connectionName(index).toStdString() + ": " + statement.toStdString() + " failed: " +
                           errorMessage(session.lastError(), settings.password));
            }
            return true;
        }
        connection.error = errorMessage(connection.db.lastError(), settings.password);
        if (settings.driver == QLatin1String("QODBC") && connection.error.find("Can't open lib") != std::string::npos)
            connection.error += " (MSSQL needs the package tdsodbc)";
    } catch (const std::exception& error) {
        connection.error = error.what();
    }
    report(connectionName(index).toStdString() + " not opened: " + connection.error);
    return false;
}

void TDM::close(int index)
{
    Connection& connection = at(index);
    connection.wanted = false;
    connection.lost = false;
    connection.inTransaction = false;
    connection.transactionLost = false;
    if (connection.db.isValid())
        connection.db.close();
}

bool TDM::isOpen(int index) const
{
    const Connection& connection = at(index);
    return connection.db.isValid() && connection.db.isOpen();
}

const std::string& TDM::lastError(int index) const
{
    return at(index).error;
}

void* TDM::nativeHandle(int index) const
{
    return handleOf(at(index).db);
}

void* TDM::borrow()
{
    std::array<int, kConnectionCount> open{};
    int count = 0;
    for (int i = 0; i < kConnectionCount; ++i)
        if (isOpen(i))
            open[static_cast<std::size_t>(count++)] = i;
    if (count == 0) {
        // Every wanted connection dropped: a page made now is lent one being reconnected, so
        // its statements fail with the database's reason meanwhile and reach the replacement
        // once it reopens, instead of the page going without a database for life.
        for (int i = 0; i < kConnectionCount; ++i)
            if (at(i).lost && !at(i).retired.empty() && at(i).retired.back().handle)
                open[static_cast<std::size_t>(count++)] = i;
        if (count == 0)
            return nullptr;
        void* handle = at(open[static_cast<std::size_t>(QRandomGenerator::global()->bounded(count))]).retired.back().handle;
        ++m_lent[handle];
        return handle;
    }
    void* handle = nativeHandle(open[static_cast<std::size_t>(QRandomGenerator::global()->bounded(count))]);
    if (handle)
        ++m_lent[handle];
    return handle;
}

void TDM::giveBack(void* handle)
{
    const auto lent = m_lent.find(handle);
    if (lent != m_lent.end() && --lent->second <= 0)
        m_lent.erase(lent);
}

bool TDM::reconnecting(int index) const
{
    return at(index).lost;
}

void TDM::housekeeping()
{
    rollBackAbandoned();
    releaseUnheld();
    reconnect();
}

void TDM::releaseUnheld()
{
    for (auto& connection : m_connections) {
        // While it is being reconnected, the newest one stays to be lent (see borrow).
        const void* kept = connection.lost && !connection.retired.empty() ? connection.retired.back().handle : nullptr;
        std::erase_if(connection.retired, [this, kept](Retired& retired) {
            if (m_lent.contains(retired.handle) || retired.handle == kept)
                return false;
            closeAndRemove(retired.db);
            return true;
        });
    }
}

int TDM::indexOf(void* handle) const
{
    if (handle) {
        for (int i = 0; i < kConnectionCount; ++i) {
            if (handleOf(at(i).db) == handle)
                return i;
            for (const auto& retired : at(i).retired)
                if (retired.handle == handle)
                    return i;
        }
    }
    throw sdk::DatabaseError("not a database connection of this server");
}

void TDM::requireOpen(int index) const
{
    const Connection& connection = at(index);
    if (connection.inTransaction && connection.transactionLost)
        throw sdk::DatabaseError(connectionName(index).toStdString() +
                                 " dropped during the transaction, which the database rolled back");
    if (isOpen(index))
        return;
    const std::string& reason = connection.error;
    if (connection.lost)
        throw sdk::DatabaseError(connectionName(index).toStdString() + " dropped and is reconnecting" +
                                 (reason.empty() ? std::string() : ": " + reason));
    throw sdk::DatabaseError(connectionName(index).toStdString() +
                             (reason.empty() ? " is closed" : " is not open: " + reason));
}

void TDM::markLost(int index, const std::string& why)
{
    Connection& connection = at(index);
    report(connectionName(index).toStdString() + " lost: " + why + "; reconnecting");
    // Instances may still hold the dropped connection's handle: keep it until they are gone.
    connection.retired.push_back({connection.db, connection.handle});
    connection.handle = nullptr;
    connection.db = QSqlDatabase();
    connection.error = why;
    connection.lost = true;
    connection.failedChecks = 0;
    connection.nextCheck = {};
    if (connection.inTransaction)
        connection.transactionLost = true;
    ++m_generation;
    scheduleReconnect(0);
}

void TDM::scheduleReconnect(int delayMs)
{
    QTimer::singleShot(delayMs, m_context.get(), [this] { reconnect(); });
}

void TDM::startCheck(int index)
{
    Connection& connection = at(index);
    if (connection.checker.joinable())
        connection.checker.join();
    auto check = std::make_shared<Check>();
    connection.check = check;
    const DriverSettings settings = driverSettings(connection.text, m_settings);
    const QString name = connectionName(index) + ".check." + QString::number(++m_generation);
    QObject* context = m_context.get();
    connection.checker = std::thread([this, check, settings, name, context] {
        {
            // A connection of this thread's own: Qt binds each to the thread that made it.
            QSqlDatabase db = QSqlDatabase::addDatabase(settings.driver, name);
            db.setDatabaseName(settings.databaseName);
            db.setHostName(settings.hostName);
            db.setPort(settings.port);
            db.setUserName(settings.userName);
            db.setPassword(settings.password);
            db.setConnectOptions(settings.options);
            check->opened = db.open();
            if (!check->opened)
                check->error = errorMessage(db.lastError(), settings.password);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        check->done = true;
        QMetaObject::invokeMethod(context, [this] { reconnect(); }, Qt::QueuedConnection);
    });
}

void TDM::reconnect()
{
    const auto now = std::chrono::steady_clock::now();
    for (int i = 0; i < kConnectionCount; ++i) {
        Connection& connection = at(i);
        if (!connection.lost)
            continue;
        if (connection.check && !connection.check->done)
            continue;
        if (connection.check) {
            connection.checker.join();
            const std::shared_ptr<Check> check = std::move(connection.check);
            // The server answered the worker a moment ago, so this open on the main thread is
            // quick; open() itself gives up after the connect timeout.
            if (check->opened && open(i)) {
                connection.lost = false;
                report(connectionName(i).toStdString() + " reopened");
                continue;
            }
            connection.error = check->opened ? connection.error : check->error;
            const int delay = std::min(kLongestRetryMs, kFirstRetryMs << std::min(connection.failedChecks, 5));
            ++connection.failedChecks;
            connection.nextCheck = now + std::chrono::milliseconds(delay);
            scheduleReconnect(delay);
            continue;
        }
        if (now >= connection.nextCheck)
            startCheck(i);
    }
}

template <class Work>
auto TDM::guarded(int index, Work&& work)
{
    Connection& connection = at(index);
    const int timeoutSec = m_settings.statementTimeoutSec;
    const int socket = timeoutSec > 0 ? socketOf(connection.db) : -1;
    if (socket >= 0)
        m_watchdog->arm(socket, timeoutSec * 1000 + kWatchdogGraceMs);
    try {
        auto result = work(connection.db);
        m_watchdog->disarm();
        return result;
    } catch (const StatementError& error) {
        const bool silent = m_watchdog->disarm();
        if (!error.connectionLost && !silent)
            throw;
        std::string why = error.what();
        if (silent)
            why = "no answer within " + std::to_string(timeoutSec) + " s (" + why + ")";
        markLost(index, why);
        throw sdk::DatabaseError(connectionName(index).toStdString() + ": " + why);
    }
}

sdk::Rows TDM::query(void* connection, std::string_view sql, const std::vector<sdk::Value>& params)
{
    // An instance keeps its handle for life; after a drop its statements go to the
    // connection that replaced the dropped one.
    const int index = indexOf(connection);
    requireOpen(index);
    return guarded(index, [&](QSqlDatabase& db) { return runStatement(db, sql, params, m_settings.statementTimeoutSec); });
}

void TDM::transaction(void* connection, hosting::TransactionStep step)
{
    const int index = indexOf(connection);
    Connection& state = at(index);
    const std::string name = connectionName(index).toStdString();
    using Step = hosting::TransactionStep;
    if (step == Step::Begin && state.inTransaction)
        throw sdk::DatabaseError(name + ": a transaction is already open on this connection; transactions do not nest");
    if (step != Step::Begin && !state.inTransaction)
        throw sdk::DatabaseError(name + ": no transaction is open on this connection");
    if (step != Step::Begin) {
        // The transaction ends here whatever the database answers.
        state.inTransaction = false;
        const bool lost = std::exchange(state.transactionLost, false);
        if (lost && step == Step::Rollback)
            return;
        if (lost)
            throw sdk::DatabaseError(name + " dropped during the transaction, which the database rolled back");
    }
    requireOpen(index);
    runStep(index, step);
    if (step == Step::Begin)
        state.inTransaction = true;
}

void TDM::runStep(int index, hosting::TransactionStep step)
{
    using Step = hosting::TransactionStep;
    guarded(index, [&](QSqlDatabase& db) {
        const bool done = step == Step::Begin ? db.transaction() : step == Step::Commit ? db.commit() : db.rollback();
        if (!done) {
            const QSqlError error = db.lastError();
            throw StatementError(errorMessage(error, db.password()), isConnectionLost(db, error));
        }
        return 0;
    });
}

void TDM::rollBackAbandoned()
{
    for (int i = 0; i < kConnectionCount; ++i) {
        Connection& connection = at(i);
        if (!connection.inTransaction)
            continue;
        // Events run one at a time: a transaction still open now outlived the event that
        // began it, and the next event on this connection would run inside it.
        report(connectionName(i).toStdString() + ": a transaction was left open after its event; rolled back");
        connection.inTransaction = false;
        // On the timer, as any statement: a database that stopped answering fails the
        // rollback within the statement timeout instead of holding every page.
        if (!connection.transactionLost && isOpen(i)) {
            try {
                runStep(i, hosting::TransactionStep::Rollback);
            } catch (const sdk::DatabaseError& error) {
                report(connectionName(i).toStdString() + ": the rollback failed: " + error.what());
            }
        }
        connection.transactionLost = false;
    }
}

std::string TDM::configureAtStart(const std::string& stored)
{
    if (stored.empty())
        return kDbOff;
    std::string text = stored;
    if (!text.ends_with(';'))
        text += ';';
    text += kStartCharacterSet;
    setConnectionString(0, std::move(text));
    if (!open(0))
        return kDbOff;
    openFollowers();
    return kDbOn;
}

bool TDM::openFollowers()
{
    bool allOpen = true;
    for (int i = 1; i < kConnectionCount; ++i) {
        setConnectionString(i, at(0).text);
        allOpen = open(i) && allOpen;
    }
    return allOpen;
}

}  // namespace kivra::data
