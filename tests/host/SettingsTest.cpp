#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/Settings.h"
#include "pagegen/Globals.h"
#include "processing/Limits.h"
#include "tests/fixtures/TempDir.h"

namespace pg = kivra::pagegen;
namespace fs = std::filesystem;
using kivra::host::loadSettings;
using kivra::host::ResourceButton;
using kivra::host::SettingsResult;
using kivra::tests::TempDir;

namespace {

// Puts every global the settings step writes back as it was, so cases do not leak into each other.
class GlobalsGuard {
public:
    GlobalsGuard()
        : m_mainDir(pg::gsMainDir)
        , m_port(pg::giPort)
        , m_expire(pg::giExpire)
        , m_uploadDir(pg::gsUploadDir)
        , m_errorHtml(pg::gsErrorHtml)
        , m_resourceBase(pg::gaResourceBase)
        , m_resourceMode(pg::giResourceMode)
        , m_config(pg::gjoConfig)
        , m_broadcast(pg::gsBroadcast)
        , m_limits(kivra::processing::limits())
    {
    }
    ~GlobalsGuard()
    {
        pg::gsMainDir = m_mainDir;
        pg::giPort = m_port;
        pg::giExpire = m_expire;
        pg::gsUploadDir = m_uploadDir;
        pg::gsErrorHtml = m_errorHtml;
        pg::gaResourceBase = m_resourceBase;
        pg::giResourceMode = m_resourceMode;
        pg::gjoConfig = m_config;
        pg::gsBroadcast = m_broadcast;
        kivra::processing::limits() = m_limits;
    }

private:
    std::string m_mainDir;
    int m_port;
    int m_expire;
    std::string m_uploadDir;
    std::string m_errorHtml;
    std::array<std::string, 3> m_resourceBase;
    int m_resourceMode;
    pg::Json m_config;
    std::string m_broadcast;
    kivra::processing::Limits m_limits;
};

// The keys the step reads unconditionally, all valid.
pg::Json minimalConfig()
{
    pg::Json config = pg::Json::object();
    config.set("port", 9000);
    config.set("third", "https://third.example/dist");
    config.set("connectionstring", "DriverID=SQLite;Database=kivra.db;");
    return config;
}

std::string readFile(const std::string& name)
{
    std::ostringstream text;
    text << std::ifstream(name).rdbuf();
    return text.str();
}

// One program folder with one config.json, and the globals restored afterwards.
struct Step {
    explicit Step(const std::optional<std::string>& configText)
    {
        if (configText)
            std::ofstream(dir.file("config.json")) << *configText;
        result = loadSettings(dir.path().string());
    }
    explicit Step(const pg::Json& config)
        : Step(std::optional<std::string>(config.write()))
    {
    }

    GlobalsGuard guard;
    TempDir dir;
    SettingsResult result;
};

pg::Json configWith(const std::function<void(pg::Json&)>& change)
{
    pg::Json config = minimalConfig();
    change(config);
    return config;
}

}  // namespace

TEST(Settings, WithoutConfigFileEveryDefaultApplies)
{
    Step step(std::nullopt);

    EXPECT_TRUE(step.result.ok);
    EXPECT_EQ(pg::gsMainDir, step.dir.path().string() + "/");
    EXPECT_TRUE(fs::is_directory(step.dir.path() / "apps"));
    EXPECT_EQ(pg::giPort, 8081);
    EXPECT_EQ(step.result.port, 8081);
    EXPECT_EQ(step.result.resourceButton, ResourceButton::Local);
    EXPECT_EQ(pg::currentResourceBase(), "dist");
    EXPECT_EQ(pg::disconnectText(), "Network is disconnected!");
    EXPECT_TRUE(step.result.nightRestart);
    EXPECT_EQ(step.result.connectionString, "");
    EXPECT_EQ(pg::gsUploadDir, "upload/");
}

