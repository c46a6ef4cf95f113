// The console on Qt's offscreen platform: a real main window over a program folder of its
// own, whose listeners stay on loopback.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "data/DbPool.h"
#include "host/MainWindow.h"
#include "host/NightRestart.h"
#include "hosting/Contracts.h"
#include "hosting/Vcl.h"
#include "hosting/VclDlls.h"
#include "pagegen/Globals.h"
#include "pagegen/Log.h"
#include "processing/InstanceRegistry.h"
#include "tests/fixtures/TempDir.h"

namespace kivra::host {

// Stands in for the default browser: notes the addresses it is asked to open.
class ConsoleBrowser : public QObject {
    Q_OBJECT
public:
    // Registers this object as the handler of the http scheme, so QDesktopServices::openUrl calls
    // the slot open instead of starting a browser. The destructor removes it, so later tests are
    // not routed to a destroyed object.
    ConsoleBrowser() { QDesktopServices::setUrlHandler("http", this, "open"); }
    ~ConsoleBrowser() override { QDesktopServices::unsetUrlHandler("http"); }
    // Each address asked for, as text and in the order asked; a test compares the whole list, so a
    // second open would show up.
    QStringList opened;

public slots:
    // Called through the meta-object under the name "open" given to setUrlHandler. That is why it
    // is a public slot, the class has Q_OBJECT, and the file includes its moc output at the end.
    void open(const QUrl& url) { opened << url.toString(); }
};

namespace {

namespace fs = std::filesystem;
namespace pg = kivra::pagegen;
using kivra::tests::TempDir;

// A SQLite connection string whose fields other than the driver and the database file are empty;
// the database case expects "DB ON" with it.
constexpr const char* kSqliteString = "DriverID=SQLite;Server=;Database=kivra.db;User_Name=;Password=;";
// Waits are guards against a hang, never speed limits.
constexpr int kGuardMs = 10000;

// The server with the restart helper counted, not started, and no watchdog: a test runs no
// event loop between its steps to mark the main loop alive.
class TestServer : public Server {
public:
    using Server::Server;

    // Starts nothing: it counts the attempt and reports helperPresent as the outcome. The
    // night-restart tests read restarts after maintenanceTick to see whether a restart was tried,
    // and set helperPresent to false to see the server keep serving.
    bool startRestartHelper() override
    {
        ++restarts;
        return helperPresent;
    }

    // Restarts started (or tried, without the helper).
    int restarts = 0;
    // True by default, so a tried restart counts as started unless a test says otherwise.
    bool helperPresent = true;

protected:
    void watchMainLoop(std::chrono::seconds) override {}
};

// The console with its display of the tick in reach.
class Console : public TMainForm {
public:
    using TMainForm::TMainForm;
    using TMainForm::Timer_ManagerTimer;

    // Looks the widget up by object name. A missing name fails the test through EXPECT_NE, with
    // the name in the message, but null is still returned to the caller.
    template <class Widget>
    Widget* control(const char* name)
    {
        Widget* widget = findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
};

// The data module, the server and the console over it, created in the program's order.
struct Session {
    // Declared first, so the data module is built before the server and the console and destroyed
    // after both, since members are destroyed in reverse order.
    data::TDM dm;
    std::unique_ptr<TestServer> server;
    std::unique_ptr<Console> console;
};

// Real message boxes and dialogs, even offscreen, so a test can read and answer them.
class DialogsShown {
public:
    // Overwrites any value already set. The destructor unsets the variable rather than restoring a
    // prior value, so only code run while this object lives shows dialogs.
    DialogsShown() { ::setenv("KIVRA_NO_DIALOGS", "0", 1); }
    ~DialogsShown() { ::unsetenv("KIVRA_NO_DIALOGS"); }
};

// Runs answer on the next modal window as soon as it is open.
void answerNextModal(std::function<void(QWidget*)> answer)
{
    // The timer is parented to the application, so it outlives the caller's scope. It fires only
    // while an event loop runs, here the modal window's own loop, so the answer runs inside the
    // click that opened the window.
    auto* poll = new QTimer(qApp);
    // Stopping the timer and scheduling its deletion before calling answer means the answer runs
    // once, even if it opens another modal window.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            answer(modal);
        }
    });
    // Polls every 10 ms until a modal window is active; nothing stops it if none ever opens.
    poll->start(10);
}

