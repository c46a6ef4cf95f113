/*
 * Tests the database configuration dialog against a live data module: each test fills the dialog's
 * named child widgets, presses its buttons, then checks the recorded messages, what the module
 * opened, and what reached config.json. The fixture builds a TDM from the test settings and gives
 * the dialog a save callback. That callback writes config.json through saveConnectionString and
 * keeps the returned document in held. SetUp routes every dialog message into messages, so tests
 * clear it between cases. Showing the dialog refills the fields from connection 0, so anything
 * filled before show is overwritten.
 */
#include "data/DbConfigDialog.h"
#include "data/ConfigFile.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "TestSupport.h"
#include "data/DbPool.h"
#include "pagegen/Json.h"

namespace kivra::data::test {
namespace {

std::string readFile(const std::string& fileName)
{
    // Binary mode keeps the bytes unchanged, so a file can be compared exactly with the text that
    // was written.
    std::ifstream in(fileName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The permission bits are set explicitly after writing, because a new file's mode depends on the
// process umask and the tests compare exact modes.
void writeFile(const std::string& fileName, const std::string& text, mode_t mode)
{
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before chmod runs.
    std::ofstream(fileName, std::ios::binary) << text;
    ::chmod(fileName.c_str(), mode);
}

mode_t modeOf(const std::string& fileName)
{
    struct stat info {};
    ::stat(fileName.c_str(), &info);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so a regular file at rw-r--r-- compares equal to 0644.
    return info.st_mode & 07777;
}

// Holds the five field texts in dialog order; the defaulted == lets EXPECT_EQ compare whole forms.
struct Fields {
    std::string driverId, server, database, userName, password;
    bool operator==(const Fields&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Fields& f)
{
    // Prints the fields joined by "|", for example "PG|h:5432|db|x|p w", so a failed comparison
    // shows every field.
    return out << f.driverId << "|" << f.server << "|" << f.database << "|" << f.userName << "|" << f.password;
}

class DbConfigDialogTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        // Replaces the dialog's default message output, so each message is appended here as text
        // in the order it was raised.
        dialog.setMessageHook([this](const QString& text) { messages.push_back(text.toStdString()); });
    }

    template <class Widget>
    Widget* child(const char* name)
    {
        auto* widget = dialog.findChild<Widget*>(name);
        // A missing widget is reported with its object name, but the test goes on and the null
        // pointer is still returned.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    Fields fields()
    {
        // The widget order matches the member order of Fields.
        return {child<QComboBox>("ComboBox_DriverID")->currentText().toStdString(),
                child<QLineEdit>("Edit_Server")->text().toStdString(),
                child<QLineEdit>("Edit_DataBase")->text().toStdString(),
                child<QLineEdit>("Edit_User_Name")->text().toStdString(),
                child<QLineEdit>("Edit_Password")->text().toStdString()};
    }

    void fill(const Fields& f)
    {
        child<QComboBox>("ComboBox_DriverID")->setCurrentText(QString::fromStdString(f.driverId));
        child<QLineEdit>("Edit_Server")->setText(QString::fromStdString(f.server));
        child<QLineEdit>("Edit_DataBase")->setText(QString::fromStdString(f.database));
        child<QLineEdit>("Edit_User_Name")->setText(QString::fromStdString(f.userName));
        child<QLineEdit>("Edit_Password")->setText(QString::fromStdString(f.password));
    }

    // QAbstractButton::click emits clicked synchronously, so the button's handler and its messages
    // have finished before this returns.
    void click(const char* button) { child<QPushButton>(button)->click(); }

    // A config.json as an operator keeps it, readable by others before the dialog saves it.
    std::string writeConfig()
    {
        // The keys around connectionstring let a test check that a save replaces only that key and
        // keeps port and nightrestart.
        const std::string text = "{\n  \"port\": 8081,\n  \"third\": \"x\",\n  \"connectionstring\": \"\",\n"
                                 "  \"nightrestart\": 0\n}\n";
        // 0644 leaves the file readable by others, so a test can see a save narrow it to 0600.
        writeFile(path("config.json"), text, 0644);
        return text;
    }

    // Keeps the string as the server does: in config.json and in the document it holds.
    bool keep(const std::string& text)
    {
        // held is passed in and replaced only when a new document comes back, so a failed save
        // leaves the previous document in place.
        std::optional<pagegen::Json> saved = saveConnectionString(held, path("config.json"), text);
        if (saved)
            held = std::move(*saved);
        return saved.has_value();
    }

    TDM dm{dbSettings()};
    pagegen::Json held = pagegen::Json::object();
    // Members initialise in declaration order, so dm and held exist before the dialog takes dm and
    // its callback reaches held through keep.
    TForm_DBConfig dialog{dm, [this](const std::string& text) { return keep(text); }};
    std::vector<std::string> messages;
};

TEST_F(DbConfigDialogTest, ShowSplitsTheMasterStringIntoTheFields)
{
    const struct {
        const char* name;
        std::string text;
        Fields expected;
    } cases[] = {
        {"as the dialog builds it", "DriverID=MSSQL;Server=s;Database=d;User_Name=u;Password=;",
         {"MSSQL", "s", "d", "u", ""}},
        {"keys in any case and order", "password=p w;SERVER=h:5432;driverid=PG;user_name=x;DATABASE=db",
         {"PG", "h:5432", "db", "x", "p w"}},
        {"missing keys empty their fields", "DriverID=SQLite;Database=a.db;CharacterSet=gb2312",
         {"SQLite", "", "a.db", "", ""}},
        {"the first occurrence wins", "DriverID=PG;Server=one;Server=two;", {"PG", "one", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every field starts as "x", so a field that show did not clear would still read "x" and
        // fail the comparison.
        fill({"x", "x", "x", "x", "x"});
        // Connection 0 is the master whose string the dialog splits when shown.
        dm.setConnectionString(0, c.text);
        dialog.show();
        EXPECT_EQ(fields(), c.expected);
        // Hiding lets the next case's show refill the fields again.
        dialog.hide();
    }
}

TEST_F(DbConfigDialogTest, TestOpensTheMasterWithTheBuiltString)
{
    // A port from freeTcpPort has no listener here, so connecting to it fails.
    const std::string closedPort = std::to_string(freeTcpPort());
    const struct {
        const char* name;
        Fields input;
        const char* message;
        const char* reason;  // a part of the second message, which says why the test failed
    } cases[] = {
        {"SQLite", {"SQLite", "", "t.db", "", ""}, kMsgSuccess, nullptr},
        {"no driver for the DriverID", {"MSAcc", "127.0.0.1", "Master", "sa", ""}, kMsgFalse,
         "DriverID MSAcc has no driver in this server"},
        {"SQLite file in a missing folder", {"SQLite", "", "missing/t.db", "", ""}, kMsgFalse, "unable to open"},
        {"MSSQL on a closed port", {"MSSQL", "127.0.0.1:" + closedPort, "Master", "sa", "Pw-3"}, kMsgFalse,
         "Unable to connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        fill(c.input);
        click("Button_Test");
        // A failure gives exactly two messages (result, then reason) and a success one; ASSERT
        // ends the case before messages[1] is read.
        ASSERT_EQ(messages.size(), c.reason ? 2u : 1u) << ::testing::PrintToString(messages);
        EXPECT_EQ(messages[0], c.message);
        if (c.reason) {
            EXPECT_NE(messages[1].find(c.reason), std::string::npos) << messages[1];
            // The reason must not contain the typed password; only the MSSQL case carries Pw-3, so
            // for the others this check always holds.
            EXPECT_EQ(messages[1].find("Pw-3"), std::string::npos) << messages[1];
        }
        EXPECT_EQ(dm.isOpen(0), c.message == kMsgSuccess);
        // The built string is stored on the master whether the open succeeded or not.
        EXPECT_EQ(dm.connectionString(0), dialog.builtConnectionString());
    }
}

TEST_F(DbConfigDialogTest, OkSavesExactlyTheBuiltStringOwnerOnly)
{
    writeConfig();
    // Server and user are given although SQLite does not use them, so the test can see that the
    // built string keeps every field; the password contains the ";" separator.
    const Fields input{"SQLite", "127.0.0.1", "pool.db", "sa", "pa;ss"};
    fill(input);
    // Filling before show and again after it follows what an operator does, since show overwrites
    // the first fill.
    dialog.show();  // show refills from the master; the operator types afterwards
    fill(input);
    click("Button_OK");

    EXPECT_EQ(messages, std::vector<std::string>{kMsgSaved});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Each key is written as key=value followed by ";" in field order, and the password's ";" is
    // copied as it stands.
    const std::string built = "DriverID=SQLite;Server=127.0.0.1;Database=pool.db;User_Name=sa;Password=pa;ss;";
    const pagegen::Json saved = pagegen::Json::parse(readFile(path("config.json")));
    EXPECT_EQ(saved["connectionstring"].toText(), built);
    EXPECT_EQ(saved["port"].toInt(), 8081);
    EXPECT_EQ(saved["nightrestart"].toInt(), 0);
    EXPECT_EQ(held["connectionstring"].toText(), built);
    // The file was 0644 before the save and must be owner-only afterwards.
    EXPECT_EQ(modeOf(path("config.json")), 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root()), {}), 2)
        << "only config.json and pool.db, no temporary file left";

    // After OK the master is closed, while every follower from index 1 up is open on the built
    // string.
    EXPECT_FALSE(dm.isOpen(0));
    for (int i = 1; i < kConnectionCount; ++i) {
        EXPECT_TRUE(dm.isOpen(i)) << i;
        EXPECT_EQ(dm.connectionString(i), built) << i;
    }

    // Saving again keeps the file owner-only, and showing again gives back what was typed
    // (the password up to its ";", as the string format allows).
    ::chmod(path("config.json").c_str(), 0600);
    click("Button_OK");
    EXPECT_EQ(modeOf(path("config.json")), 0600u);
    dialog.show();
    // Parsing stops the password at its first ";", so "pa;ss" reads back as "pa".
    EXPECT_EQ(fields(), (Fields{"SQLite", "127.0.0.1", "pool.db", "sa", "pa"}));
}

TEST_F(DbConfigDialogTest, OkThatCannotSaveLeavesConfigUntouched)
{
    const struct {
        const char* name;
        std::string config;
        Fields input;
        const char* message;
    } cases[] = {
        {"failing connection", "", {"PG", "127.0.0.1:" + std::to_string(freeTcpPort()), "d", "u", "pw"}, kMsgFalse},
        {"config.json is not JSON", "{\"port\": 8081,", {"SQLite", "", "ok.db", "", ""}, kMsgUnreadable},
        {"config.json is an array", "[1,2]", {"SQLite", "", "ok.db", "", ""}, kMsgUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // An empty config in a case means the valid file from writeConfig; the next line writes it
        // again, so each case starts at 0644 with known content.
        const std::string before = c.config.empty() ? writeConfig() : c.config;
        writeFile(path("config.json"), before, 0644);
        fill(c.input);
        click("Button_OK");
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0], c.message);
        // The file must match byte for byte, and keep mode 0644, after a refused save.
        EXPECT_EQ(readFile(path("config.json")), before);
        EXPECT_EQ(modeOf(path("config.json")), 0644u);
        // A refused save leaves the dialog not accepted.
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
}

TEST_F(DbConfigDialogTest, PasswordIsMaskedAndNeverLogged)
{
    EXPECT_EQ(child<QLineEdit>("Edit_Password")->echoMode(), QLineEdit::Password);

    writeConfig();
    LogCapture log;
    // This dialog gets no message hook, so its messages take the default path that LogCapture
    // records.
    TForm_DBConfig quiet(dm, [this](const std::string& text) { return keep(text); });  // default hook: without a display the messages are logged
    // One database opens and the other fails in a missing folder, so both the success and the
    // error message paths are logged.
    for (const char* database : {"log.db", "missing/log.db"}) {
        // show copies this password into the password field, so both Test and OK build strings
        // that contain it.
        dm.setConnectionString(0, "DriverID=SQLite;Database=" + std::string(database) + ";Password=Secret-77;");
        quiet.show();
        quiet.findChild<QPushButton*>("Button_Test")->click();
        quiet.findChild<QPushButton*>("Button_OK")->click();
    }
    ASSERT_FALSE(log.lines.empty());
    for (const auto& line : log.lines)
        EXPECT_EQ(line.find("Secret-77"), std::string::npos) << line;
}

}  // namespace
}  // namespace kivra::data::test
