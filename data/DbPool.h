#pragma once
// The data module TDM: the five database connections "FDConnection0".."FDConnection4" that
// app instances draw from. FDConnection0 is the master; the other four take copies of its
// connection string. Connection strings are "Key=Value;" pairs (DriverID, Server, Database,
// User_Name, Password, Port); each connection is a Qt SQL database of the driver that the
// DriverID names (data/DbDrivers.h).
//
// Lending a connection never waits on the database: nothing is asked of the server when a
// page is made. A connection that opened stays wanted until it is closed on purpose; when a
// statement finds it dropped (a restarted or unreachable database server), the statement
// fails with the database's message and the connection is reconnected away from the pages:
// a worker thread first opens a throwaway connection of its own, with backoff between tries,
// and only once that succeeded is the connection reopened on the main thread (Qt binds a
// connection to the thread that made it). Until then new instances are lent the other
// connections, and statements through the dropped one fail at once. When every connection
// dropped, new instances are lent a dropped one's handle: their statements fail at once with
// the reason until it is back, then reach its replacement.
//
// A statement that failed because its connection dropped is never run again: the server
// cannot know whether the database ran it before the drop (a write may have committed).
// Statements of an instance that arrive after the drop go to the replacement connection.
//
// Every connection has a statement timeout (data/DbDrivers.h, DbSettings): the driver's own
// where it has one, and for PostgreSQL and MariaDB also a watchdog that ends the connection's
// socket a second after it, so a server that stopped answering (a paused process, a lost
// network) fails the statement in seconds.
//
// The dropped connection is kept, not freed, while an instance that was lent its native
// handle lives, so that handle never points at freed memory; borrow and giveBack count them.
// The newest dropped one of a connection being reconnected is kept too, to be lent.
//
// While alive, the data module serves the SDK's query API (hosting/Database.h).

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QObject>

#include <QSqlDatabase>

#include "data/DbDrivers.h"
#include "hosting/Database.h"

namespace kivra::data {

inline constexpr int kConnectionCount = 5;
inline constexpr const char* kDbOn = "DB ON";
inline constexpr const char* kDbOff = "DB Off";
// Start-up adds this to the master's string. Qt's drivers take no such option (every
// driver here talks UTF-8), so it stays in the text and maps to nothing.
inline constexpr const char* kStartCharacterSet = "CharacterSet=gb2312";

class TDM {
public:
    explicit TDM(const DbSettings& settings = {});
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // "FDConnection" followed by the digit.
    static QString connectionName(int index);

    const std::string& connectionString(int index) const;
    // Closes the connection and gives it a new string; it stays closed.
    void setConnectionString(int index, std::string text);
    // Opens the connection from its string; false when it could not be opened (never raises).
    // A failure is logged with its reason, which lastError keeps.
    bool open(int index);
    void close(int index);
    bool isOpen(int index) const;
    // Why the last open of the connection failed, the password blotted out; empty after success.
    const std::string& lastError(int index) const;
    // The driver's native client handle (for SQLite a sqlite3*, for PostgreSQL a PGconn*,
    // for Firebird its integer handle); null when the connection is closed.
    void* nativeHandle(int index) const;
    // The native handle of a connection picked at random, each open one with equal chances,
    // for a new instance; when none is open, that of one being reconnected; null when none
    // is either. Never waits on the database.
    void* borrow();
    // The instance that was lent handle is gone.
    void giveBack(void* handle);
    // The housekeeping of the server's timer: rolls back transactions left open after their
    // event (with a log line; the rollback is guarded as a statement), frees dropped connections no live instance holds, and starts
    // reconnecting dropped ones that are due.
    void housekeeping();
    // True while connection index dropped and is being reconnected.
    bool reconnecting(int index) const;

    // Start-up configuration from the stored "connectionstring": opens the master with the
    // start-up character set and, when it opened, the other four with its string. Returns the
    // database button's caption, kDbOn or kDbOff. A failing master leaves 1..4 untouched.
    std::string configureAtStart(const std::string& stored);
    // Gives FDConnection1..4 the master's current string and opens them; false when one of
    // them did not open (it then stays closed and its instances get an empty handle).
    bool openFollowers();

    // The query API's statement: runs sql on the connection whose native handle is connection.
    sdk::Rows query(void* connection, std::string_view sql, const std::vector<sdk::Value>& params);
    // The query API's transaction step on the connection whose native handle is connection.
    void transaction(void* connection, hosting::TransactionStep step);

    class Watchdog;
    struct Check;

private:
    struct Retired {
        QSqlDatabase db;
        void* handle;
    };
    struct Connection {
        std::string text;
        QSqlDatabase db;  // invalid until first opened
        void* handle = nullptr;  // db's native handle as it was lent, kept when db drops
        bool wanted = false;  // opened and not closed on purpose since: reopen when it drops
        bool lost = false;    // wanted, dropped, and being reconnected
        std::string error;
        std::vector<Retired> retired;  // dropped, kept while instances hold their handles
        std::shared_ptr<Check> check;  // the worker's open, while one runs or waits to be read
        std::thread checker;
        int failedChecks = 0;
        std::chrono::steady_clock::time_point nextCheck{};
        bool inTransaction = false;
        bool transactionLost = false;  // the connection dropped inside the open transaction
    };
    Connection& at(int index);
    const Connection& at(int index) const;
    // The connection index whose current or dropped native handle is handle; raises
    // sdk::DatabaseError for none.
    int indexOf(void* handle) const;
    // Connection index is open for statements; raises sdk::DatabaseError saying why not.
    void requireOpen(int index) const;
    // The statement or step the connection just failed with dropped it: keeps it for the
    // instances holding its handle and starts reconnecting.
    void markLost(int index, const std::string& why);
    // Starts due checks, reads finished ones and reopens where they succeeded.
    void reconnect();
    void startCheck(int index);
    void scheduleReconnect(int delayMs);
    // Frees dropped connections no live instance holds.
    void releaseUnheld();
    void rollBackAbandoned();
    // Runs work on connection index with the watchdog armed; a failure that dropped the
    // connection marks it lost and raises with the database's message.
    template <class Work>
    auto guarded(int index, Work&& work);
    // Runs one transaction step on connection index, guarded as a statement.
    void runStep(int index, hosting::TransactionStep step);

    std::array<Connection, kConnectionCount> m_connections;
    int m_generation = 0;  // numbers the Qt connection names of reopened connections
    std::map<void*, int> m_lent;  // native handle -> live instances it was lent to
    hosting::DatabaseFunctions m_functions;
    const DbSettings m_settings;
    std::unique_ptr<Watchdog> m_watchdog;
    // Queued reconnection work runs on it, on the main thread, and is dropped with it.
    std::unique_ptr<QObject> m_context;
};

}  // namespace kivra::data
