#pragma once
// The data module TDM: the five database connections "FDConnection0".."FDConnection4" that
// app instances draw from. FDConnection0 is the master; the other four take copies of its
// connection string. Connection strings are "Key=Value;" pairs (DriverID, Server, Database,
// User_Name, Password, Port); each connection is a Qt SQL database of the driver that the
// DriverID names (data/DbDrivers.h).
//
// A connection that opened stays wanted until it is closed on purpose: when it drops (a
// restarted database server) it is reopened before an instance borrows it or the query API
// runs on it. The dropped one is kept, not freed, while instances that hold its native
// handle may still live, so that handle never points at freed memory.
//
// While alive, the data module serves the SDK's query API (hosting/Database.h).

#include <array>
#include <string>
#include <vector>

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
    TDM();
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
    // The native handle of a connection picked at random, each with equal chances, after
    // reopening it when it dropped; null (with a log line) when it could not be reopened.
    void* borrow();
    // Frees the connections that dropped and were replaced. Only safe when no instance that
    // was lent their handles lives any more.
    void releaseRetired();

    // Start-up configuration from the stored "connectionstring": opens the master with the
    // start-up character set and, when it opened, the other four with its string. Returns the
    // database button's caption, kDbOn or kDbOff. A failing master leaves 1..4 untouched.
    std::string configureAtStart(const std::string& stored);
    // Gives FDConnection1..4 the master's current string and opens them; false when one of
    // them did not open (it then stays closed and its instances get an empty handle).
    bool openFollowers();

    // The query API's statement: runs sql on the connection whose native handle is connection.
    sdk::Rows query(void* connection, std::string_view sql, const std::vector<sdk::Value>& params);

private:
    struct Connection {
        std::string text;
        QSqlDatabase db;  // invalid until first opened
        bool wanted = false;  // opened and not closed on purpose since: reopen when it drops
        std::string error;
        std::vector<QSqlDatabase> retired;  // dropped, kept while instances may hold their handles
    };
    Connection& at(int index);
    const Connection& at(int index) const;
    // The connection index whose current or dropped native handle is handle; -1 for none.
    int indexOf(void* handle) const;
    // Reopens a wanted connection that dropped; false when it is not open afterwards.
    bool ensureAlive(int index);

    std::array<Connection, kConnectionCount> m_connections;
    int m_generation = 0;  // numbers the Qt connection names of reopened connections
    hosting::DatabaseFunctions m_functions;
};

}  // namespace kivra::data
