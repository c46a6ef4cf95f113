#include "data/DbPool.h"

#include <libpq-fe.h>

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

}  // namespace
}  // namespace kivra::data::test
