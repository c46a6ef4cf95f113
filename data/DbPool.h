#pragma once
// The data module TDM: the five database connections "FDConnection0".."FDConnection4" that
// app instances draw from. FDConnection0 is the master; the other four take copies of its
// connection string. Connection strings are "Key=Value;" pairs (DriverID, Server, Database,
// User_Name, Password, Port); each connection is a Qt SQL database of the driver that the
// DriverID names.

#include <array>
#include <string>
#include <string_view>

#include <QSqlDatabase>

namespace kivra::data {

inline constexpr int kConnectionCount = 5;
inline constexpr const char* kDbOn = "DB ON";
inline constexpr const char* kDbOff = "DB Off";
// Start-up adds this to the master's string. Qt's drivers take no such option (SQLite and
// PostgreSQL talk UTF-8 here), so it stays in the text and maps to nothing.
inline constexpr const char* kStartCharacterSet = "CharacterSet=gb2312";

// The value of key in a connection string: the text after the first "key=" (found without
// regard to case) up to the next ";". Empty when the key is absent; never raises.
std::string connectionValue(std::string_view connectionString, std::string_view key);
// The Qt driver for a DriverID ("SQLite" -> "QSQLITE", ...); empty when there is none.
QString qtDriverFor(std::string_view driverId);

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
    bool open(int index);
    void close(int index);
    bool isOpen(int index) const;
    // The driver's native client handle (for SQLite a sqlite3*, for PostgreSQL a PGconn*);
    // null when the connection is closed.
    void* nativeHandle(int index) const;
    // The native handle of a connection picked at random, each with equal chances.
    void* randomNativeHandle() const;

    // Start-up configuration from the stored "connectionstring": opens the master with the
    // start-up character set and, when it opened, the other four with its string. Returns the
    // database button's caption, kDbOn or kDbOff. A failing master leaves 1..4 untouched.
    std::string configureAtStart(const std::string& stored);
    // Gives FDConnection1..4 the master's current string and opens them; false when one of
    // them did not open (it then stays closed and its instances get an empty handle).
    bool openFollowers();

private:
    struct Connection {
        std::string text;
        QSqlDatabase db;  // invalid until first opened
    };
    Connection& at(int index);
    const Connection& at(int index) const;

    std::array<Connection, kConnectionCount> m_connections;
};

}  // namespace kivra::data
