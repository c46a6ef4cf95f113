// The demo app reads its items through the query API on the database connection that the real
// server lends to each new instance, and shows them in its page: one in a label, all in a grid.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "ServerProcess.h"

namespace kivra::tests {
namespace {

namespace fs = std::filesystem;

// The demo app with the standard control plug-ins, over a config.json with this connection.
void prepareDemo(ServerProcess& server, const std::string& connectionString)
{
    fs::copy_file(KIVRA_DEMO_APP, server.path("apps/demo.dll"));
    for (const auto& plugin : fs::directory_iterator(KIVRA_PROGRAM_DIR "/vcls"))
        fs::copy_file(plugin.path(), server.path("vcls/" + plugin.path().filename().string()));
    server.write("config.json", R"({"port":)" + std::to_string(server.port()) + R"(,"third":"","connectionstring":")" +
                                    connectionString + R"(","broadcast":"127.255.255.255","listen":"127.0.0.1","nightrestart":0})");
}

// The demo's table with items 1, 2, ... named as given; names hold no quotes.
void writeItems(const std::string& fileName, const std::vector<std::string>& names)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(fileName.c_str(), &db), SQLITE_OK);
    std::string sql = "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT NOT NULL);";
    for (std::size_t id = 1; id <= names.size(); ++id)
        sql += "INSERT INTO items VALUES(" + std::to_string(id) + ", '" + names[id - 1] + "');";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST(DemoDatabaseTest, DemoPageShowsAnItemReadThroughTheLentConnection)
{
    const struct {
        const char* connectionString;
        bool withTable;
        const char* shown;
    } cases[] = {
        {"DriverID=SQLite;Server=;Database=demo.db;User_Name=;Password=;", true, "Database: Item written by the test"},
        // A database without the demo's table gets it.
        {"DriverID=SQLite;Server=;Database=demo.db;User_Name=;Password=;", false, "Database: Hello from the database"},
        // Without a database the instance is still created, with an empty handle.
        {"", false, "Database: no database"},
        {"DriverID=SQLite;Server=;Database=no/such/folder/demo.db;User_Name=;Password=;", false, "Database: no database"},
    };
    for (const auto& c : cases) {
        ServerProcess server;
        prepareDemo(server, c.connectionString);
        if (c.withTable)
            writeItems(server.path("demo.db"), {"Item written by the test"});
        server.start();
        const HttpAnswer page = HttpClient(server.port()).request("GET", "/demo");
        EXPECT_EQ(page.status, 200) << c.connectionString;
        EXPECT_NE(page.body.find(c.shown), std::string::npos) << c.connectionString << "\n" << server.errorOutput();
    }
}

TEST(DemoDatabaseTest, DemoGridListsEveryItemInOrderUnderTheQuerysColumnNames)
{
    ServerProcess server;
    prepareDemo(server, "DriverID=SQLite;Server=;Database=demo.db;User_Name=;Password=;");
    // Inserted out of name order, so that only the query's "order by id" puts them in this order.
    writeItems(server.path("demo.db"), {"Zeta item", "Alpha item", "Mid item"});
    server.start();
    const HttpAnswer page = HttpClient(server.port()).request("GET", "/demo");
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find(R"(["id","name"])"), std::string::npos) << "the grid's header is the query's columns";
    std::size_t at = 0;
    for (const char* cell : {"Zeta item", "Alpha item", "Mid item"}) {
        const std::size_t found = page.body.find(cell, at);
        ASSERT_NE(found, std::string::npos) << cell << " missing or out of order\n" << server.errorOutput();
        at = found;
    }
}

}  // namespace
}  // namespace kivra::tests
