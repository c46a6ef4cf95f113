#pragma once
// What a DriverID means here: the Qt driver that serves it, the Debian package that ships
// that driver, how the keys of a connection string reach the driver, and how the driver
// tells a lost connection from a failed statement.

#include <functional>
#include <string>
#include <string_view>

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

namespace kivra::data {

// The value of key in a connection string: the text after the first "key=" (found without
// regard to case) up to the next ";". Empty when the key is absent; never raises.
std::string connectionValue(std::string_view connectionString, std::string_view key);
// The Qt driver for a DriverID ("SQLite" -> "QSQLITE", ...); empty when there is none.
QString qtDriverFor(std::string_view driverId);
// Why a DriverID cannot open on this machine, naming the package to install; empty when it
// can. available says whether a Qt driver is installed.
std::string driverProblem(std::string_view driverId, const std::function<bool(const QString&)>& available);

// What every connection gets, from config.json; the pool (TDM) is made with it.
struct DbSettings {
    // "db_statement_timeout": seconds a statement may take before it fails, and how long a
    // connection whose peer stopped answering may stay silent (0, for tests only, waits
    // without end).
    int statementTimeoutSec = 30;
    // Seconds an open may take before it gives up.
    int connectTimeoutSec = 5;
    // The program folder, with a trailing "/", where a relative SQLite file lives.
    std::string programDir;
};

// How one connection string is handed to its Qt driver.
struct DriverSettings {
    QString driver;
    QString databaseName;
    QString hostName;
    int port = -1;  // -1: the driver's default
    QString userName;
    QString password;
    QString options;  // QSqlDatabase::setConnectOptions, timeouts and keep-alive included
};
// The settings for a connection string whose DriverID has a Qt driver, under the pool's settings.
DriverSettings driverSettings(const std::string& connectionString, const DbSettings& db);

// Statements that give a fresh connection the statement timeout where the driver has no
// option for it (MariaDB's max_statement_time); a failure of one is no failure of the open.
QStringList sessionStatements(const QString& driver, int statementTimeoutSec);
// True when error, which a statement on db just gave, says the connection to the database is
// gone, not that the statement failed.
bool isConnectionLost(const QSqlDatabase& db, const QSqlError& error);

// A function of a client library the Qt driver already loaded (library names the library's
// file, "libpq.so.5"); null when that library is not loaded or lacks it. The server links no
// client library itself: a missing one costs only its driver.
void* loadedFunction(const char* library, const char* name);

// The database's own message of error (the driver's when the database gave none), with
// every occurrence of password blotted out.
std::string errorMessage(const QSqlError& error, const QString& password);

}  // namespace kivra::data
