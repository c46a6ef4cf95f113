/*
 * Runs real database servers for the tests, each in its own mkdtemp folder under /tmp on a port
 * fixed at construction, and stops them and removes the folder on destruction. The base class
 * gives subclasses three tools: run executes a setup program to its end, startDaemon launches a
 * foreground server and polls its port, and stopDaemon signals that server. Postgres drives its
 * cluster through pg_ctl as the postgres user, while MariaDb and Firebird keep their server as the
 * base's daemon. Each subclass constructor prepares the data, creates the test account and
 * database, and starts the server. sharedServer keeps one lazily built server per Engine until
 * stopSharedServers resets them.
 */
#include "DatabaseServers.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <vector>
#include <fstream>
#include <stdexcept>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include "TestSupport.h"

namespace kivra::data::test {

namespace fs = std::filesystem;

namespace {

// Converts a filesystem path, through its narrow string form, to the QString that the Qt process
// calls take.
QString qs(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Long enough for a first start on a busy machine; only reached when something is broken.
constexpr int kStartLimitMs = 120000;

// Probes the port with a real TCP connect on loopback. It is true once something listens there and
// false after one second without a connection, so each poll in startDaemon costs at most a second.
bool accepts(int port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return probe.waitForConnected(1000);
}

}  // namespace

// mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the pattern must sit in
// a writable std::string; for name "pg" the folder is /tmp/kivra-pg- plus six characters. The port
// is taken once here and reused by every later start, so a restarted server comes back on the same
// port.
DatabaseServer::DatabaseServer(const char* name) : m_port(freeTcpPort())
{
    std::string pattern = "/tmp/kivra-" + std::string(name) + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a folder for " + std::string(name));
    m_folder = pattern;
}

// SIGKILL ends any daemon still running without a clean shutdown, and the error_code overload of
// remove_all keeps a failed removal from throwing out of the destructor. A Postgres object has no
// daemon here, so stopDaemon returns at once.
DatabaseServer::~DatabaseServer()
{
    stopDaemon(SIGKILL);
    std::error_code error;
    fs::remove_all(m_folder, error);
}

void DatabaseServer::run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                         const QByteArray& input)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // Merging stderr into stdout lets the exception below carry everything the program printed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(kStartLimitMs))
        throw std::runtime_error(program.toStdString() + " did not start");
    process.write(input);
    // Closing the write channel gives the program end of input; mariadb and isql-fb read their
    // statements from stdin and would otherwise wait for more.
    process.closeWriteChannel();
    // A timeout, a crash and any nonzero exit code all count as failure.
    if (!process.waitForFinished(kStartLimitMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + process.readAll().toStdString());
}

void DatabaseServer::startDaemon(const QString& program, const QStringList& arguments,
                                 const QProcessEnvironment& environment)
{
    // A new QProcess replaces the previous one, so a stop followed by start reuses this member.
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessEnvironment(environment);
    m_daemon->setProcessChannelMode(QProcess::MergedChannels);
    // Append mode keeps the output of earlier starts, so after a restart the log holds every run
    // in order.
    m_daemon->setStandardOutputFile(qs(m_folder / "daemon.log"), QIODevice::Append);
    m_daemon->start(program, arguments);
    if (!m_daemon->waitForStarted(kStartLimitMs))
        throw std::runtime_error(program.toStdString() + " did not start");
    // This deadline starts only after the process has started, so the two waits together can take
    // up to twice kStartLimitMs.
    const QDeadlineTimer deadline(kStartLimitMs);
    while (!accepts(m_port)) {
        // Polling ends early when the server exits, and the exception then quotes the whole
        // daemon.log, which holds the server's own reason.
        if (m_daemon->state() == QProcess::NotRunning || deadline.hasExpired()) {
            std::ifstream log(m_folder / "daemon.log");
            const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            throw std::runtime_error(program.toStdString() + " does not accept connections: " + text);
        }
        QThread::msleep(50);
    }
}

void DatabaseServer::stopDaemon(int signal)
{
    if (!m_daemon || m_daemon->state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(m_daemon->processId()), signal);
    // A process that outlives the limit is forced down by QProcess::kill, and the last wait
    // collects it.
    if (!m_daemon->waitForFinished(kStartLimitMs))
        m_daemon->kill();
    m_daemon->waitForFinished();
}

void DatabaseServer::pause(bool)
{
    // Only Postgres overrides pause; every other engine raises here.
    throw std::runtime_error("this server cannot be paused");
}

namespace {

// The process and its children, by the parent ids /proc gives.
std::vector<pid_t> processTree(pid_t root)
{
    // The root comes first, followed by each process whose parent id equals root; grandchildren
    // are not followed.
    std::vector<pid_t> tree = {root};
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // /proc entries without a readable stat file, such as non-process folders, fail here and
        // are skipped.
        if (!std::getline(stat, line))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, so read after its ")".
        const auto close = line.rfind(')');
        int parent = 0;
        char state = 0;
        // For a line like "1234 (postgres: writer) S 1200 ...", the scan after the last ")" reads
        // state 'S' and parent 1200, so a name holding blanks or ")" cannot shift the fields. The
        // pid itself comes from the folder name.
        if (close != std::string::npos && std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == root)
            tree.push_back(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
    }
    return tree;
}

std::array<std::unique_ptr<DatabaseServer>, 3>& sharedServers()
{
    // Indexed by the Engine value, so the size of three matches the three enumerators. Being
    // function-local, it is built on first use.
    static std::array<std::unique_ptr<DatabaseServer>, 3> servers;
    return servers;
}

std::string accountPart()
{
    // These account fields end every native connection string; the wrong-password test looks for
    // "Password=" followed by kPassword in exactly this text.
    return std::string(";User_Name=") + DatabaseServer::kUser + ";Password=" + DatabaseServer::kPassword + ";";
}

// The newest installed PostgreSQL's program folder.
fs::path postgresBin()
{
    // Among the version folders that hold bin/initdb, it keeps the greatest by path comparison.
    // Each candidate is compared with best's parent, which is the version folder itself.
    fs::path best;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error))
        if (fs::exists(entry.path() / "bin" / "initdb") && (best.empty() || entry.path() > best.parent_path()))
            best = entry.path() / "bin";
    if (best.empty())
        throw std::runtime_error("PostgreSQL is not installed (scripts/lib.sh installs postgresql)");
    return best;
}

