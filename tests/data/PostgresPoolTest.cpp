#include "data/DbPool.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>

#include <QProcess>
#include <QStringList>

#include "TestSupport.h"

namespace kivra::data::test {
namespace {

namespace fs = std::filesystem;

// The newest installed PostgreSQL's program folder; empty when none is installed.
fs::path postgresBin()
{
    fs::path best;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error))
        if (fs::exists(entry.path() / "bin" / "initdb") && (best.empty() || entry.path() > best.parent_path()))
            best = entry.path() / "bin";
    return best;
}

// A private cluster in a temporary folder, on a free loopback port, with one role and database.
class PostgresCluster {
public:
    static constexpr const char* kUser = "kivra_test";
    static constexpr const char* kPassword = "pw-Kivra-77";
    static constexpr const char* kDatabase = "kivra_test_db";

    explicit PostgresCluster(fs::path bin) : m_bin(std::move(bin)), m_port(freeTcpPort())
    {
        char folder[] = "/tmp/kivra-pg-XXXXXX";
        m_folder = ::mkdtemp(folder);
        const passwd* postgres = ::getpwnam("postgres");
        if (!postgres || ::chown(m_folder.c_str(), postgres->pw_uid, postgres->pw_gid) != 0)
            throw std::runtime_error("cannot hand the cluster folder to the postgres user");
        asPostgres("initdb", {"-D", data(), "--no-sync", "--auth-local=trust", "--auth-host=scram-sha-256"});
        asPostgres("pg_ctl", {"-D", data(), "-l", QString::fromStdString((m_folder / "log").string()), "-w", "-o",
                              QString("-k %1 -p %2 -c listen_addresses=127.0.0.1")
                                  .arg(QString::fromStdString(m_folder.string()))
                                  .arg(m_port),
                              "start"});
        m_started = true;
        for (const QString& sql :
             {QString("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(kUser, kPassword),
              QString("CREATE DATABASE %1 OWNER %2").arg(kDatabase, kUser)})
            asPostgres("psql", {"-h", QString::fromStdString(m_folder.string()), "-p", QString::number(m_port), "-d",
                                "postgres", "-v", "ON_ERROR_STOP=1", "-c", sql});
    }

    ~PostgresCluster()
    {
        try {
            if (m_started)
                asPostgres("pg_ctl", {"-D", data(), "-m", "fast", "-w", "stop"});
        } catch (...) {
        }
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    int port() const { return m_port; }

private:
    QString data() const { return QString::fromStdString((m_folder / "data").string()); }

    void asPostgres(const char* program, const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("runuser", QStringList{"-u", "postgres", "--", QString::fromStdString((m_bin / program).string())} +
                                     arguments);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            throw std::runtime_error(std::string(program) + " failed: " + process.readAll().toStdString());
    }

    fs::path m_bin;
    fs::path m_folder;
    int m_port;
    bool m_started = false;
};

class PostgresPool : public ProgramFolderTest {
protected:
    static void SetUpTestSuite()
    {
        const fs::path bin = postgresBin();
        if (bin.empty())
            return;
        try {
            cluster = std::make_unique<PostgresCluster>(bin);
        } catch (const std::exception& error) {
            clusterError = error.what();
        }
    }
    static void TearDownTestSuite() { cluster.reset(); }

    void SetUp() override
    {
        if (!clusterError.empty())
            FAIL() << clusterError;
        if (!cluster)
            GTEST_SKIP() << "PostgreSQL is not installed";
        ProgramFolderTest::SetUp();
    }

    static inline std::unique_ptr<PostgresCluster> cluster;
    static inline std::string clusterError;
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
    const std::string port = std::to_string(cluster->port());
    const std::string account = std::string(";Database=") + PostgresCluster::kDatabase +
                                ";User_Name=" + PostgresCluster::kUser + ";Password=";
    const struct {
        const char* name;
        std::string text;
        const char* caption;
    } cases[] = {
        {"port in Server", "DriverID=PG;Server=127.0.0.1:" + port + account + PostgresCluster::kPassword + ";",
         kDbOn},
        {"Port key, DriverID in lower case",
         "DriverID=pg;Server=127.0.0.1;Port=" + port + account + PostgresCluster::kPassword + ";", kDbOn},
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
                      std::string(PostgresCluster::kUser) + "@" + PostgresCluster::kDatabase);
        }
    }
}

}  // namespace
}  // namespace kivra::data::test
