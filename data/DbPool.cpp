#include "data/DbPool.h"

#include <cstdio>

#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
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

}  // namespace

TDM::TDM()
{
    for (auto& connection : m_connections)
        connection.text = "DriverID=MSAcc";
    m_functions.context = this;
    m_functions.query = &queryThroughTable;
    hosting::setDatabaseFunctions(&m_functions);
}

TDM::~TDM()
{
    if (hosting::databaseFunctions() == &m_functions)
        hosting::setDatabaseFunctions(nullptr);
    releaseRetired();
    for (auto& connection : m_connections)
        closeAndRemove(connection.db);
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
        const std::string driverId = connectionValue(connection.text, "DriverID");
        connection.error = driverProblem(driverId, &QSqlDatabase::isDriverAvailable);
        if (!connection.error.empty()) {
            report(connectionName(index).toStdString() + " not opened: " + connection.error);
            return false;
        }
        const DriverSettings settings = driverSettings(connection.text);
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

bool TDM::ensureAlive(int index)
{
    Connection& connection = at(index);
    if (!connection.wanted)
        return isOpen(index);
    if (isOpen(index)) {
        const QString statement = aliveStatement(connection.db.driverName());
        if (statement.isEmpty())
            return true;
        QSqlQuery probe(connection.db);
        if (probe.exec(statement) || !isConnectionLost(connection.db, probe.lastError()))
            return true;
        report(connectionName(index).toStdString() + " lost: " +
               errorMessage(probe.lastError(), connection.db.password()) + "; reopening");
        // Instances may still hold the dropped connection's handle: keep it until they are gone.
        connection.retired.push_back(connection.db);
        connection.db = QSqlDatabase();
        ++m_generation;
    }
    if (!open(index))
        return false;
    report(connectionName(index).toStdString() + " reopened");
    return true;
}

void* TDM::borrow()
{
    const int index = static_cast<int>(QRandomGenerator::global()->bounded(kConnectionCount));
    ensureAlive(index);
    return nativeHandle(index);
}

void TDM::releaseRetired()
{
    for (auto& connection : m_connections) {
        for (auto& db : connection.retired)
            closeAndRemove(db);
        connection.retired.clear();
    }
}

int TDM::indexOf(void* handle) const
{
    for (int i = 0; i < kConnectionCount; ++i) {
        if (handleOf(at(i).db) == handle)
            return i;
        for (const auto& db : at(i).retired)
            if (handleOf(db) == handle)
                return i;
    }
    return -1;
}

sdk::Rows TDM::query(void* connection, std::string_view sql, const std::vector<sdk::Value>& params)
{
    const int index = connection ? indexOf(connection) : -1;
    if (index < 0)
        throw sdk::DatabaseError("not a database connection of this server");
    // An instance keeps its handle for life; after a drop its statements go to the
    // connection that replaced the dropped one.
    if (!ensureAlive(index)) {
        const std::string& reason = lastError(index);
        throw sdk::DatabaseError(connectionName(index).toStdString() +
                                 (reason.empty() ? " is closed" : " is not open: " + reason));
    }
    return runStatement(at(index).db, sql, params);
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