// A local time on one fixed day, where only the hour and minute vary. This lets the night-restart
// tests place the clock inside or outside the window on the same night.
pg::TDateTime at(int hour, int minute)
{
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 14;
    local.tm_hour = hour;
    local.tm_min = minute;
    return pg::kyEncodeDateTime(local);
}

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string readFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Port 0 lets the system choose a free loopback port. The probe is closed when the function
// returns, so the server can bind the port it reported.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class ConsoleTest : public ::testing::Test {
protected:
    // Clears the restart-date variable, so a date left in the environment cannot hold back a night
    // restart. It also makes the vcls folder the plug-in test writes into and picks a fresh port
    // for each test.
    void SetUp() override
    {
        ::unsetenv(kRestartDateVariable);
        fs::create_directories(m_folder.path() / "vcls");
        m_port = freePort();
    }
    // The elapsed clock is set through a process-wide call, so it is reset to its default here;
    // otherwise a test's fixed time would leak into the next test.
    void TearDown() override
    {
        ::unsetenv(kRestartDateVariable);
        processing::setElapsedClock({});
    }

    // A started server and its console over a config.json with these members besides the
    // loopback ones.
    std::unique_ptr<Session> open(const std::string& connectionString = "", const std::string& extraConfig = "",
                                  bool start = true)
    {
        // The connection string is written unescaped, so it must hold no quote or backslash.
        // extraConfig is spliced in raw before the closing brace, so it must start with a comma,
        // as in ,"nightrestart":0.
        std::ofstream(m_folder.file("config.json"))
            << R"({"port":)" << m_port << R"(,"third":"","connectionstring":")" << connectionString
            << R"(","broadcast":"127.255.255.255","listen":"127.0.0.1")" << extraConfig << "}";
        // The server gets the settings read back from the file just written, and the console is
        // built over that server and the same data module.
        auto session = std::make_unique<Session>();
        session->server = std::make_unique<TestServer>(settings(), session->dm);
        session->console = std::make_unique<Console>(*session->server, session->dm);
        // Daytime unless a test says otherwise: no tick restarts by accident.
        session->server->setWallClock([] { return at(12, 0); });
        // A test passes false to see the console before the start, as the plug-in test does with
        // its status label.
        if (start)
            session->server->start();
        return session;
    }

    // The program folder's config.json, checked as the server checks it.
    Settings settings() const
    {
        // The same check the server runs on the program folder; on refusal the first reason is
        // printed.
        const SettingsCheck check = checkSettings(m_folder.path().string());
        EXPECT_TRUE(check.settings) << (check.refusals.empty() ? "" : check.refusals[0]);
        // Falls back to default settings when the check refused, so the test goes on after the
        // recorded failure.
        return check.settings.value_or(Settings{});
    }

    // A folder of each test's own, holding config.json, vcls and, where a test makes it, apps.
    TempDir m_folder;
    int m_port = 0;
};

// No config.json is written here, so the check must accept a folder without one. The bounds show
// the elapsed time counts from a recent start, under an hour, rather than from a distant epoch.
TEST_F(ConsoleTest, ServerClockRunsWithoutAConfigFile)
{
    // Every default, and instances made later must still live.
    data::TDM dm;
    TestServer server(settings(), dm);
    Console console(server, dm);
    EXPECT_GE(processing::elapsedSeconds(), 0);
    EXPECT_LT(processing::elapsedSeconds(), 3600);
}

