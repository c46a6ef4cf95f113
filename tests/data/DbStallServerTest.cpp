// The whole server over a real PostgreSQL on loopback whose database goes away: first
// stopped, then paused (SIGSTOP, so that its kernel still accepts and acknowledges while
// nothing answers, as a half-open network does). New pages of an app that never touches the
// database are served as fast as ever on the server's one thread; pages of the demo, which
// reads its item while its form is made, show the database's error within the statement
// timeout; once the database is back, the demo reads its item again without a restart.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QThread>

#include "DatabaseServers.h"
#include "data/DbPool.h"
#include "TestSupport.h"
#include "tests/integration/HttpClient.h"
#include "tests/integration/ServerProcess.h"

namespace kivra::data::test {
namespace {

namespace fs = std::filesystem;
using kivra::tests::HttpClient;
using kivra::tests::ServerProcess;

// Short, so that a page waiting out a silent database is seen to stop waiting.
constexpr int kStatementTimeoutSec = 2;
// What a page that waits on the silent database may take: the timeout, the watchdog's grace
// after it and the machine's noise.
constexpr qint64 kDatabaseErrorWithinMs = kStatementTimeoutSec * 1000 + 2500;
// A new page that waited on the database at all would take seconds.
constexpr qint64 kPageMedianMs = 50;
constexpr const char* kHealthy = "Database: Hello from the database";

struct Page {
    std::string body;
    qint64 ms;
};

Page newPage(const ServerProcess& server, const std::string& app)
{
    QElapsedTimer took;
    took.start();
    const auto answer = HttpClient(server.port()).request("GET", "/" + app);
    const qint64 ms = took.elapsed();
    EXPECT_EQ(answer.status, 200) << app;
    return {answer.body, ms};
}

// What the demo's label says of its database: the text after "Database: " to the end of the
// caption's string in the page.
std::string databaseCaption(const std::string& page)
{
    const std::size_t at = page.find("Database: ");
    if (at == std::string::npos)
        return "(no database caption)";
    return page.substr(at, page.find('"', at) - at);
}

// New pages of the app that uses no database: their median and the slowest.
struct Spread {
    qint64 median;
    qint64 slowest;
};
Spread newPlainPages(const ServerProcess& server, int count = 15)
{
    std::vector<qint64> ms;
    for (int i = 0; i < count; ++i) {
        const Page page = newPage(server, "plain");
        EXPECT_NE(page.body.find("Fixture"), std::string::npos);
        ms.push_back(page.ms);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

void expectUnhindered(const ServerProcess& server, const char* when)
{
    const Spread spread = newPlainPages(server);
    EXPECT_LT(spread.median, kPageMedianMs) << when;
    // Even the slowest stays well below anything that waited on the database.
    EXPECT_LT(spread.slowest, kStatementTimeoutSec * 1000) << when;
}

// Asks for demo pages until one reads its item again; false after limitMs.
bool demoReadsItsItem(const ServerProcess& server, int limitMs = 30000)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < limitMs) {
        if (newPage(server, "demo").body.find(kHealthy) != std::string::npos)
            return true;
        QThread::msleep(200);
    }
    return false;
}

TEST(DbStallServer, ADatabaseThatStopsOrFallsSilentNeverStallsPagesThatDoNotUseIt)
{
    std::unique_ptr<DatabaseServer> postgres;
    try {
        postgres = makePostgres();
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    // Declared after the database, so that it ends first; both end by their own process ids
    // whatever the test's outcome, a paused database resumed first.
    ServerProcess server;
    fs::copy_file(KIVRA_FIXTURE_APP, server.path("apps/plain.dll"));
    fs::copy_file(KIVRA_DEMO_APP, server.path("apps/demo.dll"));
    for (const auto& plugin : fs::directory_iterator(KIVRA_PROGRAM_DIR "/vcls"))
        fs::copy_file(plugin.path(), server.path("vcls/" + plugin.path().filename().string()));
    server.write("config.json", R"({"port":)" + std::to_string(server.port()) + R"(,"third":"","connectionstring":")" +
                                    postgres->connectionString() +
                                    R"(","broadcast":"127.255.255.255","listen":"127.0.0.1","nightrestart":0,)"
                                    R"("db_statement_timeout":)" +
                                    std::to_string(kStatementTimeoutSec) + "}");
    server.start();

    // The first demo page makes the demo's table with its item.
    EXPECT_EQ(databaseCaption(newPage(server, "demo").body), kHealthy) << server.errorOutput();
    expectUnhindered(server, "database up");

    postgres->stop();
    expectUnhindered(server, "database stopped");
    // More demo pages than connections: each finds its connection dropped, at once.
    for (int i = 0; i < kConnectionCount + 1; ++i) {
        const Page demo = newPage(server, "demo");
        EXPECT_LT(demo.ms, kStatementTimeoutSec * 1000) << i;
        EXPECT_EQ(databaseCaption(demo.body).rfind("Database: FDConnection", 0), 0u)
            << i << ": " << databaseCaption(demo.body);
    }
    expectUnhindered(server, "database stopped, every connection reconnecting");
    postgres->start();
    ASSERT_TRUE(demoReadsItsItem(server)) << server.errorOutput();

    postgres->pause(true);
    expectUnhindered(server, "database paused");
    for (int i = 0; i < 2; ++i) {
        const Page demo = newPage(server, "demo");
        EXPECT_LT(demo.ms, kDatabaseErrorWithinMs) << i;
        EXPECT_NE(databaseCaption(demo.body).find("no answer within 2 s"), std::string::npos)
            << i << ": " << databaseCaption(demo.body);
        // Meanwhile the pool's worker waits on the silent database's handshake.
        expectUnhindered(server, "database paused, a connection reconnecting");
    }
    postgres->pause(false);
    EXPECT_TRUE(demoReadsItsItem(server)) << server.errorOutput();
    expectUnhindered(server, "database back");
}

}  // namespace
}  // namespace kivra::data::test
