/*
 * Tests the TDM connection pool against SQLite files in the program folder, and the sdk query API
 * over handles it lends. configureAtStart opens the master (index 0) and the followers with one
 * string and reports kDbOn or kDbOff. nativeHandle and borrow give raw handles that sqliteQuery
 * drives directly, outside the API. sdk::Database wraps a borrowed handle: queries bind parameters
 * positionally and return Rows whose Values are read by column name or index. Failures throw
 * sdk::DatabaseError; transactions belong to one connection, do not nest, and housekeeping rolls
 * back one left open.
 */
#include "data/DbPool.h"

#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "TestSupport.h"

namespace kivra::data::test {
namespace {

// Runs sql through a native handle and gives the first column of the last row.
std::string sqliteQuery(void* handle, const std::string& sql)
{
    // Every string in these tests is a SQLite string, so the pool's handles are sqlite3 pointers.
    auto* db = static_cast<sqlite3*>(handle);
    std::string result;
    const char* rest = sql.c_str();
    while (*rest) {
        sqlite3_stmt* statement = nullptr;
        // prepare_v2 compiles one statement and moves rest to the text after it, so a
        // ";"-separated script runs one statement at a time; an error returns its text instead of
        // throwing.
        if (sqlite3_prepare_v2(db, rest, -1, &statement, &rest) != SQLITE_OK)
            return "error: " + std::string(sqlite3_errmsg(db));
        // A null statement comes from trailing whitespace or a comment, and leaves nothing more to
        // run.
        if (!statement)
            break;
        // Each row overwrites result, so the first column of the last row remains.
        while (sqlite3_step(statement) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    return result;
}

using DbPoolTest = ProgramFolderTest;

TEST_F(DbPoolTest, GoodSqliteStringOpensAllFiveInTheProgramFolder)
{
    TDM dm{dbSettings()};
    // sqliteString builds a SQLite connection string for a file in the program folder.
    EXPECT_EQ(dm.configureAtStart(sqliteString("kivra.db")), kDbOn);

    EXPECT_TRUE(std::filesystem::exists(path("kivra.db")));
    for (int i = 0; i < kConnectionCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(dm.isOpen(i));
        // Every stored string is the given one with kStartCharacterSet appended by
        // configureAtStart.
        EXPECT_EQ(dm.connectionString(i), sqliteString("kivra.db") + kStartCharacterSet);
    }
    // Every handle is its own connection to the same file: a row written through one is
    // read through another.
    sqliteQuery(dm.nativeHandle(0), "CREATE TABLE t(x TEXT); INSERT INTO t VALUES ('row one');");
    // A table created through handle 0 is read through handle 4, so both reach the same file.
    EXPECT_EQ(sqliteQuery(dm.nativeHandle(4), "SELECT x FROM t"), "row one");
    // The handle from borrow sees the same one row.
    EXPECT_EQ(sqliteQuery(dm.borrow(), "SELECT count(*) FROM t"), "1");
}

TEST_F(DbPoolTest, BadStringShowsDbOffAndLeavesTheFollowersAlone)
{
    const std::string closedPort = std::to_string(freeTcpPort());
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"unknown DriverID", "DriverID=MSAcc;Database=x.mdb;"},
        {"driver not a DriverID at all", "DriverID=;Database=x.db;"},
        {"unreachable PostgreSQL", "DriverID=PG;Server=127.0.0.1:" + closedPort + ";Database=d;User_Name=u;Password=p;"},
        {"SQLite file in a missing folder", sqliteString("no/such/folder/x.db")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDM dm{dbSettings()};
        // Each case starts from a pool opened on a good file, so the followers have a connection
        // to keep.
        ASSERT_EQ(dm.configureAtStart(sqliteString("good.db")), kDbOn);
        const std::string before = dm.connectionString(1);

        // Every bad string, the empty one included, reports kDbOff.
        EXPECT_EQ(dm.configureAtStart(c.text), kDbOff);
        // Only a non-empty string is required to leave the master without a handle.
        if (!c.text.empty()) {
            EXPECT_EQ(dm.nativeHandle(0), nullptr);
        }
        // The followers keep their open connection and their old string after the failed
        // reconfiguration.
        for (int i = 1; i < kConnectionCount; ++i) {
            EXPECT_TRUE(dm.isOpen(i)) << i;
            EXPECT_EQ(dm.connectionString(i), before) << i;
        }
    }
}

TEST_F(DbPoolTest, ClosedConnectionsGiveAnEmptyHandle)
{
    TDM dm{dbSettings()};
    for (int i = 0; i < kConnectionCount; ++i)
        EXPECT_EQ(dm.nativeHandle(i), nullptr) << "never opened " << i;
    // borrow also gives null when no connection is open.
    EXPECT_EQ(dm.borrow(), nullptr);

    ASSERT_EQ(dm.configureAtStart(sqliteString("kivra.db")), kDbOn);
    // Closing index 2 empties only that handle; index 3 keeps its own.
    dm.close(2);
    EXPECT_EQ(dm.nativeHandle(2), nullptr);
    EXPECT_NE(dm.nativeHandle(3), nullptr);
}

TEST_F(DbPoolTest, ReopeningWithAnotherDriverReplacesTheConnection)
{
    TDM dm{dbSettings()};
    dm.setConnectionString(0, sqliteString("a.db"));
    ASSERT_TRUE(dm.open(0));
    // A failed open on another driver comes between the two SQLite files.
    dm.setConnectionString(0, "DriverID=PG;Server=127.0.0.1:" + std::to_string(freeTcpPort()) + ";Database=d;");
    EXPECT_FALSE(dm.open(0));
    dm.setConnectionString(0, sqliteString("b.db"));
    ASSERT_TRUE(dm.open(0));
    EXPECT_EQ(sqliteQuery(dm.nativeHandle(0), "SELECT file FROM pragma_database_list WHERE name = 'main'"),
              path("b.db"));
}

TEST_F(DbPoolTest, QueryApiReadsEveryKindOfValueByNameOrIndex)
{
    TDM dm{dbSettings()};
    ASSERT_EQ(dm.configureAtStart(sqliteString("kivra.db")), kDbOn);
    const sdk::Database db(dm.borrow());
    db.query("CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, price REAL, note BLOB)");
    // Parameters bind in order and nullptr binds NULL; "a'b" is bound, so its quote needs no
    // escaping.
    EXPECT_EQ(db.query("INSERT INTO items VALUES (?, ?, ?, ?)", {1, "a'b", 2.5, nullptr}).rowsAffected(), 1);
    // One statement inserting two rows reports 2 affected rows.
    EXPECT_EQ(db.query("INSERT INTO items(id, name) VALUES (?, ?), (?, ?)", {2, "", 3, "x"}).rowsAffected(), 2);

    const sdk::Rows rows = db.query("SELECT id, name AS Label, price, note FROM items WHERE id = ?", {1});
    // Column names keep their SQL aliases, such as Label.
    EXPECT_EQ(rows.columns(), (std::vector<std::string>{"id", "Label", "price", "note"}));
    ASSERT_EQ(rows.size(), 1u);
    const auto row = rows[0];
    const struct {
        const char* column;
        std::size_t index;
        sdk::Value::Kind kind;
        std::string text;
    } cases[] = {
        {.column = "ID", .index = 0, .kind = sdk::Value::Kind::Integer, .text = "1"},
        {.column = "label", .index = 1, .kind = sdk::Value::Kind::Text, .text = "a'b"},
        {.column = "price", .index = 2, .kind = sdk::Value::Kind::Real, .text = "2.5"},
        {.column = "note", .index = 3, .kind = sdk::Value::Kind::Null, .text = ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        // Looking up "ID" or "label" finds id and Label, so name lookup ignores case and gives the
        // same Value as the index.
        EXPECT_EQ(row[c.column], row[c.index]);
        EXPECT_EQ(row[c.column].kind(), c.kind);
        // The REAL 2.5 reads as "2.5", and a NULL reads as empty text.
        EXPECT_EQ(row[c.column].str(), c.text);
    }
    // A row stays valid after the rows it came from are gone.
    const auto kept = db.query("SELECT name FROM items WHERE id = ?", {3})[0];
    EXPECT_EQ(kept["name"].str(), "x");
    // "" binds as empty text rather than NULL, so it matches only row 2.
    EXPECT_EQ(db.query("SELECT count(*) FROM items WHERE name = ?", {""})[0][0].toInt(), 1);

    // Text is bound as UTF-8: the database sees three characters, equal to the same literal.
    const std::string text = "é中😀";
    db.query("INSERT INTO items(id, name) VALUES (?, ?)", {4, text});
    const auto stored = db.query("SELECT name, length(name), name = 'é中😀' FROM items WHERE id = ?", {4})[0];
    EXPECT_EQ(stored[0].str(), text);
    EXPECT_EQ(stored[1].toInt(), 3);
    EXPECT_EQ(stored[2].toInt(), 1);
    // A bound parameter with the same text finds row 4.
    EXPECT_EQ(db.query("SELECT id FROM items WHERE name = ?", {text})[0][0].toInt(), 4);
}

TEST_F(DbPoolTest, QueryApiFailuresRaiseWithTheReason)
{
    // Only sdk::DatabaseError is caught, so any other exception escapes and fails the test.
    const auto messageOf = [](const std::function<void()>& action) -> std::string {
        try {
            action();
        } catch (const sdk::DatabaseError& error) {
            return error.what();
        }
        return "no error";
    };
    {
        TDM dm{dbSettings()};
        ASSERT_EQ(dm.configureAtStart(sqliteString("kivra.db")), kDbOn);
        const sdk::Database db(dm.borrow());
        db.query("CREATE TABLE t(x INTEGER NOT NULL)");
        // The address of a local is a pointer the pool never lent.
        int local = 0;
        const struct {
            const char* name;
            std::function<void()> action;
            const char* message;
        } cases[] = {
            {"syntax", [&] { db.query("SELEC x FROM t"); }, "syntax error"},
            {"constraint", [&] { db.query("INSERT INTO t VALUES (?)", {nullptr}); }, "NOT NULL constraint failed"},
            {"missing column name", [&] { db.query("SELECT 1 AS a")[0]["b"]; }, "no column named \"b\""},
            {"column index", [&] { db.query("SELECT 1 AS a")[0][1]; }, "no column 1"},
            {"row index", [&] { db.query("SELECT x FROM t")[0]; }, "no row 0"},
            {"text is no number", [&] { db.query("SELECT 'a1'")[0][0].toInt(); }, "not a number: \"a1\""},
            {"null is no number", [&] { db.query("SELECT NULL")[0][0].toDouble(); }, "null is not a number"},
            {"no connection lent", [&] { sdk::Database().query("SELECT 1"); }, "no database connection"},
            {"not a handle of the pool", [&] { sdk::Database(&local).query("SELECT 1"); },
             "not a database connection of this server"},
        };
        for (const auto& c : cases)
            EXPECT_NE(messageOf(c.action).find(c.message), std::string::npos) << c.name << ": " << messageOf(c.action);
    }
    // Without a data module nothing serves the query API.
    EXPECT_EQ(messageOf([] { sdk::Database(reinterpret_cast<void*>(1)).query("SELECT 1"); }),
              "no database service in this process");
}

// The cases run in order on row 40, which starts at 10: two committed takes leave 8, and the three
// rolled-back cases keep 8. The committed guard gives 7, and every later case leaves 7.
TEST_F(DbPoolTest, TransactionsCommitRollBackOnAThrowAndDoNotNest)
{
    TDM dm{dbSettings()};
    ASSERT_EQ(dm.configureAtStart(sqliteString("kivra.db")), kDbOn);
    const sdk::Database db(dm.borrow());
    db.query("CREATE TABLE stock (id INTEGER PRIMARY KEY, count INTEGER)");
    db.query("INSERT INTO stock VALUES (?, ?)", {40, 10});
    const auto count = [&] { return db.query("SELECT count FROM stock WHERE id = ?", {40})[0][0].toInt(); };
    const auto take = [&] { db.query("UPDATE stock SET count = count - ? WHERE id = ?", {1, 40}); };
    // std::exception is caught here, so both the app's runtime_error and DatabaseError are seen.
    const auto messageOf = [](const std::function<void()>& action) -> std::string {
        try {
            action();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    };
    const struct {
        const char* name;
        std::function<void()> action;
        std::int64_t count;  // after the action
        const char* message;
    } cases[] = {
        {"work returns: committed", [&] { db.transaction([&] { take(); take(); }); }, 8, "no error"},
        {"work throws: rolled back, the exception goes on",
         [&] { db.transaction([&] { take(); throw std::runtime_error("refused by the app"); }); }, 8, "refused by the app"},
        {"a failing statement rolls back what came before",
         [&] { db.transaction([&] { take(); db.query("UPDATE stock SET nothing = 1"); }); }, 8, "nothing"},
        {"guard committed", [&] { sdk::Transaction guard(db); take(); guard.commit(); }, 7, "no error"},
        {"guard left without commit", [&] { sdk::Transaction guard(db); take(); }, 7, "no error"},
        {"begin, rollback", [&] { db.begin(); take(); db.rollback(); }, 7, "no error"},
        {"nested", [&] { db.transaction([&] { take(); db.transaction([&] { take(); }); }); }, 7,
         "a transaction is already open on this connection; transactions do not nest"},
        {"commit without begin", [&] { db.commit(); }, 7, "no transaction is open on this connection"},
        {"guard ended twice", [&] { sdk::Transaction guard(db); guard.rollback(); guard.commit(); }, 7,
         "the transaction has already ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The streamed messageOf runs the action again only when this expectation has already
        // failed.
        EXPECT_NE(messageOf(c.action).find(c.message), std::string::npos) << messageOf(c.action);
        EXPECT_EQ(count(), c.count);
    }

    // A transaction left open after its event is rolled back when the server next looks.
    LogCapture log;
    // The transaction is begun and one take applied but never ended, which leaves 6 pending.
    db.begin();
    take();
    // housekeeping rolls back the open transaction, so the count is back to 7 and a log line says
    // why.
    dm.housekeeping();
    EXPECT_EQ(count(), 7);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.back().find("a transaction was left open after its event; rolled back"), std::string::npos);
    // After that rollback the connection accepts a new transaction, which commits 6.
    EXPECT_NO_THROW(db.transaction([&] { take(); }));
    EXPECT_EQ(count(), 6);
}

// The example of the README's query API section, as written there.
TEST_F(DbPoolTest, ReadmeTransactionExample)
{
    TDM dm{dbSettings()};
    ASSERT_EQ(dm.configureAtStart(sqliteString("kivra.db")), kDbOn);
    const sdk::Database db(dm.borrow());
    db.query("create table stock (id integer primary key, count integer)");
    db.query("create table orders (item integer, placed date)");
    db.query("insert into stock values (40, 3)");

    // Both statements commit together: stock goes from 3 to 2 and one order row is added.
    db.transaction([&] {
        db.query("update stock set count = count - ? where id = ?", {1, 40});
        db.query("insert into orders (item, placed) values (?, ?)",
                 {40, kivra::sdk::DateTime{kivra::hosting::EncodeDate(2026, 12, 14)}});
    });

    EXPECT_EQ(db.query("select count from stock")[0][0].toInt(), 2);
    // A DateTime bound into a date column reads back as text with a midnight time.
    EXPECT_EQ(db.query("select placed from orders")[0][0].str(), "2026-12-14 00:00:00");
}

TEST_F(DbPoolTest, DatesReadAsDateTimesAndNullStaysNull)
{
    TDM dm{dbSettings()};
    ASSERT_EQ(dm.configureAtStart(sqliteString("kivra.db")), kDbOn);
    const sdk::Database db(dm.borrow());
    db.query("CREATE TABLE events (id INTEGER, day DATE, at DATETIME, starts TIME, note TEXT)");
    // A DateTime is a day number plus a fraction of the day, so adding 0.5 gives noon and 0.25
    // gives 06:00.
    const sdk::DateTime noon{hosting::EncodeDate(2026, 12, 14) + 0.5};
    db.query("INSERT INTO events VALUES (1, '2026-12-14', '2026-12-14 12:00:00', '06:00:00', '2026-12-14')");
    // NULL bound into DATE and TIME columns stays NULL, and "" stays empty text.
    db.query("INSERT INTO events VALUES (?, ?, ?, ?, ?)", {2, nullptr, noon, nullptr, ""});
    const auto rows = db.query("SELECT day, at, starts, note FROM events ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    const struct {
        const char* name;
        sdk::Value value;
        sdk::Value expected;
    } cases[] = {
        {"date", rows[0]["day"], sdk::DateTime{hosting::EncodeDate(2026, 12, 14)}},
        {"date-time", rows[0]["at"], noon},
        {"time of day", rows[0]["starts"], sdk::DateTime{0.25}},
        {"a date in a text column stays text", rows[0]["note"], "2026-12-14"},
        {"null date", rows[1]["day"], nullptr},
        {"bound date-time", rows[1]["at"], noon},
        {"null time", rows[1]["starts"], nullptr},
        {"empty text is no null", rows[1]["note"], ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Values compare by kind and content, so a DateTime never equals the same date as text.
        EXPECT_EQ(c.value, c.expected) << c.value.str();
    }
    EXPECT_EQ(rows[0]["at"].str(), "2026-12-14 12:00:00");
    // toDateTime parses a date held as text in a TEXT column.
    EXPECT_EQ(rows[0]["note"].toDateTime(), hosting::EncodeDate(2026, 12, 14));
    // toDateTime on a NULL throws instead of returning a date.
    EXPECT_THROW(rows[1]["day"].toDateTime(), sdk::DatabaseError);
    EXPECT_TRUE(rows[1]["day"].isNull());
    EXPECT_FALSE(rows[1]["note"].isNull());
}

}  // namespace
}  // namespace kivra::data::test
