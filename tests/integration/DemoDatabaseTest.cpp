// The demo app reads an item through the query API on the database connection that the real
// server lends to each new instance, and shows it in its page.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>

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

void writeItem(const std::string& fileName, const std::string& name)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(fileName.c_str(), &db), SQLITE_OK);
    const std::string sql =
        "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT NOT NULL); INSERT INTO items VALUES(1, '" + name + "');";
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
            writeItem(server.path("demo.db"), "Item written by the test");
        server.start();
        const HttpAnswer page = HttpClient(server.port()).request("GET", "/demo");
        EXPECT_EQ(page.status, 200) << c.connectionString;
        EXPECT_NE(page.body.find(c.shown), std::string::npos) << c.connectionString << "\n" << server.errorOutput();
    }
}

}  // namespace
}  // namespace kivra::tests