// Lines logged before the button is switched on, and while it is off, are dropped. Switching off
// leaves the memo visible, so the lines it kept stay readable.
TEST_F(ConsoleTest, LogTakesLinesOnlyWhileSwitchedOnAndKeepsThem)
{
    auto session = open();
    Console& console = *session->console;
    auto* debug = console.control<QToolButton>("SpeedButton_debug");
    auto* memo = console.control<QPlainTextEdit>("Memo_msg");

    pg::AddMsg(" -> before");
    EXPECT_EQ(debug->text(), "silence");
    EXPECT_TRUE(memo->isHidden());
    debug->click();
    EXPECT_EQ(debug->text(), "debug");
    EXPECT_FALSE(memo->isHidden());
    pg::AddMsg(" -> first");
    debug->click();
    pg::AddMsg(" -> while off");
    EXPECT_EQ(debug->text(), "silence");
    EXPECT_FALSE(memo->isHidden());
    debug->click();
    pg::AddMsg(" -> second");

    const QStringList lines = memo->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 2) << memo->toPlainText().toStdString();
    // The stamp is the first 13 characters: hours, minutes and seconds in two digits each, three
    // digits of milliseconds, then a space; the message follows.
    const QRegularExpression stamp(R"(^\d\d:\d\d:\d\d \d{3} $)");
    EXPECT_TRUE(stamp.match(lines[0].left(13)).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(lines[0].mid(13), " -> first");
    EXPECT_EQ(lines[1].mid(13), " -> second");

    console.control<QToolButton>("SpeedButton_Clear")->click();
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    // The fourth click leaves the button at "silence", as the test found it.
    debug->click();
}

TEST_F(ConsoleTest, NarrowWindowHidesTheMiddleOfTheToolBar)
{
    auto session = open();
    Console& console = *session->console;
    console.show();
    const struct {
        int width;
        bool shown;
    } cases[] = {{500, false}, {501, true}, {499, false}, {684, true}};
    for (const auto& c : cases) {
        // The rule reads the outer width, frame included.
        console.resize(c.width - (console.frameGeometry().width() - console.width()), 311);
        // The resize is applied asynchronously, so the test waits until the outer width matches
        // before checking.
        ASSERT_TRUE(QTest::qWaitFor([&] { return console.frameGeometry().width() == c.width; }, kGuardMs));
        for (const char* name : {"Panel_Left2", "SpeedButton_debug", "SpeedButton_Clear", "SpeedButton_DB", "Panel_Restart"})
            EXPECT_EQ(!console.control<QWidget>(name)->isHidden(), c.shown) << name << " at " << c.width;
        // Exit stays visible at every width.
        EXPECT_FALSE(console.control<QWidget>("SpeedButton_Exit")->isHidden());
    }
}

TEST_F(ConsoleTest, TickShowsTheInstanceCountAndTheUptime)
{
    auto session = open();
    Console& console = *session->console;
    const struct {
        double elapsed;
        const char* label;
    } cases[] = {{0, "Last\n0\n seconds"}, {59.9, "Last\n59\n seconds"}, {60, "Last\n1\nminutes"},
                 {3599, "Last\n59\nminutes"}, {5400, "Last\n1.5\nhours"}};
    for (const auto& c : cases) {
        processing::setElapsedClock([&c] { return c.elapsed; });
        // Called directly, since no event loop runs to fire the timer.
        console.Timer_ManagerTimer();
        EXPECT_EQ(console.control<QLabel>("Label_Hours")->text().toStdString(), c.label) << c.elapsed;
    }

    {
        // The count follows live forms: two while both exist, and 0 once the scope has destroyed
        // them.
        std::unique_ptr<hosting::TForm> first(new hosting::TForm(nullptr));
        std::unique_ptr<hosting::TForm> second(new hosting::TForm(nullptr));
        console.Timer_ManagerTimer();
        EXPECT_EQ(console.windowTitle(), "Kivra --- Count : 2");
    }
    console.Timer_ManagerTimer();
    EXPECT_EQ(console.windowTitle(), "Kivra --- Count : 0");
}