TEST(Settings, KeysOfConfigFileApplyAndTheFileStaysUntouched)
{
    const pg::Json config = configWith([](pg::Json& c) {
        c.set("expire", 30);
        c.set("errorhtml", "<p>gone</p>");
        c.set("broadcast", "127.255.255.255");
    });
    Step step(config);

    ASSERT_TRUE(step.result.ok) << step.result.error;
    EXPECT_EQ(pg::giPort, 9000);
    EXPECT_EQ(step.result.port, 9000);
    EXPECT_EQ(pg::gsThird, "https://third.example/dist");
    EXPECT_EQ(step.result.connectionString, "DriverID=SQLite;Database=kivra.db;");
    EXPECT_EQ(pg::giExpire, 30);
    EXPECT_EQ(kivra::processing::limits().maxUploadMb, 60);
    EXPECT_EQ(pg::gsErrorHtml, "<p>gone</p>");
    EXPECT_EQ(pg::gsBroadcast, "127.255.255.255");
    // The notice text is put into memory only.
    EXPECT_EQ(pg::gjoConfig["disconnect"].str(), "Network is disconnected!");
    EXPECT_EQ(readFile(step.dir.file("config.json")), config.write());
}

TEST(Settings, BroadcastDefaultsToTheWholeNetwork)
{
    Step step(minimalConfig());
    ASSERT_TRUE(step.result.ok) << step.result.error;
    EXPECT_EQ(pg::gsBroadcast, "255.255.255.255");
}

