#pragma once
// Real database servers for the tests, each started by the test itself in a temporary folder
// on a free loopback port, with one account (user, password) and one empty database. They
// are run by hand as plain processes, so this works as root on a fresh machine without a
// service manager; each can be stopped and started again on the same port and data.

#include <filesystem>
#include <memory>
#include <string>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace kivra::data::test {

class DatabaseServer {
public:
    static constexpr const char* kUser = "kivra_test";
    static constexpr const char* kPassword = "pw-Kivra-77";

    virtual ~DatabaseServer();
    // The connection string the dialog would build for the account, with the port.
    virtual std::string connectionString() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Pauses every process of the server (SIGSTOP) or lets them go on (SIGCONT): its kernel
    // still accepts connections and acknowledges data, but nothing answers.
    virtual void pause(bool paused);
    int port() const { return m_port; }
    const std::filesystem::path& folder() const { return m_folder; }

protected:
    explicit DatabaseServer(const char* name);
    // Runs a program to its end; raises with its output when it fails.
    static void run(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                    const QByteArray& input = {});
    // Starts a server program that stays in the foreground and waits until it accepts
    // connections on the port.
    void startDaemon(const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    // Ends the program startDaemon started, by its own process id, with signal.
    void stopDaemon(int signal);

    std::filesystem::path m_folder;
    int m_port;

private:
    std::unique_ptr<QProcess> m_daemon;
};

// PostgreSQL: a private cluster run as the postgres user (initdb refuses root). It also
// writes a private odbc.ini (ODBCINI) whose data source kPostgresDataSource names the
// "PostgreSQL Unicode" driver and the database.
std::unique_ptr<DatabaseServer> makePostgres();
// MariaDB, run as root in its own data folder.
std::unique_ptr<DatabaseServer> makeMariaDb();
// Firebird's server run in the foreground with a root folder of its own (FIREBIRD), holding
// its settings and a copy of the installed security database with the test account.
std::unique_ptr<DatabaseServer> makeFirebird();

inline constexpr const char* kPostgresDataSource = "kivra_pg";
// The connection string that reaches the PostgreSQL server through ODBC: the data source,
// with the server, port and account given by the string.
std::string postgresOdbcString(const DatabaseServer& postgres);

// One server of each engine, started on first use and shared by the tests of a run.
enum class Engine { Postgres, MariaDb, Firebird };
DatabaseServer& sharedServer(Engine engine);
// Stops the shared servers; the test program calls it before it ends.
void stopSharedServers();

}  // namespace kivra::data::test