TEST_F(ConsoleTest, ExitAsksAndEndsOnlyOnOk)
{
    auto session = open();
    // After the start, which would tell of the empty plug-in folder in a box of its own.
    DialogsShown dialogs;
    Console& console = *session->console;
    const struct {
        QMessageBox::StandardButton answer;
        bool ends;
    } cases[] = {{QMessageBox::Cancel, false}, {QMessageBox::Ok, true}};
    for (const auto& c : cases) {
        QString asked;
        // Scheduled before the click, because the click blocks in the box's own loop until a
        // button is pressed.
        answerNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            asked = box->text();
            box->button(c.answer)->click();
        });
        console.control<QToolButton>("SpeedButton_Exit")->click();
        // The question is padded with carriage returns and spaces, exactly as compared.
        EXPECT_EQ(asked.toStdString(), "\r\r      Are you sure to exit Kivra server?      \r\r");
        // Only an exit lets the window close; otherwise closing sends it to the tray.
        EXPECT_EQ(console.close(), c.ends);
    }
}

TEST_F(ConsoleTest, HtmlHeightHandedToInstancesGrowsAsTheBoxNarrows)
{
    auto session = open();
    // The server hands out an untyped pointer, which is cast to the function type the instances
    // call.
    const auto measure = reinterpret_cast<TGetHtmlHeight>(session->server->htmlHeightFunction());
    ASSERT_NE(measure, nullptr);
    const char* html = "<p>Kivra Server turns desktop forms into pages, one live form for every browser page.</p>"
                       "<p>Every click in the page runs the form's own handler on the server.</p>";
    // At the narrower width the same text wraps into more lines, so the height is greater.
    const int narrow = measure("Verdana", 10, html, 200);
    const int wide = measure("Verdana", 10, html, 800);
    EXPECT_GT(narrow, wide);
    EXPECT_GT(wide, 0);
    // Null text gives a fixed height of 100.
    EXPECT_EQ(measure("Verdana", 10, nullptr, 200), 100);
}

// Runs "SELECT 40 + 2" on a native SQLite handle.
std::optional<int> answerOf(void* handle)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(handle), "SELECT 40 + 2", -1, &statement, nullptr) != SQLITE_OK)
        return std::nullopt;
    std::optional<int> result;
    if (sqlite3_step(statement) == SQLITE_ROW)
        result = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return result;
}

// One working SQLite store, then four that cannot open: a missing folder, PostgreSQL on port 1, an
// Oracle driver and an empty string.
TEST_F(ConsoleTest, DatabaseButtonTellsWhetherTheStoredConnectionOpened)
{
    const struct {
        std::string connection;
        const char* caption;
    } cases[] = {
        {kSqliteString, "DB ON"},
        {"DriverID=SQLite;Server=;Database=no/such/folder/kivra.db;User_Name=;Password=;", "DB Off"},
        {"DriverID=PG;Server=127.0.0.1:1;Database=kivra;User_Name=kivra;Password=secret;", "DB Off"},
        {"DriverID=Ora;Server=127.0.0.1;Database=kivra;User_Name=kivra;Password=secret;", "DB Off"},
        {"", "DB Off"},
    };
    for (const auto& c : cases) {
        auto session = open(c.connection);
        Console& console = *session->console;
        EXPECT_EQ(console.control<QToolButton>("SpeedButton_DB")->text().toStdString(), c.caption) << c.connection;
        const bool on = std::string(c.caption) == "DB ON";
        // An instance receives one of the five connections at random, each usable.
        for (int draw = 0; draw < 20; ++draw) {
            // With the store on, every draw must give a handle that runs a query; with it off,
            // every draw gives null.
            void* handle = session->server->randomConnection();
            EXPECT_EQ(handle != nullptr, on) << c.connection;
            if (handle) {
                EXPECT_EQ(answerOf(handle), 42);
            }
        }
    }
}

