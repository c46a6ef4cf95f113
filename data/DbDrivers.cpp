#include "data/DbDrivers.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <dlfcn.h>

#include <QRegularExpression>
#include <QSqlDriver>
#include <QStringList>
#include <QVariant>

#include <sql.h>
#include <sqlext.h>

#include "pagegen/TextCoding.h"

namespace kivra::data {

namespace {

using pagegen::asciiEqualNoCase;

bool allDigits(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c); });
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

struct Driver {
    std::string_view id;
    const char* qtDriver;
    const char* package;
};

// Every DriverID of the dialog that a driver Debian ships can serve.
constexpr Driver kDrivers[] = {
    {"SQLite", "QSQLITE", "libqt6sql6-sqlite"}, {"PG", "QPSQL", "libqt6sql6-psql"},
    {"MySQL", "QMYSQL", "libqt6sql6-mysql"},    {"FB", "QIBASE", "libqt6sql6-ibase"},
    {"IB", "QIBASE", "libqt6sql6-ibase"},       {"ODBC", "QODBC", "libqt6sql6-odbc"},
    {"MSSQL", "QODBC", "libqt6sql6-odbc"},
};

// MSSQL is reached through this ODBC driver (the tdsodbc package) unless the connection
// string names another with "ODBCDriver=".
constexpr const char* kMssqlOdbcDriver = "FreeTDS";

struct HostPort {
    std::string host;
    int port = -1;
};

// "host" or "host:port"; a "Port=" key, when given, wins over the port in Server.
HostPort hostPortOf(const std::string& connectionString)
{
    HostPort result;
    result.host = connectionValue(connectionString, "Server");
    const auto colon = result.host.rfind(':');
    if (colon != std::string::npos && result.host.find(':') == colon &&
        allDigits(std::string_view(result.host).substr(colon + 1))) {
        result.port = std::stoi(result.host.substr(colon + 1));
        result.host.resize(colon);
    }
    const std::string port = connectionValue(connectionString, "Port");
    if (allDigits(port) && port.size() <= 5)
        result.port = std::stoi(port);
    return result;
}

// A relative SQLite file lives in the program folder, whatever the current directory is.
QString sqliteFile(const std::string& database, const std::string& programDir)
{
    if (database.empty() || database == ":memory:" || database.starts_with("file:") ||
        std::filesystem::path(database).is_absolute())
        return qs(database);
    return qs(programDir + database);
}

// The ODBC connection text for MSSQL: the driver, server, port and database.
QString mssqlOdbcText(const std::string& connectionString, const HostPort& server)
{
    std::string driver = connectionValue(connectionString, "ODBCDriver");
    if (driver.empty())
        driver = kMssqlOdbcDriver;
    std::string text = "DRIVER={" + driver + "};SERVER=" + server.host + ";";
    if (server.port > 0)
        text += "PORT=" + std::to_string(server.port) + ";";
    text += "DATABASE=" + connectionValue(connectionString, "Database") + ";ClientCharset=UTF-8;";
    return qs(text);
}

// An ODBC data source named by Database; Server and Port, when given, override its own.
QString odbcText(const std::string& connectionString, const HostPort& server)
{
    const std::string dsn = connectionValue(connectionString, "Database");
    if (server.host.empty() && server.port < 0)
        return qs(dsn);
    std::string text = "DSN=" + dsn + ";";
    if (!server.host.empty())
        text += "SERVER=" + server.host + ";";
    if (server.port > 0)
        text += "PORT=" + std::to_string(server.port) + ";";
    return qs(text);
}

// Keep-alive probes: the first after this many idle seconds, then one every interval, and
// the connection is dead after count unanswered ones.
constexpr int kKeepAliveIdleSec = 10;
constexpr int kKeepAliveIntervalSec = 5;
constexpr int kKeepAliveCount = 3;

QString postgresOptions(const DbSettings& limits)
{
    QStringList options = {"connect_timeout=" + QString::number(limits.connectTimeoutSec), "keepalives=1",
                           "keepalives_idle=" + QString::number(kKeepAliveIdleSec),
                           "keepalives_interval=" + QString::number(kKeepAliveIntervalSec),
                           "keepalives_count=" + QString::number(kKeepAliveCount)};
    if (limits.statementTimeoutSec > 0) {
        const QString ms = QString::number(limits.statementTimeoutSec * 1000);
        // Data sent and not acknowledged for this long ends the connection; the server ends a
        // statement that runs longer.
        options << "tcp_user_timeout=" + ms << "options='-c statement_timeout=" + ms + "'";
    }
    return options.join(';');
}

QString mysqlOptions(const DbSettings& limits)
{
    QStringList options = {"MYSQL_OPT_CONNECT_TIMEOUT=" + QString::number(limits.connectTimeoutSec)};
    if (limits.statementTimeoutSec > 0) {
        // The client's own limits: a silent server fails the statement after them.
        const QString seconds = QString::number(limits.statementTimeoutSec);
        options << "MYSQL_OPT_READ_TIMEOUT=" + seconds << "MYSQL_OPT_WRITE_TIMEOUT=" + seconds;
    }
    return options.join(';');
}

}  // namespace

std::string connectionValue(std::string_view connectionString, std::string_view key)
{
    const std::string pattern = pagegen::asciiLower(key) + "=";
    const auto found = pagegen::asciiLower(connectionString).find(pattern);
    if (found == std::string::npos)
        return {};
    const std::string_view value = connectionString.substr(found + pattern.size());
    return std::string(value.substr(0, value.find(';')));
}

