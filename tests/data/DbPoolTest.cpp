#include "data/DbPool.h"

#include <sqlite3.h>

#include <filesystem>

#include "TestSupport.h"

namespace kivra::data::test {
namespace {

// Runs sql through a native handle and gives the first column of the last row.
std::string sqliteQuery(void* handle, const std::string& sql)
{
    auto* db = static_cast<sqlite3*>(handle);
    std::string result;
    const char* rest = sql.c_str();
    while (*rest) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, rest, -1, &statement, &rest) != SQLITE_OK)
            return "error: " + std::string(sqlite3_errmsg(db));
        if (!statement)
            break;
        while (sqlite3_step(statement) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    return result;
}

using DbPoolTest = ProgramFolderTest;

TEST_F(DbPoolTest, GoodSqliteStringOpensAllFiveInTheProgramFolder)
{
    TDM dm;
    EXPECT_EQ(dm.configureAtStart(sqliteString("kivra.db")), kDbOn);

    EXPECT_TRUE(std::filesystem::exists(path("kivra.db")));
    for (int i = 0; i < kConnectionCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(dm.isOpen(i));
        EXPECT_EQ(dm.connectionString(i), sqliteString("kivra.db") + kStartCharacterSet);
    }
    // Every handle is its own connection to the same file: a row written through one is
    // read through another.
    sqliteQuery(dm.nativeHandle(0), "CREATE TABLE t(x TEXT); INSERT INTO t VALUES ('row one');");
    EXPECT_EQ(sqliteQuery(dm.nativeHandle(4), "SELECT x FROM t"), "row one");
    EXPECT_EQ(sqliteQuery(dm.randomNativeHandle(), "SELECT count(*) FROM t"), "1");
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
        TDM dm;
        ASSERT_EQ(dm.configureAtStart(sqliteString("good.db")), kDbOn);
        const std::string before = dm.connectionString(1);

        EXPECT_EQ(dm.configureAtStart(c.text), kDbOff);
        if (!c.text.empty()) {
            EXPECT_EQ(dm.nativeHandle(0), nullptr);
        }
        for (int i = 1; i < kConnectionCount; ++i) {
            EXPECT_TRUE(dm.isOpen(i)) << i;
            EXPECT_EQ(dm.connectionString(i), before) << i;
        }
    }
}

TEST_F(DbPoolTest, ClosedConnectionsGiveAnEmptyHandle)
{
    TDM dm;
    for (int i = 0; i < kConnectionCount; ++i)
        EXPECT_EQ(dm.nativeHandle(i), nullptr) << "never opened " << i;
    EXPECT_EQ(dm.randomNativeHandle(), nullptr);

    ASSERT_EQ(dm.configureAtStart(sqliteString("kivra.db")), kDbOn);
    dm.close(2);
    EXPECT_EQ(dm.nativeHandle(2), nullptr);
    EXPECT_NE(dm.nativeHandle(3), nullptr);
}

TEST_F(DbPoolTest, ReopeningWithAnotherDriverReplacesTheConnection)
{
    TDM dm;
    dm.setConnectionString(0, sqliteString("a.db"));
    ASSERT_TRUE(dm.open(0));
    dm.setConnectionString(0, "DriverID=PG;Server=127.0.0.1:" + std::to_string(freeTcpPort()) + ";Database=d;");
    EXPECT_FALSE(dm.open(0));
    dm.setConnectionString(0, sqliteString("b.db"));
    ASSERT_TRUE(dm.open(0));
    EXPECT_EQ(sqliteQuery(dm.nativeHandle(0), "SELECT file FROM pragma_database_list WHERE name = 'main'"),
              path("b.db"));
}

}  // namespace
}  // namespace kivra::data::test
