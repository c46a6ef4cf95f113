#include "data/DbPool.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <QRandomGenerator>
#include <QSqlDriver>
#include <QVariant>

#include "pagegen/Globals.h"
#include "pagegen/Log.h"

namespace kivra::data {

namespace {

bool sameLetters(char a, char b)
{
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool sameText(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, sameLetters);
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

struct HostPort {
    std::string host;
    int port = -1;  // -1: the driver's default
};

// "host" or "host:port"; a "Port=" key, when given, wins over the port in Server.
HostPort hostPortOf(const std::string& connectionString)
{
    HostPort result;
    result.host = connectionValue(connectionString, "Server");
    const auto colon = result.host.rfind(':');
    if (colon != std::string::npos && colon + 1 < result.host.size() &&
        result.host.find(':') == colon &&
        std::all_of(result.host.begin() + static_cast<long>(colon) + 1, result.host.end(),
                    [](unsigned char c) { return std::isdigit(c); })) {
        result.port = std::stoi(result.host.substr(colon + 1));
        result.host.resize(colon);
    }
    const std::string port = connectionValue(connectionString, "Port");
    if (!port.empty() && std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
        result.port = std::stoi(port);
    return result;
}

// A relative SQLite file lives in the program folder, whatever the current directory is.
QString sqliteFile(const std::string& database)
{
    if (database.empty() || database == ":memory:" || database.starts_with("file:") ||
        std::filesystem::path(database).is_absolute())
        return qs(database);
    return qs(pagegen::gsMainDir + database);
}

void applyConnectionString(QSqlDatabase& db, const std::string& driver, const std::string& text)
{
    const std::string database = connectionValue(text, "Database");
    if (driver == "QSQLITE") {
        db.setDatabaseName(sqliteFile(database));
        return;
    }
    const HostPort server = hostPortOf(text);
    db.setUserName(qs(connectionValue(text, "User_Name")));
    db.setPassword(qs(connectionValue(text, "Password")));
    if (driver == "QODBC") {
        // ODBC names a data source; MSSQL reaches its server through the ODBC driver
        // "SQL Server" unless the string names another one.
        if (sameText(connectionValue(text, "DriverID"), "MSSQL")) {
            std::string odbcDriver = connectionValue(text, "ODBCDriver");
            if (odbcDriver.empty())
                odbcDriver = "SQL Server";
            std::string odbc = "DRIVER={" + odbcDriver + "};SERVER=" + server.host;
            if (server.port > 0)
                odbc += "," + std::to_string(server.port);
            db.setDatabaseName(qs(odbc + ";DATABASE=" + database + ";"));
        } else {
            db.setDatabaseName(qs(database));
        }
        return;
    }
    db.setHostName(qs(server.host));
    db.setPort(server.port);
    db.setDatabaseName(qs(database));
}

}  // namespace

std::string connectionValue(std::string_view connectionString, std::string_view key)
{
    std::string text(connectionString);
    text += ';';
    std::string pattern(key);
    pattern += '=';
    const auto found = std::search(text.begin(), text.end(), pattern.begin(), pattern.end(), sameLetters);
    if (found == text.end())
        return {};
    const auto start = found + static_cast<long>(pattern.size());
    return std::string(start, std::find(start, text.end(), ';'));
}

QString qtDriverFor(std::string_view driverId)
{
    static constexpr std::pair<std::string_view, const char*> kDrivers[] = {
        {"SQLite", "QSQLITE"}, {"PG", "QPSQL"}, {"MySQL", "QMYSQL"}, {"ODBC", "QODBC"}, {"MSSQL", "QODBC"},
    };
    for (const auto& [id, driver] : kDrivers)
        if (sameText(id, driverId))
            return QString::fromLatin1(driver);
    return {};
}

TDM::TDM()
{
    for (auto& connection : m_connections)
        connection.text = "DriverID=MSAcc";
}

TDM::~TDM()
{
    for (int i = 0; i < kConnectionCount; ++i) {
        close(i);
        at(i).db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName(i));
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
    try {
        // The DriverID may have changed since the last open, and a Qt connection keeps its
        // driver for life: make a fresh one each time.
        connection.db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName(index));
        const QString driver = qtDriverFor(connectionValue(connection.text, "DriverID"));
        if (driver.isEmpty() || !QSqlDatabase::isDriverAvailable(driver))
            return false;
        connection.db = QSqlDatabase::addDatabase(driver, connectionName(index));
        applyConnectionString(connection.db, driver.toStdString(), connection.text);
        return connection.db.open();
    } catch (...) {
        return false;
    }
}

void TDM::close(int index)
{
    Connection& connection = at(index);
    if (connection.db.isValid())
        connection.db.close();
}

bool TDM::isOpen(int index) const
{
    const Connection& connection = at(index);
    return connection.db.isValid() && connection.db.isOpen();
}

void* TDM::nativeHandle(int index) const
{
    if (!isOpen(index))
        return nullptr;
    const QVariant handle = at(index).db.driver()->handle();
    if (!handle.isValid() || !handle.metaType().flags().testFlag(QMetaType::IsPointer))
        return nullptr;
    return *static_cast<void* const*>(handle.constData());
}

void* TDM::randomNativeHandle() const
{
    return nativeHandle(static_cast<int>(QRandomGenerator::global()->bounded(kConnectionCount)));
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
        if (!open(i)) {
            allOpen = false;
            pagegen::AddMsg(" -> " + connectionName(i).toStdString() + " not opened");
        }
    }
    return allOpen;
}

}  // namespace kivra::data
