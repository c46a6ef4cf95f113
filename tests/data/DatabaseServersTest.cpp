// The pool and the SDK's query API against real database servers that the tests start on
// loopback: MariaDB, Firebird, and PostgreSQL reached through ODBC.
#include <algorithm>

#include "DatabaseServers.h"
#include "TestSupport.h"
#include "data/DbPool.h"
#include "hosting/Database.h"

namespace kivra::data::test {
namespace {

using sdk::Database;
using sdk::DatabaseError;

// One parameter of the suite: which shared server to use, whether to reach it through the ODBC
// string, and the engine's own texts the tests compare with.
struct Target {
    const char* name;
    Engine engine;
    bool throughOdbc;
    // A fragment of the database's own message for a statement naming a missing column.
    const char* unknownColumnMessage;
    // The column type of a date with a time of day.
    const char* stampType;
};

// gtest calls this to print a parameter in its messages, showing the name instead of the struct's
// bytes.
void PrintTo(const Target& target, std::ostream* out)
{
    *out << target.name;
}

// The names also name the instantiated tests, so they hold only letters and digits.
const Target kTargets[] = {
    {.name = "MariaDB", .engine = Engine::MariaDb, .throughOdbc = false, .unknownColumnMessage = "Unknown column",
     .stampType = "DATETIME"},
    {.name = "Firebird", .engine = Engine::Firebird, .throughOdbc = false, .unknownColumnMessage = "Column unknown",
     .stampType = "TIMESTAMP"},
    {.name = "PostgreSQLThroughOdbc", .engine = Engine::Postgres, .throughOdbc = true,
     .unknownColumnMessage = "does not exist", .stampType = "TIMESTAMP"},
};

bool hasLine(const std::vector<std::string>& lines, const std::string& part)
{
    // The part may match anywhere in a line, so the tests need not know the prefixes the log adds.
    return std::ranges::any_of(lines, [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

class DatabaseServers : public ProgramFolderTest, public ::testing::WithParamInterface<Target> {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        try {
            // The first test of each engine starts its server, and later tests share it along with
            // its tables. FAIL inside the catch returns from SetUp with a fatal failure, and gtest
            // then skips the test body.
            server = &sharedServer(GetParam().engine);
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
        // For PostgreSQL the ODBC form replaces the native string, so that target runs through the
        // ODBC driver.
        connectionString = GetParam().throughOdbc ? postgresOdbcString(*server) : server->connectionString();
    }

    // The demo's table, made afresh through the query API.
    static void makeItems(const Database& db)
    {
        try {
            // On a fresh server the table does not exist yet, so the drop fails, and that error is
            // ignored.
            db.query("DROP TABLE items");
        } catch (const DatabaseError&) {
        }
        db.query("CREATE TABLE items (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(100), price DOUBLE PRECISION)");
    }

    DatabaseServer* server = nullptr;
    std::string connectionString;
};

TEST_P(DatabaseServers, DemoQueryWithBoundValues)
{
    TDM dm{dbSettings()};
    ASSERT_EQ(dm.configureAtStart(connectionString), kDbOn) << dm.lastError(0);
    const Database db(dm.borrow());
    ASSERT_TRUE(db.connected());
    makeItems(db);

    // Values holding quotes and statement text stay values.
    const struct {
        int id;
        sdk::Value name;
    } rows[] = {
        {.id = 42, .name = "O'Brien's \"spare\" key"},
        {.id = 7, .name = "x'); DROP TABLE items; --"},
        {.id = 8, .name = nullptr},
        {.id = 9, .name = "Grüße, 東京"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(db.query("INSERT INTO items (id, name, price) VALUES (?, ?, ?)", {row.id, row.name, 2.5}).rowsAffected(),
                  1);

    const sdk::Rows named = db.query("select name from items where id = ?", {42});
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0]["name"].str(), "O'Brien's \"spare\" key");
    // Lookup by column name ignores case and returns the same value as lookup by position.
    EXPECT_EQ(named[0]["NAME"], named[0][0]);

    for (const auto& row : rows) {
        // The NULL name is skipped because "name = ?" bound to NULL matches no row; id 8 is
        // checked on its own below.
        if (row.name.isNull())
            continue;
        SCOPED_TRACE(row.name.str());
        const sdk::Rows found = db.query("select id, price from items where name = ?", {row.name});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]["id"].toInt(), row.id);
        EXPECT_EQ(found[0]["price"].toDouble(), 2.5);
    }
    EXPECT_TRUE(db.query("select name from items where id = ?", {8})[0][0].isNull());

    std::vector<std::int64_t> ids;
    // Ids above 7 are 8, 9 and 42, returned in id order. A count of 4 also shows that the bound
    // text shaped like a DROP stayed a plain value.
    for (const auto& row : db.query("select id from items where id > ? order by id", {7}))
        ids.push_back(row["id"].toInt());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{8, 9, 42}));
    EXPECT_EQ(db.query("select count(*) from items")[0][0].toInt(), 4);
}

TEST_P(DatabaseServers, FailedStatementCarriesTheDatabaseMessage)
{
    TDM dm{dbSettings()};
    ASSERT_EQ(dm.configureAtStart(connectionString), kDbOn) << dm.lastError(0);
    // The pool connection at index 3 is used directly, so both statements below run on the same
    // connection.
    const Database db(dm.nativeHandle(3));
    makeItems(db);
    try {
        db.query("select no_such_column from items where id = ?", {1});
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().unknownColumnMessage), std::string::npos) << error.what();
    }
    // The connection goes on serving after a failed statement.
    EXPECT_TRUE(db.query("select id from items where id = ?", {1}).empty());
}

