/*
 * Tests how a DriverID maps to a Qt SQL driver, what problem text a missing driver gives, how a
 * whole connection string becomes DriverSettings, and how errors hide the password. driverProblem
 * takes a driver-availability predicate. That lets tests make every Qt driver absent or present,
 * or ask QSqlDatabase about this machine. driverSettings takes the connection text and the test
 * database settings. A relative SQLite file name resolves inside the test program folder.
 */
#include "data/DbDrivers.h"

#include "TestSupport.h"

namespace kivra::data::test {
namespace {

using DbDriversTest = ProgramFolderTest;

TEST_F(DbDriversTest, EveryDialogDriverIdHasADriverOrSaysWhichPackage)
{
    // none reports every Qt driver missing and all reports every one present, independent of what
    // this machine has installed.
    const auto none = [](const QString&) { return false; };
    const auto all = [](const QString&) { return true; };
    // Lowercase mysql maps like MySQL, FB and IB share QIBASE, and MSSQL goes through QODBC;
    // IBLite, Ora, MSAcc and the empty ID map to no driver.
    const struct {
        const char* driverId;
        const char* qtDriver;
        const char* problemWithoutDrivers;
    } cases[] = {
        {"SQLite", "QSQLITE", "DriverID SQLite needs the Qt driver QSQLITE: install the package libqt6sql6-sqlite"},
        {"PG", "QPSQL", "install the package libqt6sql6-psql"},
        {"MySQL", "QMYSQL", "install the package libqt6sql6-mysql"},
        {"mysql", "QMYSQL", "DriverID mysql needs the Qt driver QMYSQL"},
        {"FB", "QIBASE", "install the package libqt6sql6-ibase"},
        {"IB", "QIBASE", "install the package libqt6sql6-ibase"},
        {"ODBC", "QODBC", "install the package libqt6sql6-odbc"},
        {"MSSQL", "QODBC", "install the package libqt6sql6-odbc"},
        {"IBLite", "", "DriverID IBLite has no driver in this server (it serves SQLite, PG, MySQL, FB, IB, ODBC, MSSQL)"},
        {"Ora", "", "DriverID Ora has no driver in this server"},
        {"MSAcc", "", "DriverID MSAcc has no driver in this server"},
        {"", "", "DriverID  has no driver in this server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driverId);
        // An unknown DriverID maps to an empty Qt driver name.
        EXPECT_EQ(qtDriverFor(c.driverId), QString(c.qtDriver));
        // With no drivers, a known ID names its Qt driver and the package to install, while an
        // unknown one says it has no driver and lists the served IDs.
        EXPECT_NE(driverProblem(c.driverId, none).find(c.problemWithoutDrivers), std::string::npos)
            << driverProblem(c.driverId, none);
        // With every driver present, the problem is empty exactly when a Qt driver exists: PG
        // gives "", while Ora keeps its message.
        EXPECT_EQ(driverProblem(c.driverId, all).empty(), *c.qtDriver != '\0');
    }
    // This machine has every driver the scripts install.
    for (const char* driverId : {"SQLite", "PG", "MySQL", "FB", "ODBC"})
        EXPECT_EQ(driverProblem(driverId, &QSqlDatabase::isDriverAvailable), "") << driverId;
}

TEST_F(DbDriversTest, EveryKeyOfTheConnectionStringReachesTheDriver)
{
    // A value ends at the first ";", so the password is "p" and "w=1" is an extra key that no
    // setting uses.
    const std::string account = ";User_Name=u1;Password=p;w=1;";
    const struct {
        const char* name;
        std::string text;
        DriverSettings expected;
    } cases[] = {
        {"SQLite, relative file", "DriverID=SQLite;Server=;Database=k.db" + account,
         {.driver = "QSQLITE", .databaseName = QString::fromStdString(path("k.db")),
          .options = "QSQLITE_BUSY_TIMEOUT=30000"}},
        {"PG, Port key", "DriverID=PG;Server=db.local;Port=5433;Database=d" + account,
         {.driver = "QPSQL", .databaseName = "d", .hostName = "db.local", .port = 5433, .userName = "u1",
          .password = "p",
          .options = "connect_timeout=5;keepalives=1;keepalives_idle=10;keepalives_interval=5;keepalives_count=3;tcp_user_timeout=30000;options='-c statement_timeout=30000'"}},
        {"MySQL, port in Server", "DriverID=MySQL;Server=127.0.0.1:3307;Database=d" + account,
         {.driver = "QMYSQL", .databaseName = "d", .hostName = "127.0.0.1", .port = 3307, .userName = "u1",
          .password = "p", .options = "MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_READ_TIMEOUT=30;MYSQL_OPT_WRITE_TIMEOUT=30"}},
        {"FB, path on the server", "DriverID=FB;Server=10.0.0.2;Database=/srv/app.fdb" + account,
         {.driver = "QIBASE", .databaseName = "/srv/app.fdb", .hostName = "10.0.0.2", .userName = "u1",
          .password = "p", .options = "ISC_DPB_LC_CTYPE=UTF8"}},
        {"ODBC data source alone", "DriverID=ODBC;Server=;Database=sales" + account,
         {.driver = "QODBC", .databaseName = "sales", .userName = "u1", .password = "p",
          .options = "SQL_ATTR_LOGIN_TIMEOUT=5;SQL_ATTR_CONNECTION_TIMEOUT=30"}},
        {"ODBC data source with server and port", "DriverID=ODBC;Server=h;Port=9;Database=sales" + account,
         {.driver = "QODBC", .databaseName = "DSN=sales;SERVER=h;PORT=9;", .userName = "u1", .password = "p",
          .options = "SQL_ATTR_LOGIN_TIMEOUT=5;SQL_ATTR_CONNECTION_TIMEOUT=30"}},
        {"MSSQL through FreeTDS", "DriverID=MSSQL;Server=127.0.0.1:1433;Database=Master" + account,
         {.driver = "QODBC",
          .databaseName = "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=1433;DATABASE=Master;ClientCharset=UTF-8;",
          .userName = "u1", .password = "p", .options = "SQL_ATTR_LOGIN_TIMEOUT=5;SQL_ATTR_CONNECTION_TIMEOUT=30"}},
        {"MSSQL, default port, another ODBC driver",
         "DriverID=MSSQL;Server=sql1;Database=Master;ODBCDriver=ODBC Driver 18 for SQL Server" + account,
         {.driver = "QODBC",
          .databaseName = "DRIVER={ODBC Driver 18 for SQL Server};SERVER=sql1;DATABASE=Master;ClientCharset=UTF-8;",
          .userName = "u1", .password = "p", .options = "SQL_ATTR_LOGIN_TIMEOUT=5;SQL_ATTR_CONNECTION_TIMEOUT=30"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each setting is compared separately, so a failure names the exact field.
        const DriverSettings settings = driverSettings(c.text, dbSettings());
        EXPECT_EQ(settings.driver, c.expected.driver);
        EXPECT_EQ(settings.databaseName, c.expected.databaseName);
        EXPECT_EQ(settings.hostName, c.expected.hostName);
        EXPECT_EQ(settings.port, c.expected.port);
        EXPECT_EQ(settings.userName, c.expected.userName);
        EXPECT_EQ(settings.password, c.expected.password);
        EXPECT_EQ(settings.options, c.expected.options);
    }
}

TEST_F(DbDriversTest, ErrorMessagesNeverCarryThePassword)
{
    const struct {
        const char* databaseText;
        const char* driverText;
        const char* password;
        const char* message;
    } cases[] = {
        {"login failed: PWD=s3cr.t;UID=u", "", "s3cr.t", "login failed: PWD=***;UID=u"},
        // The password is text, not a pattern: its special characters match only themselves.
        {"login failed: PWD=p(a+ss;UID=u", "", "p(a+ss", "login failed: PWD=***;UID=u"},
        {"user a.c, not abc", "", "a.c", "user ***, not abc"},
        {"connection to port 5432 failed", "", "p", "connection to port 5432 failed"},
        {"", "Unable to open", "x", "Unable to open"},
        {"  ", "", "", "unknown database error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorMessage(QSqlError(c.driverText, c.databaseText), c.password), c.message);
}

}  // namespace
}  // namespace kivra::data::test