class Postgres : public DatabaseServer {
public:
    static constexpr const char* kDatabase = "kivra_test_db";

    Postgres() : DatabaseServer("pg"), m_bin(postgresBin())
    {
        const passwd* postgres = ::getpwnam("postgres");
        // initdb runs as postgres and must create the data folder inside this one, so the folder
        // is handed to that user first.
        if (!postgres || ::chown(m_folder.c_str(), postgres->pw_uid, postgres->pw_gid) != 0)
            throw std::runtime_error("cannot hand the cluster folder to the postgres user");
        // Local socket connections are trusted so that psql below needs no password. TCP
        // connections, the ones the tests use, need the role's SCRAM password, and --no-sync skips
        // flushing the new files.
        asPostgres("initdb", {"-D", data(), "--no-sync", "--auth-local=trust", "--auth-host=scram-sha-256"});
        // The role and the database are made through the running server, so it starts before them.
        start();
        try {
            for (const QString& sql : {QString("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(kUser, kPassword),
                                       QString("CREATE DATABASE %1 OWNER %2").arg(kDatabase, kUser)})
                asPostgres("psql", {"-h", qs(m_folder), "-p", QString::number(m_port), "-d", "postgres", "-v",
                                    "ON_ERROR_STOP=1", "-c", sql});
            // The private odbc.ini names the database only: connection strings bring the rest.
            std::ofstream(m_folder / "odbc.ini")
                << "[" << kPostgresDataSource << "]\nDriver = PostgreSQL Unicode\nDatabase = " << kDatabase << "\n";
            ::setenv("ODBCINI", (m_folder / "odbc.ini").c_str(), 1);
        } catch (...) {
            // When a constructor throws, its class's destructor never runs, so the server started
            // above is stopped here before rethrowing. Only the base destructor then runs to
            // remove the folder.
            stop();
            throw;
        }
    }
    ~Postgres() override
    {
        try {
            // Errors from pg_ctl are swallowed because an exception leaving a destructor would end
            // the program.
            stop();
        } catch (...) {
        }
    }

    std::string connectionString() const override
    {
        return "DriverID=PG;Server=127.0.0.1;Port=" + std::to_string(m_port) + ";Database=" + kDatabase +
               accountPart();
    }

    void start() override
    {
        // -w makes pg_ctl wait until the server is up. -k puts the Unix socket in the folder,
        // which psql reaches through -h with that path, and listen_addresses keeps TCP on
        // loopback.
        asPostgres("pg_ctl", {"-D", data(), "-l", qs(m_folder / "log"), "-w", "-o",
                              QString("-k %1 -p %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(qs(m_folder)).arg(m_port),
                              "start"});
        // Set only after pg_ctl succeeded, so stop issues pg_ctl stop only for a server this
        // object started.
        m_running = true;
    }

    void stop() override
    {
        // A paused server would never answer pg_ctl: a test that failed while it was paused
        // still ends it.
        if (m_paused)
            pause(false);
        // Fast mode ends open sessions instead of waiting for them to disconnect.
        if (m_running)
            asPostgres("pg_ctl", {"-D", data(), "-m", "fast", "-w", "stop"});
        m_running = false;
    }

    void pause(bool paused) override
    {
        // The first value in postmaster.pid is the postmaster's process id; a missing file or a
        // non-positive number means there is nothing to pause.
        std::ifstream pidFile(m_folder / "data" / "postmaster.pid");
        pid_t postmaster = 0;
        if (!(pidFile >> postmaster) || postmaster <= 0)
            throw std::runtime_error("PostgreSQL is not running");
        // The postmaster and its direct children are each stopped or continued, and m_paused
        // records which so that stop can resume first.
        for (const pid_t pid : processTree(postmaster))
            ::kill(pid, paused ? SIGSTOP : SIGCONT);
        m_paused = paused;
    }

private:
    QString data() const { return qs(m_folder / "data"); }

    void asPostgres(const char* program, const QStringList& arguments) const
    {
        // runuser switches to the postgres user for this one command, and the program comes from
        // the chosen version's bin folder.
        run("runuser", QStringList{"-u", "postgres", "--", qs(m_bin / program)} + arguments);
    }

    fs::path m_bin;
    bool m_running = false;
    bool m_paused = false;
};

class MariaDb : public DatabaseServer {
public:
    static constexpr const char* kDatabase = "kivra_test_db";

    MariaDb() : DatabaseServer("mariadb")
    {
        if (!fs::exists("/usr/sbin/mariadbd"))
            throw std::runtime_error("MariaDB is not installed (scripts/lib.sh installs mariadb-server)");
        // Its temporary tables in a folder of its own: in the shared /tmp, another test run's
        // server beside this one can take or remove a file of the same name.
        fs::create_directories(m_folder / "tmp");
        // With socket authentication, root connects through the socket without a password, which
        // the mariadb call below relies on. kFastOptions is given here as well as at start, so the
        // files are initialized with the same log settings.
        run("mariadb-install-db", QStringList{"--no-defaults", "--user=root", "--datadir=" + qs(m_folder / "data"),
                                              "--skip-test-db", "--auth-root-authentication-method=socket",
                                              "--tmpdir=" + qs(m_folder / "tmp")} +
                                      kFastOptions);
        start();
        const std::string account = std::string("'") + kUser + "'@'127.0.0.1'";
        const std::string sql = "CREATE USER " + account + " IDENTIFIED BY '" + kPassword + "';" +
                                "CREATE DATABASE " + kDatabase + " CHARACTER SET utf8mb4;" + "GRANT ALL ON " + kDatabase + ".* TO " +
                                account + ";";
        // The statements go in on stdin, and run's closeWriteChannel then ends the client session.
        run("mariadb", {"--no-defaults", "--socket=" + qs(m_folder / "socket"), "-u", "root"},
            QProcessEnvironment::systemEnvironment(), QByteArray::fromStdString(sql));
    }

    std::string connectionString() const override
    {
        return "DriverID=MySQL;Server=127.0.0.1;Port=" + std::to_string(m_port) + ";Database=" + kDatabase +
               accountPart();
    }

    void start() override
    {
        // The server stays in the foreground as a child that startDaemon can poll and stopDaemon
        // can signal. Its socket, pid file and temporary files stay in the folder, and --port
        // matches the connection string.
        startDaemon("/usr/sbin/mariadbd",
                    QStringList{"--no-defaults", "--user=root", "--datadir=" + qs(m_folder / "data"),
                                "--socket=" + qs(m_folder / "socket"), "--port=" + QString::number(m_port),
                                "--bind-address=127.0.0.1", "--pid-file=" + qs(m_folder / "mariadb.pid"),
                                "--skip-log-bin", "--skip-name-resolve", "--tmpdir=" + qs(m_folder / "tmp")} +
                        kFastOptions);
    }

    // SIGTERM asks for an orderly shutdown, and stopDaemon still forces it once the limit passes.
    void stop() override { stopDaemon(SIGTERM); }

private:
    // A test database needs neither durability nor the default 100 MB of logs.
    inline static const QStringList kFastOptions = {"--innodb-log-file-size=4M", "--innodb-buffer-pool-size=16M",
                                                    "--innodb-flush-log-at-trx-commit=0", "--innodb-doublewrite=0"};
};

class Firebird : public DatabaseServer {
public:
    Firebird() : DatabaseServer("firebird")
    {
        const fs::path installed = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
        const fs::path security = "/var/lib/firebird/3.0/system/security3.fdb";
        if (!fs::exists("/usr/sbin/firebird") || !fs::exists(security))
            throw std::runtime_error("Firebird is not installed (scripts/lib.sh installs firebird3.0-server)");
        // The server finds its messages, character sets and plug-ins under its root folder.
        for (const char* part : {"firebird.msg", "intl", "plugins", "lib", "UDF", "plugins.conf"})
            fs::create_symlink(installed / part, m_folder / part);
        // The copy keeps the account created below out of the installed security database.
        fs::copy_file(security, m_folder / "security3.fdb");
        fs::create_directory(m_folder / "lock");
        // The port, the security database copy and an IpcName carrying the port keep servers on
        // different ports from sharing local IPC names.
        std::ofstream(m_folder / "firebird.conf") << "RemoteServicePort = " << m_port
                                                   << "\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = "
                                                   << (m_folder / "security3.fdb").string()
                                                   << "\nServerMode = Super\nIpcName = kivra_fb_" << m_port << "\n";
        // Without a server running, isql opens the files itself (embedded) and needs no password.
        run("isql-fb", {"-q", "-user", "SYSDBA", qs(m_folder / "security3.fdb")}, environment(),
            QByteArray("CREATE USER ") + kUser + " PASSWORD '" + kPassword + "';");
        // Made as kUser, so the database's owner is the account the tests log in with. It is still
        // embedded, so no password is needed.
        run("isql-fb", {"-q", "-user", kUser}, environment(),
            QByteArray::fromStdString("CREATE DATABASE '" + database() + "' DEFAULT CHARACTER SET UTF8;"));
        // The server starts only after both embedded isql runs have closed their files.
        start();
    }

    std::string connectionString() const override
    {
        return "DriverID=FB;Server=127.0.0.1;Port=" + std::to_string(m_port) + ";Database=" + database() +
               accountPart();
    }

    // No arguments are passed: the port and settings come from firebird.conf, found through
    // FIREBIRD in environment().
    void start() override { startDaemon("/usr/sbin/firebird", {}, environment()); }
    // The server may wait minutes for its attachments when asked to end; a crash is as good a
    // restart for the clients, and the database survives it.
    void stop() override { stopDaemon(SIGKILL); }

private:
    std::string database() const { return (m_folder / "test.fdb").string(); }

    // FIREBIRD names the root folder, while FIREBIRD_LOCK and FIREBIRD_TMP keep lock and temporary
    // files in this test's folder. isql-fb and the server get the same environment, so both use
    // the same files.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("FIREBIRD", qs(m_folder));
        environment.insert("FIREBIRD_LOCK", qs(m_folder / "lock"));
        environment.insert("FIREBIRD_TMP", qs(m_folder));
        return environment;
    }
};

}  // namespace

