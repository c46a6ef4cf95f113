// config.json checked into one settings value: what each key takes, and what refuses the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/Settings.h"
#include "pagegen/Globals.h"
#include "processing/Limits.h"
#include "tests/fixtures/TempDir.h"

namespace pg = kivra::pagegen;
namespace fs = std::filesystem;
using kivra::host::checkSettings;
using kivra::host::ResourceButton;
using kivra::host::Settings;
using kivra::host::SettingsCheck;
using kivra::processing::Limits;
using kivra::tests::TempDir;

namespace {

// The keys a settings file has always carried, all valid.
constexpr const char* kMinimal = R"("port":9000,"third":"https://third.example/dist","connectionstring":"")";

// One program folder with one config.json, checked.
struct Checked {
    // With nullopt no config.json is written. Otherwise the temporary ofstream is closed at the
    // end of its statement, so the text is on disk before checkSettings reads the folder.
    explicit Checked(const std::optional<std::string>& configText)
    {
        if (configText)
            std::ofstream(dir.file("config.json")) << *configText;
        // checkSettings is given the program folder, not the file, and the refusals name
        // config.json within it.
        check = checkSettings(dir.path().string());
    }

    // The settings; fails the test when the file was refused.
    const Settings& settings() const
    {
        // gtest streams the message only on failure; refusals[0] is read only when the list is not
        // empty.
        EXPECT_TRUE(check.settings) << (check.refusals.empty() ? "" : check.refusals[0]);
        // A static default lets the function return a valid reference even when the file was
        // refused, so a caller can go on reading fields after the failure is recorded.
        static const Settings none;
        return check.settings ? *check.settings : none;
    }