QString qtDriverFor(std::string_view driverId)
{
    for (const auto& driver : kDrivers)
        if (asciiEqualNoCase(driver.id, driverId))
            return QString::fromLatin1(driver.qtDriver);
    return {};
}

std::string driverProblem(std::string_view driverId, const std::function<bool(const QString&)>& available)
{
    for (const auto& driver : kDrivers) {
        if (!asciiEqualNoCase(driver.id, driverId))
            continue;
        if (available(QString::fromLatin1(driver.qtDriver)))
            return {};
        return "DriverID " + std::string(driverId) + " needs the Qt driver " + driver.qtDriver +
               ": install the package " + driver.package;
    }
    std::string known;
    for (const auto& driver : kDrivers)
        known += (known.empty() ? "" : ", ") + std::string(driver.id);
    return "DriverID " + std::string(driverId) + " has no driver in this server (it serves " + known + ")";
}

DriverSettings driverSettings(const std::string& connectionString, const DbSettings& db)
{
    DriverSettings settings;
    const std::string driverId = connectionValue(connectionString, "DriverID");
    settings.driver = qtDriverFor(driverId);
    if (settings.driver == QLatin1String("QSQLITE")) {
        settings.databaseName = sqliteFile(connectionValue(connectionString, "Database"), db.programDir);
        // A file another connection holds locked is waited for this long, not without end.
        if (db.statementTimeoutSec > 0)
            settings.options = "QSQLITE_BUSY_TIMEOUT=" + QString::number(db.statementTimeoutSec * 1000);
        return settings;
    }
    const HostPort server = hostPortOf(connectionString);
    settings.userName = qs(connectionValue(connectionString, "User_Name"));
    settings.password = qs(connectionValue(connectionString, "Password"));
    const QString timeout = QString::number(db.connectTimeoutSec);
    if (settings.driver == QLatin1String("QODBC")) {
        settings.databaseName =
            asciiEqualNoCase(driverId, "MSSQL") ? mssqlOdbcText(connectionString, server) : odbcText(connectionString, server);
        // The statement timeout is set on each statement (data/DbQuery.cpp); a request on
        // the connection itself (a commit) waits no longer than the statement timeout.
        settings.options = "SQL_ATTR_LOGIN_TIMEOUT=" + timeout;
        if (db.statementTimeoutSec > 0)
            settings.options += ";SQL_ATTR_CONNECTION_TIMEOUT=" + QString::number(db.statementTimeoutSec);
        return settings;
    }
    settings.hostName = qs(server.host);
    settings.port = server.port;
    settings.databaseName = qs(connectionValue(connectionString, "Database"));
    if (settings.driver == QLatin1String("QPSQL"))
        settings.options = postgresOptions(db);
    else if (settings.driver == QLatin1String("QMYSQL"))
        settings.options = mysqlOptions(db);
    else if (settings.driver == QLatin1String("QIBASE"))
        settings.options = QStringLiteral("ISC_DPB_LC_CTYPE=UTF8");
    return settings;
}

QStringList sessionStatements(const QString& driver, int statementTimeoutSec)
{
    if (driver == QLatin1String("QMYSQL") && statementTimeoutSec > 0)
        return {"SET SESSION max_statement_time = " + QString::number(statementTimeoutSec)};
    return {};
}

bool isConnectionLost(const QSqlDatabase& db, const QSqlError& error)
{
    const QString driver = db.driverName();
    const QString code = error.nativeErrorCode();
    if (driver == QLatin1String("QPSQL")) {
        // libpq gives no SQLSTATE for a connection that broke under it.
        return code.isEmpty() || code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P0"));
    }
    if (driver == QLatin1String("QMYSQL")) {
        static const QStringList kLost = {"2002", "2003", "2006", "2013", "2055", "1927", "4031"};
        return kLost.contains(code);
    }
    if (driver == QLatin1String("QODBC")) {
        // SQLSTATE class 08 is a connection failure whatever the driver.
        if (code.startsWith(QLatin1String("08")) || error.text().contains(QLatin1String("connection lost"), Qt::CaseInsensitive))
            return true;
        // Error numbers are each ODBC driver's own; the driver manager asks the driver itself.
        const QVariant handle = db.driver()->handle();
        SQLHDBC connection = handle.isValid() ? *static_cast<const SQLHDBC*>(handle.constData()) : nullptr;
        SQLUINTEGER dead = SQL_CD_TRUE;
        if (connection && SQL_SUCCEEDED(SQLGetConnectAttr(connection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
            return dead == SQL_CD_TRUE;
        return true;
    }
    if (driver == QLatin1String("QIBASE")) {
        // Firebird reports network and shutdown failures under SQLCODE -902.
        return code == QLatin1String("-902");
    }
    return false;
}

void* loadedFunction(const char* library, const char* name)
{
    if (void* function = ::dlsym(RTLD_DEFAULT, name))
        return function;
    void* loaded = ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (!loaded)
        return nullptr;
    void* function = ::dlsym(loaded, name);
    // NOLOAD took a reference of its own; the driver keeps the library loaded.
    ::dlclose(loaded);
    return function;
}

std::string errorMessage(const QSqlError& error, const QString& password)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("unknown database error");
    // Only whole occurrences: a short password would otherwise blot letters of ordinary words.
    if (!password.isEmpty())
        text.replace(QRegularExpression("(?<![[:alnum:]])" + QRegularExpression::escape(password) + "(?![[:alnum:]])"),
                     QStringLiteral("***"));
    return text.toStdString();
}

}  // namespace kivra::data