TEST_F(ConsoleTest, DatabaseButtonRunsTheDialogThenReopensTheOtherConnections)
{
    // Starts with an unusable store, so the dialog is what makes the connections work.
    auto session = open("DriverID=SQLite;Server=;Database=no/such/folder/kivra.db;User_Name=;Password=;");
    DialogsShown dialogs;
    Console& console = *session->console;
    answerNextModal([](QWidget* modal) {
        modal->findChild<QComboBox*>("ComboBox_DriverID")->setCurrentText("SQLite");
        modal->findChild<QLineEdit*>("Edit_DataBase")->setText("pool.db");
        for (const char* name : {"Edit_Server", "Edit_User_Name", "Edit_Password"})
            modal->findChild<QLineEdit*>(name)->clear();
        modal->findChild<QPushButton*>("Button_OK")->click();
    });
    console.control<QToolButton>("SpeedButton_DB")->click();

    const pg::Json saved = pg::Json::parse(readFile(m_folder.file("config.json")));
    // The dialog's fields are written back as one connection string in the same field order.
    EXPECT_EQ(saved["connectionstring"].toText(), "DriverID=SQLite;Server=;Database=pool.db;User_Name=;Password=;");
    struct stat info {};
    ASSERT_EQ(::stat(m_folder.file("config.json").c_str(), &info), 0);
    // Mode 0600: only the owner may read or write the file that holds the connection string.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    // Starts at index 1 and checks each connection below kConnectionCount after the dialog
    // reopened it.
    for (int i = 1; i < data::kConnectionCount; ++i)
        EXPECT_EQ(answerOf(session->dm.nativeHandle(i)), 42) << i;
}

TEST_F(ConsoleTest, DoubleClickOpensTheAppInTheDefaultBrowser)
{
    fs::create_directories(m_folder.path() / "apps");
    // demo__1.dll adds no entry of its own: the list shows only demo and shop, sorted.
    for (const char* app : {"shop.dll", "demo.dll", "demo__1.dll"})
        std::ofstream(m_folder.path() / "apps" / app);
    // Made before the session, so the handler is in place when the console opens addresses.
    ConsoleBrowser browser;
    auto session = open();
    Console& console = *session->console;
    console.show();
    auto* list = console.control<QListWidget>("ListView_Apps");
    // The list fills only after the window is shown, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() > 0; }, kGuardMs));
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    EXPECT_EQ(names, QStringList({"demo", "shop"}));

    QListWidgetItem* shop = list->item(1);
    // A real double click: the first press selects, the second one is the double click.
    const QPoint point = list->visualItemRect(shop).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, point);
    EXPECT_EQ(browser.opened, QStringList({QString("http://127.0.0.1:%1/shop").arg(m_port)}));
}

TEST_F(ConsoleTest, NightRestartHappensOnceBetweenOneAndFiveWhenIdle)
{
    const struct {
        int hour, minute;
        bool restarts;
    } cases[] = {{1, 30, true}, {0, 59, false}, {5, 0, false}, {1, 0, true}, {4, 59, true}, {13, 30, false}};
    for (const auto& c : cases) {
        ::unsetenv(kRestartDateVariable);
        auto session = open();
        TestServer& server = *session->server;
        server.setWallClock([&c] { return at(c.hour, c.minute); });
        server.maintenanceTick();
        // A second tick in the same night adds no restart.
        server.maintenanceTick();
        EXPECT_EQ(server.restarts, c.restarts ? 1 : 0) << c.hour << ":" << c.minute;
        // The night's day number is stored under kRestartDateKey only when a restart was tried.
        EXPECT_EQ(server.config()[kRestartDateKey].equalsNumber(pg::kyDayNumber(at(c.hour, c.minute))), c.restarts);
    }
}