    TempDir dir;
    SettingsCheck check;
};

// A file of the minimal keys and these members.
std::string withMembers(const std::string& members)
{
    return std::string("{") + kMinimal + (members.empty() ? "" : "," + members) + "}";
}

bool mentions(const std::vector<std::string>& lines, const std::string& text)
{
    // A substring match, so a key passed with its quotes is found wherever a line quotes it.
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

}  // namespace

TEST(Settings, WithoutConfigFileEveryDefaultApplies)
{
    // A missing file is not a refusal and gives no warnings; every member takes its default.
    const Checked checked(std::nullopt);
    const Settings& s = checked.settings();

    EXPECT_TRUE(checked.check.warnings.empty());
    // The program folder is the given path with a slash appended.
    EXPECT_EQ(s.programDir, checked.dir.path().string() + "/");
    EXPECT_EQ(s.port, 8081);
    // Without a file the resource is Local, while a file that omits "resource" gets Third, as
    // ResourceChoosesTheBaseButton shows.
    EXPECT_EQ(s.resource, ResourceButton::Local);
    EXPECT_EQ(s.disconnect, "Network is disconnected!");
    EXPECT_TRUE(s.nightRestart);
    EXPECT_EQ(s.connectionString, "");
    EXPECT_EQ(s.uploadDir, "upload/");
    EXPECT_EQ(s.broadcast, "255.255.255.255");
    EXPECT_EQ(s.listen, "0.0.0.0");
    // No locale is set; pageSettings then writes the Chinese pages, as the last test shows.
    EXPECT_FALSE(s.locale);
    EXPECT_EQ(s.limits.handlerTimeoutSec, Limits().handlerTimeoutSec);
}

TEST(Settings, EachKeyGoesIntoItsMember)
{
    const struct {
        const char* member;  // as written into the file
        std::function<void(const Settings&)> expect;
    } cases[] = {
        {R"("expire":30)", [](const Settings& s) { EXPECT_EQ(s.requests.expireSec, 30); }},
        {R"("errorhtml":"<p>gone</p>")", [](const Settings& s) { EXPECT_EQ(s.requests.errorHtml, "<p>gone</p>"); }},
        {R"("disconnect":"Gone")", [](const Settings& s) { EXPECT_EQ(s.disconnect, "Gone"); }},
        {R"("disconnect_after":3600)", [](const Settings& s) { EXPECT_EQ(s.disconnectAfterSec, 3600); }},
        {R"("broadcast":"127.255.255.255")", [](const Settings& s) { EXPECT_EQ(s.broadcast, "127.255.255.255"); }},
        {R"("listen":"127.0.0.1")", [](const Settings& s) { EXPECT_EQ(s.listen, "127.0.0.1"); }},
        {R"("log":1)", [](const Settings& s) { EXPECT_TRUE(s.log); }},
        {R"("log":0)", [](const Settings& s) { EXPECT_FALSE(s.log); }},
        {R"("show_errors":true)", [](const Settings& s) { EXPECT_TRUE(s.requests.showErrors); }},
        {R"("locale":"EN")", [](const Settings& s) { EXPECT_EQ(s.locale, pg::PageLocale::en); }},
        {R"("locale":"zh-cn")", [](const Settings& s) { EXPECT_EQ(s.locale, pg::PageLocale::zhCN); }},
        {R"("restart_from":"10.0.0.5")",
         [](const Settings& s) { EXPECT_EQ(s.requests.restartFrom, std::vector<std::string>{"10.0.0.5"}); }},
        {R"("metrics_from":["10.0.0.5","::1"])",
         [](const Settings& s) { EXPECT_EQ(s.requests.metricsFrom, (std::vector<std::string>{"10.0.0.5", "::1"})); }},
        {R"("trusted_proxies":["127.0.0.1"])",
         [](const Settings& s) { EXPECT_EQ(s.requests.trustedProxies, std::vector<std::string>{"127.0.0.1"}); }},
        {R"("upload_folders":"media")",
         [](const Settings& s) { EXPECT_EQ(s.requests.uploadFolders, std::vector<std::string>{"media"}); }},
        {R"("db_statement_timeout":5)", [](const Settings& s) { EXPECT_EQ(s.dbStatementTimeoutSec, 5); }},
        {R"("handler_timeout":0)", [](const Settings& s) { EXPECT_EQ(s.limits.handlerTimeoutSec, 0); }},
        {R"("restartdate":46000)", [](const Settings& s) { EXPECT_EQ(s.restartDate, 46000); }},
        {R"("max_upload_size":2047)",
         [](const Settings& s) { EXPECT_EQ(s.limits.uploadBytes(), std::int64_t{2'146'435'072}); }},
        {R"("max_upload_size":4096)",
         [](const Settings& s) { EXPECT_EQ(s.limits.uploadBytes(), std::int64_t{4'294'967'296}); }},
        // Written as a fraction, yet whole.
        {R"("max_connections":400.0)", [](const Settings& s) { EXPECT_EQ(s.limits.maxConnections, 400); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        const Checked checked(withMembers(c.member));
        // The warning is streamed only on failure, so warnings[0] is read only when a warning
        // exists; no case may produce a warning.
        EXPECT_TRUE(checked.check.warnings.empty()) << checked.check.warnings[0];
        // max_upload_size is counted in MiB: 2047 × 1048576 = 2146435072 bytes, and 4096 gives
        // 4294967296, past 32 bits, hence the int64 comparison. 400.0 is taken because its value
        // is whole.
        c.expect(checked.settings());
        // The minimal keys keep their values whatever member is added.
        EXPECT_EQ(checked.settings().port, 9000);
        EXPECT_EQ(checked.settings().third, "https://third.example/dist");
    }
}

TEST(Settings, ResourceChoosesTheBaseButton)
{
    const struct {
        const char* member;
        ResourceButton button;
    } cases[] = {
        {R"("resource":0)", ResourceButton::Local},
        {R"("resource":1)", ResourceButton::Public},
        {R"("resource":2)", ResourceButton::Third},
        {R"("resource":7)", ResourceButton::Third},
        {"", ResourceButton::Third},
    };
    // Any number past 2 still chooses Third, as does a file with no "resource" key.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(Checked(withMembers(c.member)).settings().resource, c.button);
    }
}

TEST(Settings, NightRestartIsOffOnlyForZero)
{
    // Both the number 0 and false turn it off, and a missing key leaves it on.
    const std::pair<const char*, bool> cases[] = {
        {R"("nightrestart":0)", false}, {R"("nightrestart":1)", true}, {"", true}, {R"("nightrestart":false)", false}};
    for (const auto& [member, on] : cases)
        EXPECT_EQ(Checked(withMembers(member)).settings().nightRestart, on) << member;
}

TEST(Settings, UploadDirIsTrimmedAndEndsInSlash)
{
    const std::pair<const char*, const char*> cases[] = {
        {"files", "files/"}, {"  files\\\\  ", "files/"}, {"files/", "files/"},
        {"", "upload/"},     {" \\t ", "upload/"},          {"a/b", "a/b/"},
    };
    for (const auto& [configured, expected] : cases) {
        SCOPED_TRACE(configured);
        EXPECT_EQ(Checked(withMembers(std::string(R"("upload_dir":")") + configured + "\"")).settings().uploadDir, expected);
    }
}

TEST(Settings, StartMakesTheUploadFolderOrRefusesForIt)
{
    const struct {
        const char* configured;
        bool made;
    } cases[] = {{"files", true}, {"upload", true}, {"no/such", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        const Checked checked(withMembers(std::string(R"("upload_dir":")") + c.configured + "\""));
        // prepareFolders returns nothing when it made the folder. When it could not, it returns a
        // refusal naming "upload_dir", as for "no/such", whose parent folder does not exist in the
        // fresh folder.
        const std::optional<std::string> refused = kivra::host::prepareFolders(checked.settings());
        EXPECT_EQ(!refused, c.made);
        EXPECT_EQ(fs::is_directory(checked.dir.path() / c.configured), c.made);
        // The apps folder exists in every case, even when the upload folder is refused.
        EXPECT_TRUE(fs::is_directory(checked.dir.path() / "apps"));
        if (refused) {
            EXPECT_NE(refused->find("\"upload_dir\""), std::string::npos) << *refused;
        }
    }
}

// Every wrong file is refused as a whole, with the file, the key and the reason in its line.
TEST(Settings, AWrongFileOrKeyIsRefused)
{
    const struct {
        const char* name;
        const char* text;
        const char* key;     // named in the refusal; empty for the file as a whole
        const char* reason;  // part of the refusal
    } cases[] = {
        {"not JSON", R"({"port": 9000, "broadcast": "127.255.255.255",)", "", "is not JSON"},
        {"an array", R"([{"port": 9000}])", "", "not a JSON object but an array"},
        {"a single value", "8081", "", "not a JSON object"},
        {"empty", "", "", "is empty"},
        {"only blanks", " \n", "", "is empty"},
        {"port as text", R"({"port":"x"})", "port", "not a number"},
        {"port a number in text", R"({"port":"8081"})", "port", "not a number"},
        {"port beyond 65535", R"({"port":70000})", "port", "out of range"},
        {"port zero", R"({"port":0})", "port", "out of range"},
        {"port fraction", R"({"port":80.5})", "port", "not a whole number"},
        {"port null", R"({"port":null})", "port", "not a number"},
        {"expire below one", R"({"expire":-1})", "expire", "out of range"},
        {"reconnect window zero", R"({"disconnect_after":0})", "disconnect_after", "out of range"},
        {"reconnect window past an hour", R"({"disconnect_after":3601})", "disconnect_after", "out of range"},
        {"reconnect window as text", R"({"disconnect_after":"2"})", "disconnect_after", "not a number"},
        {"listen not an address", R"({"listen":"nowhere"})", "listen", "not an IPv4 address"},
        {"broadcast short", R"({"broadcast":"1.2.3"})", "broadcast", "not an IPv4 address"},
        {"broadcast a number", R"({"broadcast":127})", "broadcast", "not a text"},
        {"third a number", R"({"third":5})", "third", "not a text"},
        {"errorhtml a list", R"({"errorhtml":[]})", "errorhtml", "not a text"},
        {"a limit as text", R"({"max_cookies":"many"})", "max_cookies", "not a number"},
        {"a limit zero", R"({"max_connections":0})", "max_connections", "out of range"},
        {"a limit past int", R"({"max_message_size":1099511627776})", "max_message_size", "out of range"},
        {"handler_timeout below zero", R"({"handler_timeout":-1})", "handler_timeout", "out of range"},
        {"unknown locale", R"({"locale":"fr"})", "locale", "not a known locale"},
        {"show_errors a number", R"({"show_errors":1})", "show_errors", "not true or false"},
        {"address list with a name", R"({"trusted_proxies":["proxy.local"]})", "trusted_proxies", "not an IP address"},
        {"upload folder outside", R"({"upload_dir":"../elsewhere"})", "upload_dir", "not a folder below"},
        {"upload folder absolute", R"({"upload_dir":"/tmp"})", "upload_dir", "not a folder below"},
        {"nightrestart as text", R"({"nightrestart":"off"})", "nightrestart", "not a number"},
    };
    // Each text is the whole file, without the minimal keys, so a missing key alone never refuses
    // it; exactly one refusal must come back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Checked checked{std::optional<std::string>(c.text)};
        // No settings come back for any wrong file. The cases mark the ranges: port 0 and 70000
        // are out of range, a number written as text such as "8081" is not a number, and 80.5 is
        // not whole. disconnect_after 0 and 3601 fall outside, and 1099511627776 (2^40) is past an
        // int.
        EXPECT_FALSE(checked.check.settings);
        ASSERT_EQ(checked.check.refusals.size(), 1u);
        const std::string& line = checked.check.refusals[0];
        // rfind at position 0 is a starts-with test: each refusal begins with the file's path, a
        // colon and a blank.
        EXPECT_EQ(line.rfind(checked.dir.file("config.json") + ": ", 0), 0u) << line;
        // An empty key marks a refusal of the file as a whole, which names no key.
        if (*c.key) {
            EXPECT_NE(line.find(std::string("\"") + c.key + "\": "), std::string::npos) << line;
        }
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    }
}

TEST(Settings, EveryWrongKeyIsNamed)
{
    // Three wrong keys give three refusals, so checking goes on past the first; expire 0 is out of
    // range like -1.
    const Checked checked(withMembers(R"("port":"x","expire":0,"broadcast":"everywhere")"));
    EXPECT_FALSE(checked.check.settings);
    EXPECT_EQ(checked.check.refusals.size(), 3u);
    for (const char* key : {"\"port\"", "\"expire\"", "\"broadcast\""})
        EXPECT_TRUE(mentions(checked.check.refusals, key)) << key;
}

TEST(Settings, AFileThatCannotBeReadIsRefused)
{
    // Root can read a file with no permissions, so the case would not be refused there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file; the server's own test runs this case as another user";
    const Checked readable(withMembers(""));
    ::chmod(readable.dir.file("config.json").c_str(), 0);
    // The file was valid when written. chmod 0 has since removed all its permissions, so only
    // reading can refuse it, and the refusal carries the system's reason text.
    const SettingsCheck check = checkSettings(readable.dir.path().string());
    EXPECT_FALSE(check.settings);
    EXPECT_TRUE(mentions(check.refusals, "cannot be read: Permission denied"));
}

// The file is taken; the line names the key, and the nearest known one for a slip.
TEST(Settings, UnknownRepeatedAndMissingKeysAreWarnings)
{
    const struct {
        const char* text;
        const char* warning;
        std::function<void(const Settings&)> expect;
    } cases[] = {
        {R"({"port":9000,"prot":1,"third":"","connectionstring":""})", R"("prot": unknown key, ignored; did you mean "port"?)",
         [](const Settings& s) { EXPECT_EQ(s.port, 9000); }},
        {R"({"port":9000,"brodcast":"1.2.3.4","third":"","connectionstring":""})",
         R"("brodcast": unknown key, ignored; did you mean "broadcast"?)",
         [](const Settings& s) { EXPECT_EQ(s.broadcast, "255.255.255.255"); }},
        {R"({"port":9000,"colour":"red","third":"","connectionstring":""})", R"("colour": unknown key, ignored)", {}},
        {R"({"port":9000,"port":9001,"third":"","connectionstring":""})", R"("port": repeated; the last value is used)",
         [](const Settings& s) { EXPECT_EQ(s.port, 9001); }},
        {R"({"port":9000,"Port":9002,"third":"","connectionstring":""})", R"("Port": repeated; the last value is used)",
         [](const Settings& s) { EXPECT_EQ(s.port, 9002); }},
        {R"({"third":"","connectionstring":""})", R"("port": missing; its default is used)",
         [](const Settings& s) { EXPECT_EQ(s.port, 8081); }},
        // Names inside a value are no keys of the file.
        {R"({"port":9000,"third":"","connectionstring":"","trusted_proxies":["10.0.0.1"],"x":{"port":1,"port":2}})",
         R"("x": unknown key)", [](const Settings& s) { EXPECT_EQ(s.port, 9000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Every file here is taken with exactly one warning. The misspelt "brodcast" is ignored,
        // so broadcast keeps its default. "Port" after "port" counts as a repeat, so keys match
        // regardless of case, and the last value, 9002, wins. The repeated "port" inside the value
        // of "x" is never looked at.
        const Checked checked{std::optional<std::string>(c.text)};
        ASSERT_EQ(checked.check.warnings.size(), 1u) << checked.check.warnings[0];
        EXPECT_NE(checked.check.warnings[0].find(c.warning), std::string::npos) << checked.check.warnings[0];
        // The colour case has no expect, as it changes no setting.
        if (c.expect)
            c.expect(checked.settings());
    }
}

TEST(Settings, NearestKeyTakesSlipsButNotStrangers)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"prot", "port"},
        {"PORT_", "port"},
        {"max_conections", "max_connections"},
        {"handler_timout", "handler_timeout"},
        {"connection_string", "connectionstring"},
        {"colour", std::nullopt},
        {"a", std::nullopt},
    };
    // nearestKey gives a known key for a near miss, ignoring case as "PORT_" shows, and nothing
    // for a name close to none.
    for (const auto& [name, nearest] : cases)
        EXPECT_EQ(kivra::host::nearestKey(name), nearest) << name;
}

TEST(Settings, LimitsOfTheTableTakeWholeNumbersAboveZero)
{
    const struct {
        const char* key;
        // A pointer to an int member of Limits, so one loop can set and compare every listed
        // field.
        int Limits::*field;
    } limits[] = {
        {.key = "max_message_size", .field = &Limits::maxMessageKb},
        {.key = "header_timeout", .field = &Limits::headerTimeoutSec},
        {.key = "max_connections", .field = &Limits::maxConnections},
        {.key = "max_cookies", .field = &Limits::maxCookies},
        {.key = "max_cookie_bytes", .field = &Limits::maxCookieBytes},
        {.key = "max_pages_per_client", .field = &Limits::maxPagesPerClient},
        {.key = "max_instances", .field = &Limits::maxInstances},
        {.key = "max_pending_body_mb", .field = &Limits::maxPendingBodyMb},
        {.key = "upload_quota_mb", .field = &Limits::uploadQuotaMb},
        {.key = "uploads_per_minute", .field = &Limits::uploadsPerMinute},
        {.key = "max_pending_body_per_client_mb", .field = &Limits::maxPendingBodyPerClientMb},
        {.key = "max_kept_answer_kb", .field = &Limits::maxKeptAnswerKb},
        {.key = "kept_answers_per_client_mb", .field = &Limits::keptAnswersPerClientMb},
        {.key = "kept_answers_mb", .field = &Limits::keptAnswersMb},
        {.key = "downloads_per_page", .field = &Limits::downloadsPerPage},
        {.key = "downloads_per_client_mb", .field = &Limits::downloadsPerClientMb},
        {.key = "downloads_mb", .field = &Limits::downloadsMb},
        {.key = "anonymous_upload_mb", .field = &Limits::anonymousUploadMb},
        {.key = "anonymous_upload_expire", .field = &Limits::anonymousUploadExpireSec},
        {.key = "max_upload_size", .field = &Limits::maxUploadMb},
        {.key = "handler_timeout", .field = &Limits::handlerTimeoutSec},
    };
    for (const auto& limit : limits) {
        SCOPED_TRACE(limit.key);
        // With no key present, the field keeps the value a default Limits has.
        EXPECT_EQ(Checked(withMembers("")).settings().limits.*limit.field, Limits().*limit.field);
        const std::string key = std::string("\"") + limit.key + "\":";
        EXPECT_EQ(Checked(withMembers(key + "7")).settings().limits.*limit.field, 7);
        // 2147483647, the largest int, is taken. 2147483648 is one past it and is refused, as are
        // -3 and the quoted "7".
        EXPECT_EQ(Checked(withMembers(key + "2147483647")).settings().limits.*limit.field, 2147483647);
        for (const char* wrong : {"-3", "2147483648", "\"7\""})
            EXPECT_FALSE(Checked(withMembers(key + wrong)).check.settings) << wrong;
    }
}

// Pages are written with the base the resource button chooses, the locale and the notice of
// the file, and the shunt flag of the command line.
TEST(Settings, PagesAreWrittenWithTheChosenBaseLocaleAndNotice)
{
    const Checked checked(withMembers(R"("locale":"en","disconnect":"Gone","disconnect_after":2)"));
    const struct {
        ResourceButton button;
        std::string base;
    } cases[] = {
        {ResourceButton::Local, "dist"},
        {ResourceButton::Public, pg::kPublicResourceBase},
        {ResourceButton::Third, "https://third.example/dist"},
    };
    for (const auto& c : cases) {
        // The button argument, not the settings' resource, picks the base: Local is "dist", Public
        // the fixed public base, and Third the file's "third" value. The last argument passes
        // through as the shunt flag.
        const pg::PageSettings page = kivra::host::pageSettings(checked.settings(), c.button, 4);
        EXPECT_EQ(page.resourceBase, c.base);
        EXPECT_EQ(page.locale, pg::PageLocale::en);
        EXPECT_EQ(page.disconnect, "Gone");
        // disconnect_after is read in seconds and given to pages in milliseconds, so 2 becomes
        // 2000.
        EXPECT_EQ(page.disconnectAfterMs, 2000);
        EXPECT_EQ(page.shuntFlag, 4);
    }
    // Without "locale" the pages are the Chinese ones.
    EXPECT_EQ(kivra::host::pageSettings(Checked(withMembers("")).settings(), ResourceButton::Local, 0).locale,
              pg::PageLocale::zhCN);
}