std::unique_ptr<DatabaseServer> makePostgres()
{
    return std::make_unique<Postgres>();
}

std::string postgresOdbcString(const DatabaseServer& postgres)
{
    // Database holds the ODBC data source name from the private odbc.ini, which supplies the
    // driver and the database; the server, port and account come from this string.
    return "DriverID=ODBC;Server=127.0.0.1;Port=" + std::to_string(postgres.port()) +
           ";Database=" + kPostgresDataSource + accountPart();
}

DatabaseServer& sharedServer(Engine engine)
{
    auto& server = sharedServers()[static_cast<std::size_t>(engine)];
    // When a constructor throws, the slot stays empty and the next call builds the server afresh.
    if (!server) {
        switch (engine) {
        case Engine::Postgres: server = makePostgres(); break;
        case Engine::MariaDb: server = makeMariaDb(); break;
        case Engine::Firebird: server = makeFirebird(); break;
        }
    }
    return *server;
}

void stopSharedServers()
{
    // Each reset runs the server's destructor, which stops it and removes its folder; empty slots
    // do nothing.
    for (auto& server : sharedServers())
        server.reset();
}

std::unique_ptr<DatabaseServer> makeMariaDb()
{
    return std::make_unique<MariaDb>();
}

std::unique_ptr<DatabaseServer> makeFirebird()
{
    return std::make_unique<Firebird>();
}

}  // namespace kivra::data::test