TEST_F(ConsoleTest, NightRestartStopsServingOnlyWhenTheHelperStarted)
{
    for (const bool helperPresent : {true, false}) {
        ::unsetenv(kRestartDateVariable);
        auto session = open();
        TestServer& server = *session->server;
        server.helperPresent = helperPresent;
        server.setWallClock([] { return at(1, 30); });
        // Both hold before the tick, so the change after it is the tick's doing.
        ASSERT_TRUE(server.maintaining());
        ASSERT_TRUE(server.listening());
        server.maintenanceTick();
        EXPECT_EQ(server.restarts, 1);
        // Serving stops only when the helper started; without it the server keeps maintaining and
        // listening.
        EXPECT_EQ(server.maintaining(), !helperPresent) << "helper present: " << helperPresent;
        EXPECT_EQ(server.listening(), !helperPresent) << "helper present: " << helperPresent;
        // Tried once that night either way.
        server.maintenanceTick();
        EXPECT_EQ(server.restarts, 1);
    }
}

TEST_F(ConsoleTest, NightRestartWaitsForAnIdleServerAndTheCheckedBox)
{
    {
        auto session = open();
        session->server->setWallClock([] { return at(1, 30); });
        // A live form counts as an instance, so the server is not idle and no restart is tried.
        std::unique_ptr<hosting::TForm> instance(new hosting::TForm(nullptr));
        session->server->maintenanceTick();
        EXPECT_EQ(session->server->restarts, 0);
    }
    // nightrestart set to 0 leaves the box unchecked, and no restart follows even at 1:30.
    auto session = open("", R"(,"nightrestart":0)");
    EXPECT_FALSE(session->console->control<QCheckBox>("CheckBox_Restart")->isChecked());
    session->server->setWallClock([] { return at(1, 30); });
    session->server->maintenanceTick();
    EXPECT_EQ(session->server->restarts, 0);
}

TEST_F(ConsoleTest, RestartedServerDoesNotRestartAgainThatNight)
{
    {
        auto session = open();
        session->server->setWallClock([] { return at(1, 30); });
        session->server->maintenanceTick();
        ASSERT_EQ(session->server->restarts, 1);
    }
    // The restarted server inherits the environment that kysaux was started with.
    auto session = open();
    session->server->setWallClock([] { return at(2, 10); });
    session->server->maintenanceTick();
    EXPECT_EQ(session->server->restarts, 0);
    // Adding one moves to the same hour on the next day, a new night, so the restart is tried
    // again.
    session->server->setWallClock([] { return at(1, 30) + 1; });
    session->server->maintenanceTick();
    EXPECT_EQ(session->server->restarts, 1);
}

TEST_F(ConsoleTest, PluginStatusListsRefusedPluginsAndKeysAskedForInVain)
{
    // A file that is not a library, so the plug-in scan refuses it when the server starts.
    std::ofstream(m_folder.file("vcls/broken.dll")) << "not a library";
    auto session = open("", "", false);
    Console& console = *session->console;
    auto* status = console.control<QLabel>("Label_Plugins");
    EXPECT_TRUE(status->isHidden());
    console.show();
    // Started only after the console is shown, so the label appears with the refusal.
    session->server->start();
    EXPECT_FALSE(status->isHidden());
    EXPECT_TRUE(status->text().startsWith("Control plug-in broken.dll refused: it does not load: "))
        << status->text().toStdString();

    // Each key told once; past four lines the rest are counted, and the tip lists them all.
    for (const char* key : {"kytnothing.dll", "kytnothing.dll", "kyta.dll", "kytb.dll", "kytc.dll", "kytd.dll"})
        hosting::findVclDll(key);
    const QStringList shown = status->text().split('\n');
    ASSERT_EQ(shown.size(), 5) << status->text().toStdString();
    EXPECT_EQ(shown[1], "No control plug-in kytnothing.dll: the components a page has under that key are left out");
    EXPECT_EQ(shown[4], "... and 2 more");
    const QStringList listed = status->toolTip().split('\n');
    ASSERT_EQ(listed.size(), 6);
    EXPECT_TRUE(listed[5].startsWith("No control plug-in kytd.dll")) << listed[5].toStdString();
    hosting::releaseVclDlls();
}

}  // namespace
}  // namespace kivra::host

#include "ConsoleTest.moc"