TEST_P(DatabaseServers, WrongPasswordKeepsTheDatabaseOffAndIsNeverLogged)
{
    LogCapture log;
    std::string wrong = connectionString;
    const std::string password = std::string("Password=") + DatabaseServer::kPassword;
    // find relies on the exact "Password=" plus kPassword text that accountPart writes; only that
    // value is swapped.
    wrong.replace(wrong.find(password), password.size(), "Password=Wrong-Secret-91");
    TDM dm{dbSettings()};
    EXPECT_EQ(dm.configureAtStart(wrong), kDbOff);
    // With the database off, the pool offers no handle at index 0.
    EXPECT_EQ(dm.nativeHandle(0), nullptr);
    EXPECT_FALSE(dm.lastError(0).empty());
    // The failure is logged under the first connection's name, and no captured line may contain
    // the wrong password.
    EXPECT_TRUE(hasLine(log.lines, "FDConnection0 not opened: "));
    for (const auto& line : log.lines)
        EXPECT_EQ(line.find("Wrong-Secret-91"), std::string::npos) << line;
}

TEST_P(DatabaseServers, DatesTransactionsAndNulls)
{
    TDM dm{dbSettings()};
    ASSERT_EQ(dm.configureAtStart(connectionString), kDbOn) << dm.lastError(0);
    const Database db(dm.borrow());
    try {
        db.query("DROP TABLE events");
    } catch (const DatabaseError&) {
    }
    // The stamp column type comes from the target: DATETIME for MariaDB, TIMESTAMP for the others.
    db.query(std::string("CREATE TABLE events (id INTEGER NOT NULL PRIMARY KEY, eday DATE, estamp ") + GetParam().stampType +
             ", estart TIME, enote VARCHAR(20))");
    const sdk::DateTime day{hosting::EncodeDate(2026, 12, 14)};
    // The stamp is the day's value plus 0.75 and the time is 0.25 alone, so the three date columns
    // hold distinct values.
    const sdk::DateTime at{day.value + 0.75};
    const sdk::DateTime starts{0.25};
    db.transaction([&] {
        db.query("INSERT INTO events (id, eday, estamp, estart, enote) VALUES (?, ?, ?, ?, ?)", {1, day, at, starts, ""});
        db.query("INSERT INTO events (id, eday, estamp, estart, enote) VALUES (?, ?, ?, ?, ?)",
                 {2, nullptr, nullptr, nullptr, nullptr});
    });
    // Id 3 is inserted, then id 1 collides with the primary key; the throw rolls back the whole
    // transaction, so id 3 is gone and the count stays at 2.
    EXPECT_THROW(db.transaction([&] {
        db.query("INSERT INTO events (id) VALUES (?)", {3});
        db.query("INSERT INTO events (id) VALUES (?)", {1});
    }), DatabaseError);
    EXPECT_EQ(db.query("select count(*) from events")[0][0].toInt(), 2);

    const auto rows = db.query("select eday, estamp, estart, enote from events order by id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["eday"], sdk::Value(day)) << rows[0]["eday"].str();
    EXPECT_EQ(rows[0]["estamp"], sdk::Value(at)) << rows[0]["estamp"].str();
    EXPECT_EQ(rows[0]["estart"], sdk::Value(starts)) << rows[0]["estart"].str();
    // An empty string comes back as an empty string, not as NULL.
    EXPECT_EQ(rows[0]["enote"], sdk::Value(""));
    for (const char* column : {"eday", "estamp", "estart", "enote"})
        EXPECT_TRUE(rows[1][column].isNull()) << column;
}

TEST_P(DatabaseServers, RestartOfTheDatabaseServerIsSurvived)
{
    TDM dm{dbSettings()};
    ASSERT_EQ(dm.configureAtStart(connectionString), kDbOn) << dm.lastError(0);
    // This handle is kept through both outages below, to show that a connection lent before a
    // restart goes on working.
    void* lentBefore = dm.borrow();
    makeItems(Database(lentBefore));
    Database(lentBefore).query("INSERT INTO items (id, name) VALUES (?, ?)", {1, "kept"});
    // Each connection's first statement after a drop fails with the database's message (it is
    // never run twice); the pool then reconnects it on its own.
    // Some ODBC drivers learn of the drop only from the statement after the first that failed.
    const auto touchAll = [&] {
        // Each connection index gets two statements; with a count of 4, i runs 0..7 and visits 0,
        // 1, 2, 3 twice. Their expected errors are ignored.
        for (int i = 0; i < 2 * kConnectionCount; ++i) {
            try {
                Database(dm.nativeHandle(i % kConnectionCount)).query("select count(*) from items");
            } catch (const DatabaseError&) {
            }
        }
    };

    // Stop and start keep the data folder and the port, so the table and its row survive.
    server->stop();
    server->start();
    {
        LogCapture log;
        touchAll();
        ASSERT_TRUE(waitUntilReconnected(dm));
        // An instance created before the restart keeps its handle and goes on querying.
        EXPECT_EQ(Database(lentBefore).query("select name from items where id = ?", {1})[0][0].str(), "kept");
        // The pool logs " lost: " when it sees the drop and " reopened" after it reconnects.
        EXPECT_TRUE(hasLine(log.lines, " lost: ")) << ::testing::PrintToString(log.lines);
        EXPECT_TRUE(hasLine(log.lines, " reopened"));
        for (int i = 0; i < 10; ++i) {
            const Database db(dm.borrow());
            ASSERT_TRUE(db.connected());
            // Every borrowed connection sees the single row inserted before the restart.
            EXPECT_EQ(db.query("select count(*) from items")[0][0].toInt(), 1);
        }
    }

    server->stop();
    // This time the server stays down while the connections are touched and one is borrowed.
    touchAll();
    // With the server down statements fail at once; an instance made meanwhile is still lent
    // a connection, whose statements reach its replacement once the server is back.
    void* lentDuring = dm.borrow();
    ASSERT_NE(lentDuring, nullptr);
    EXPECT_THROW(Database(lentDuring).query("select 1 from items"), DatabaseError);
    EXPECT_THROW(Database(lentBefore).query("select 1 from items"), DatabaseError);
    server->start();
    // A longer limit of 60000 applies here; after it, both handles must reach the restored data.
    ASSERT_TRUE(waitUntilReconnected(dm, 60000));
    EXPECT_EQ(Database(lentBefore).query("select name from items where id = ?", {1})[0][0].str(), "kept");
    EXPECT_EQ(Database(lentDuring).query("select name from items where id = ?", {1})[0][0].str(), "kept");
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(dm.borrow(), nullptr);
}

// The generator names each test after Target::name, for example
// Drivers/DatabaseServers.DemoQueryWithBoundValues/MariaDB.
INSTANTIATE_TEST_SUITE_P(Drivers, DatabaseServers, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivra::data::test