TEST(Settings, LocaleChoosesThePagesLanguageAndAnUnknownOneIsReported)
{
    const struct {
        const char* value;  // nullptr: no "locale" key
        pg::PageLocale locale;
        bool reported;
    } cases[] = {
        {nullptr, pg::PageLocale::zhCN, false},
        {"zh-CN", pg::PageLocale::zhCN, false},
        {"zh-cn", pg::PageLocale::zhCN, false},
        {"EN", pg::PageLocale::en, false},
        {"fr", pg::PageLocale::en, true},
        {"", pg::PageLocale::en, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        ::testing::internal::CaptureStderr();
        Step step(configWith([&](pg::Json& config) {
            if (c.value)
                config.set("locale", c.value);
        }));
        const std::string errors = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(step.result.ok) << step.result.error;
        EXPECT_EQ(pg::pageLocale(), c.locale);
        EXPECT_EQ(errors.find("unknown locale") != std::string::npos, c.reported) << errors;
    }
}

TEST(Settings, UploadDirIsTrimmedEndsInSlashAndIsCreated)
{
    struct Case {
        const char* configured;
        const char* expected;
    };
    const Case cases[] = {
        {"files", "files/"}, {"  files\\  ", "files/"}, {"files/", "files/"},
        {"", "upload/"},     {" \t ", "upload/"},       {"a/b", "a/b/"},
    };
    for (const Case& c : cases) {
        GlobalsGuard guard;
        TempDir dir;
        fs::create_directory(dir.path() / "a");
        std::ofstream(dir.file("config.json")) << configWith([&](pg::Json& j) { j.set("upload_dir", c.configured); }).write();

        const SettingsResult result = loadSettings(dir.path().string());

        ASSERT_TRUE(result.ok) << c.configured << ": " << result.error;
        EXPECT_EQ(pg::gsUploadDir, c.expected) << c.configured;
        EXPECT_TRUE(fs::is_directory(dir.path() / c.expected)) << c.configured;
    }
}

TEST(Settings, ResourceChoosesTheBaseOfPages)
{
    struct Case {
        std::optional<int> resource;
        ResourceButton button;
        std::string base;
    };
    const Case cases[] = {
        {0, ResourceButton::Local, "dist"},
        {1, ResourceButton::Public, pg::kPublicResourceBase},
        {2, ResourceButton::Third, "https://third.example/dist"},
        {7, ResourceButton::Third, "https://third.example/dist"},
        {std::nullopt, ResourceButton::Third, "https://third.example/dist"},
    };
    for (const Case& c : cases) {
        Step step(configWith([&](pg::Json& j) {
            if (c.resource)
                j.set("resource", *c.resource);
        }));
        const std::string label = c.resource ? std::to_string(*c.resource) : "absent";
        ASSERT_TRUE(step.result.ok) << label << ": " << step.result.error;
        EXPECT_EQ(step.result.resourceButton, c.button) << label;
        EXPECT_EQ(pg::currentResourceBase(), c.base) << label;
    }
}

TEST(Settings, NightRestartIsOffOnlyForZero)
{
    const std::pair<std::optional<int>, bool> cases[] = {{0, false}, {1, true}, {std::nullopt, true}};
    for (const auto& [value, checked] : cases) {
        Step step(configWith([&](pg::Json& j) {
            if (value)
                j.set("nightrestart", *value);
        }));
        ASSERT_TRUE(step.result.ok) << step.result.error;
        EXPECT_EQ(step.result.nightRestart, checked) << (value ? std::to_string(*value) : "absent");
    }
}

TEST(Settings, MaxUploadSizeGivesAByteLimitThatNeverWraps)
{
    const std::pair<int, std::int64_t> cases[] = {
        {1, 1'048'576},
        {2047, 2'146'435'072},
        {4096, 4'294'967'296},
    };
    for (const auto& [megabytes, bytes] : cases) {
        Step step(configWith([&](pg::Json& j) { j.set("max_upload_size", megabytes); }));
        ASSERT_TRUE(step.result.ok) << step.result.error;
        EXPECT_EQ(kivra::processing::limits().maxUploadMb, megabytes);
        EXPECT_EQ(kivra::processing::limits().uploadBytes(), bytes) << megabytes;
    }
}

TEST(Settings, LimitsTakeWholeNumbersAboveZero)
{
    const struct {
        const char* key;
        int kivra::processing::Limits::*field;
        int builtIn;
    } limits[] = {
        {.key = "max_message_size", .field = &kivra::processing::Limits::maxMessageKb, .builtIn = 1024},
        {.key = "header_timeout", .field = &kivra::processing::Limits::headerTimeoutSec, .builtIn = 10},
        {.key = "max_connections", .field = &kivra::processing::Limits::maxConnections, .builtIn = 10000},
        {.key = "max_cookies", .field = &kivra::processing::Limits::maxCookies, .builtIn = 50},
        {.key = "max_cookie_bytes", .field = &kivra::processing::Limits::maxCookieBytes, .builtIn = 16384},
        // Each address's share of what all clients share.
        {.key = "max_pending_body_per_client_mb", .field = &kivra::processing::Limits::maxPendingBodyPerClientMb, .builtIn = 32},
        {.key = "max_kept_answer_kb", .field = &kivra::processing::Limits::maxKeptAnswerKb, .builtIn = 256},
        {.key = "kept_answers_per_client_mb", .field = &kivra::processing::Limits::keptAnswersPerClientMb, .builtIn = 32},
        {.key = "kept_answers_mb", .field = &kivra::processing::Limits::keptAnswersMb, .builtIn = 512},
        {.key = "downloads_per_page", .field = &kivra::processing::Limits::downloadsPerPage, .builtIn = 16},
        {.key = "downloads_per_client_mb", .field = &kivra::processing::Limits::downloadsPerClientMb, .builtIn = 64},
        {.key = "downloads_mb", .field = &kivra::processing::Limits::downloadsMb, .builtIn = 512},
        {.key = "anonymous_upload_mb", .field = &kivra::processing::Limits::anonymousUploadMb, .builtIn = 0},
        {.key = "anonymous_upload_expire", .field = &kivra::processing::Limits::anonymousUploadExpireSec, .builtIn = 3600},
    };
    for (const auto& limit : limits) {
        SCOPED_TRACE(limit.key);
        {
            Step step(minimalConfig());
            EXPECT_EQ(kivra::processing::limits().*limit.field, limit.builtIn);
        }
        const std::pair<std::int64_t, int> values[] = {{7, 7}, {0, limit.builtIn}, {-3, limit.builtIn},
                                                       {std::int64_t{1} << 40, 2147483647}};
        for (const auto& [value, expected] : values) {
            Step step(configWith([&](pg::Json& j) { j.set(limit.key, value); }));
            ASSERT_TRUE(step.result.ok) << step.result.error;
            EXPECT_EQ(kivra::processing::limits().*limit.field, expected) << value;
        }
    }
}

TEST(Settings, ABadKeyCostsOnlyItself)
{
    // Every case spoils one key; the keys around it, "broadcast" above all, must still apply.
    const auto others = [](pg::Json& j) {
        j.set("expire", 30);
        j.set("errorhtml", "<p>gone</p>");
        j.set("nightrestart", 0);
        j.set("max_connections", 77);
        j.set("broadcast", "127.255.255.255");
    };
    const std::string builtInThird = pg::gsThird;
    struct Case {
        const char* name;
        const char* key;  // the key the one problem names
        std::function<void(pg::Json&)> spoil;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"port missing", "port", [](pg::Json& j) { j.remove("port"); }, [] { EXPECT_EQ(pg::giPort, 8081); }},
        {"port null", "port", [](pg::Json& j) { j.set("port", nullptr); }, [] { EXPECT_EQ(pg::giPort, 8081); }},
        {"port not a number", "port", [](pg::Json& j) { j.set("port", "abc"); }, [] { EXPECT_EQ(pg::giPort, 8081); }},
        {"third missing", "third", [](pg::Json& j) { j.remove("third"); },
         [&] { EXPECT_EQ(pg::gsThird, builtInThird); }},
        {"third a number", "third", [](pg::Json& j) { j.set("third", 5); },
         [&] { EXPECT_EQ(pg::gsThird, builtInThird); }},
        {"connection string missing", "connectionstring", [](pg::Json& j) { j.remove("connectionstring"); }, [] {}},
        {"upload folder without parent", "upload_dir", [](pg::Json& j) { j.set("upload_dir", "no/such"); },
         [] { EXPECT_EQ(pg::gsUploadDir, "upload/"); }},
        {"expire not a number", "expire", [](pg::Json& j) { j.set("expire", "soon"); },
         [] { EXPECT_EQ(pg::giExpire, 600); }},
        {"a limit not a number", "max_cookies", [](pg::Json& j) { j.set("max_cookies", "many"); },
         [] { EXPECT_EQ(kivra::processing::limits().maxCookies, 50); }},
        {"errorhtml not a text", "errorhtml", [](pg::Json& j) { j.set("errorhtml", pg::Json::array()); }, [] {}},
        {"broadcast not an address", "broadcast", [](pg::Json& j) { j.set("broadcast", "the office"); },
         [] { EXPECT_EQ(pg::gsBroadcast, "255.255.255.255"); }},
        {"broadcast a number", "broadcast", [](pg::Json& j) { j.set("broadcast", 127); },
         [] { EXPECT_EQ(pg::gsBroadcast, "255.255.255.255"); }},
    };
    const std::string defaultErrorHtml = pg::gsErrorHtml;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        Step step(configWith([&](pg::Json& j) {
            others(j);
            c.spoil(j);
        }));
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(step.result.ok) << step.result.error;
        ASSERT_EQ(step.result.problems.size(), 1u);
        EXPECT_NE(step.result.problems[0].find(std::string("\"") + c.key + "\""), std::string::npos)
            << step.result.problems[0];
        EXPECT_NE(errors.find(step.result.problems[0]), std::string::npos) << errors;
        c.check();
        EXPECT_EQ(step.result.port, pg::giPort);
        EXPECT_EQ(pg::giExpire, std::string(c.key) == "expire" ? 600 : 30);
        EXPECT_EQ(pg::gsErrorHtml, std::string(c.key) == "errorhtml" ? defaultErrorHtml : "<p>gone</p>");
        EXPECT_FALSE(step.result.nightRestart);
        EXPECT_EQ(kivra::processing::limits().maxConnections, 77);
        EXPECT_EQ(pg::gjoConfig["disconnect"].str(), "Network is disconnected!");
        if (std::string(c.key) != "broadcast")
            EXPECT_EQ(pg::gsBroadcast, "127.255.255.255");
    }
}

TEST(Settings, AFileThatIsNoObjectLeavesEveryDefault)
{
    for (const char* text : {R"({"port": 9000, "broadcast": "127.255.255.255",)", R"([{"port": 9000}])"}) {
        SCOPED_TRACE(text);
        ::testing::internal::CaptureStderr();
        Step step{std::optional<std::string>(text)};
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(step.result.ok);
        EXPECT_NE(errors.find(step.result.error), std::string::npos) << errors;
        EXPECT_EQ(pg::giPort, 8081);
        EXPECT_EQ(step.result.port, 8081);
        EXPECT_TRUE(step.result.nightRestart);
        EXPECT_EQ(pg::gsBroadcast, "255.255.255.255");
    }
}
