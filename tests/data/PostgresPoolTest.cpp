#include "data/DbPool.h"

#include <libpq-fe.h>

#include <algorithm>

#include <QElapsedTimer>
#include <QThread>

#include "DatabaseServers.h"
#include "TestSupport.h"

namespace kivra::data::test {
namespace {

class PostgresPool : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        try {
            server = &sharedServer(Engine::Postgres);
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
    }

    DatabaseServer* server = nullptr;
};

std::string queryThrough(void* handle, const char* sql)
{
    PGresult* result = PQexec(static_cast<PGconn*>(handle), sql);
    std::string value = PQresultStatus(result) == PGRES_TUPLES_OK ? PQgetvalue(result, 0, 0) : "error";
    PQclear(result);
    return value;
}

TEST_F(PostgresPool, StartUpOpensAllFiveOrNone)
{
    const std::string port = std::to_string(server->port());
    const std::string account =
        std::string(";Database=kivra_test_db;User_Name=") + DatabaseServer::kUser + ";Password=";
    const struct {
        const char* name;
        std::string text;
        const char* caption;
    } cases[] = {
        {"port in Server", "DriverID=PG;Server=127.0.0.1:" + port + account + DatabaseServer::kPassword + ";",
         kDbOn},
        {"Port key, DriverID in lower case",
         "DriverID=pg;Server=127.0.0.1;Port=" + port + account + DatabaseServer::kPassword + ";", kDbOn},
        {"wrong password", "DriverID=PG;Server=127.0.0.1:" + port + account + "not-it;", kDbOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDM dm;
        ASSERT_EQ(dm.configureAtStart(c.text), c.caption);
        for (int i = 0; i < kConnectionCount; ++i) {
            void* handle = dm.nativeHandle(i);
            if (c.caption == kDbOff) {
                EXPECT_EQ(handle, nullptr) << i;
                continue;
            }
            ASSERT_NE(handle, nullptr) << i;
            EXPECT_EQ(PQstatus(static_cast<PGconn*>(handle)), CONNECTION_OK) << i;
            EXPECT_EQ(queryThrough(handle, "SELECT current_user || '@' || current_database()"),
                      std::string(DatabaseServer::kUser) + "@kivra_test_db");
        }
    }
}

TEST_F(PostgresPool, QueryErrorsMaskThePasswordAndKeepTheUserName)
{
    TDM dm;
    ASSERT_EQ(dm.configureAtStart(server->connectionString()), kDbOn);
    const sdk::Database db(dm.borrow());
    const std::string both = std::string(DatabaseServer::kPassword) + " " + DatabaseServer::kUser;
    std::string message = "no error";
    try {
        db.query("SELECT * FROM \"" + both + "\"");
    } catch (const sdk::DatabaseError& error) {
        message = error.what();
    }
    EXPECT_NE(message.find(std::string("\"*** ") + DatabaseServer::kUser + "\""), std::string::npos) << message;
    EXPECT_EQ(message.find(DatabaseServer::kPassword), std::string::npos) << message;
}

// Statement and connect timeouts of 2 s, so that a silent server is given up on quickly.
const DbSettings kShortTimeouts{.statementTimeoutSec = 2, .connectTimeoutSec = 2, .programDir = {}};

// A statement that fails, and how long it took to.
struct Failure {
    std::string message;
    qint64 ms;
};
Failure failureOf(void* handle, const char* sql)
{
    QElapsedTimer took;
    took.start();
    try {
        sdk::Database(handle).query(sql);
    } catch (const sdk::DatabaseError& error) {
        return {error.what(), took.elapsed()};
    }
    return {"no error", took.elapsed()};
}

// The longest of count lendings, each given back, as a new page of any app makes one.
qint64 slowestBorrowMs(TDM& dm, int count = 20)
{
    qint64 slowest = 0;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer took;
        took.start();
        void* handle = dm.borrow();
        dm.housekeeping();
        slowest = std::max(slowest, took.elapsed());
        dm.giveBack(handle);
    }
    return slowest;
}

// Lending a connection for a new page never waits on the database, whether its server is
// stopped or paused (the kernel accepts and acknowledges, nothing answers); a statement on a
// dropped or silent connection fails within the statement timeout, and the pool reconnects
// on its own once the server is back.
TEST_F(PostgresPool, AStoppedOrPausedServerNeverStallsLending)
{
    LogCapture log;
    {
        TDM dm(kShortTimeouts);
        ASSERT_EQ(dm.configureAtStart(server->connectionString()), kDbOn);
        void* lent = dm.borrow();
        int index = 0;
        while (dm.nativeHandle(index) != lent)
            ++index;
        const std::string name = TDM::connectionName(index).toStdString();
        sdk::Database(lent).query("CREATE TABLE IF NOT EXISTS kept (x INTEGER)");
        EXPECT_LT(slowestBorrowMs(dm), 50);

        // Stopped: the statement fails at once with the database's message; lending goes on.
        server->stop();
        const Failure stopped = failureOf(lent, "SELECT count(*) FROM kept");
        EXPECT_NE(stopped.message.find(name + ": "), std::string::npos) << stopped.message;
        EXPECT_LT(stopped.ms, 2000) << stopped.message;
        EXPECT_TRUE(dm.reconnecting(index));
        EXPECT_LT(slowestBorrowMs(dm), 50);
        // Until it is back, statements through the dropped connection fail at once.
        const Failure meanwhile = failureOf(lent, "SELECT 1");
        EXPECT_NE(meanwhile.message.find(name + " dropped and is reconnecting"), std::string::npos)
            << meanwhile.message;
        EXPECT_LT(meanwhile.ms, 50);

        server->start();
        ASSERT_TRUE(waitUntilReconnected(dm));
        // The instance keeps its handle; its statements go to the replacement connection.
        EXPECT_EQ(sdk::Database(lent).query("SELECT count(*) FROM kept")[0][0].toInt(), 0);

        // Paused: the statement waits for the timeout, then fails; lending never waits, also
        // while the worker's reconnection hangs in the server's handshake.
        server->pause(true);
        const Failure paused = failureOf(lent, "SELECT count(*) FROM kept");
        EXPECT_NE(paused.message.find("no answer within 2 s"), std::string::npos) << paused.message;
        EXPECT_GE(paused.ms, 2000);
        EXPECT_LT(paused.ms, 4500);
        EXPECT_LT(slowestBorrowMs(dm), 50);
        QThread::msleep(500);
        EXPECT_LT(slowestBorrowMs(dm), 50);
        server->pause(false);
        ASSERT_TRUE(waitUntilReconnected(dm));
        EXPECT_EQ(sdk::Database(lent).query("SELECT count(*) FROM kept")[0][0].toInt(), 0);
    }
}

TEST_F(PostgresPool, ADroppedConnectionIsFreedOnceNoInstanceHoldsIt)
{
    TDM dm;
    ASSERT_EQ(dm.configureAtStart(server->connectionString()), kDbOn);
    std::vector<void*> lent;
    for (int i = 0; i < 20; ++i)
        lent.push_back(dm.borrow());
    void* dropped = lent.front();
    // The database ends the connection behind the pool's back.
    const int pid = static_cast<int>(PQbackendPID(static_cast<PGconn*>(dropped)));
    sdk::Database(dm.nativeHandle(dropped == dm.nativeHandle(0) ? 1 : 0)).query("SELECT pg_terminate_backend(?)", {pid});
    EXPECT_THROW(sdk::Database(dropped).query("SELECT 1"), sdk::DatabaseError);
    ASSERT_TRUE(waitUntilReconnected(dm));

    // Held by live instances: kept, and their statements reach the replacement.
    dm.housekeeping();
    EXPECT_EQ(sdk::Database(dropped).query("SELECT 7")[0][0].toInt(), 7);
    for (void* handle : lent)
        if (handle == dropped)
            dm.giveBack(handle);
    dm.housekeeping();
    EXPECT_THROW(sdk::Database(dropped).query("SELECT 1"), sdk::DatabaseError);
    for (void* handle : lent)
        if (handle != dropped)
            EXPECT_EQ(sdk::Database(handle).query("SELECT 1")[0][0].toInt(), 1);
}

// With every connection dropped, a new instance is still lent one: its statements fail with
// the reason while the database is away and reach the replacement once it is back, where a
// null handle would leave the page without a database for life.
TEST_F(PostgresPool, AnInstanceMadeWhileEveryConnectionIsDownReachesTheDatabaseOnceItIsBack)
{
    TDM dm;
    ASSERT_EQ(dm.configureAtStart(server->connectionString()), kDbOn);
    server->stop();
    for (int i = 0; i < kConnectionCount; ++i)
        EXPECT_THROW(sdk::Database(dm.nativeHandle(i)).query("SELECT 1"), sdk::DatabaseError) << i;
    // The worker's tries fail meanwhile; housekeeping keeps what is lent.
    dm.housekeeping();
    void* lent = dm.borrow();
    ASSERT_NE(lent, nullptr);
    const Failure meanwhile = failureOf(lent, "SELECT 1");
    EXPECT_NE(meanwhile.message.find("dropped and is reconnecting"), std::string::npos) << meanwhile.message;
    dm.housekeeping();

    server->start();
    ASSERT_TRUE(waitUntilReconnected(dm));
    dm.housekeeping();
    EXPECT_EQ(sdk::Database(lent).query("SELECT 7")[0][0].toInt(), 7);
    // Once it is given back, nothing keeps the dropped connections.
    dm.giveBack(lent);
    dm.housekeeping();
    EXPECT_THROW(sdk::Database(lent).query("SELECT 1"), sdk::DatabaseError);
}

// A transaction an event left open is rolled back on the housekeeping timer; with the
// database silent, that rollback fails within the statement timeout instead of holding the
// server's one thread until the database answers again.
TEST_F(PostgresPool, AnAbandonedTransactionOfASilentDatabaseIsGivenUpWithinTheTimeout)
{
    LogCapture log;
    TDM dm(kShortTimeouts);
    ASSERT_EQ(dm.configureAtStart(server->connectionString()), kDbOn);
    void* lent = dm.borrow();
    sdk::Database(lent).begin();
    server->pause(true);
    QElapsedTimer took;
    took.start();
    dm.housekeeping();
    const qint64 ms = took.elapsed();
    server->pause(false);
    EXPECT_LT(ms, 4500);
    for (const char* logged : {"a transaction was left open after its event; rolled back", "the rollback failed: "})
        EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(),
                                [&](const std::string& line) { return line.find(logged) != std::string::npos; }))
            << logged << "\n" << ::testing::PrintToString(log.lines);
    ASSERT_TRUE(waitUntilReconnected(dm));
    EXPECT_EQ(sdk::Database(lent).query("SELECT 1")[0][0].toInt(), 1);
}

}  // namespace
}  // namespace kivra::data::test
