#include "host/Settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include "pagegen/Globals.h"
#include "pagegen/JsonFiles.h"

namespace kivra::host {

namespace pg = kivra::pagegen;
namespace fs = std::filesystem;

namespace {

constexpr int kDefaultPort = 8081;
constexpr const char* kDefaultUploadDir = "upload/";
constexpr const char* kDefaultDisconnect = "Network is disconnected!";
constexpr const char* kDefaultBroadcast = "255.255.255.255";

// Blanks and control characters, as the operator's hand-written file may carry them.
std::string trimmed(const std::string& text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return text.substr(first, last - first);
}

// The configured folder relative to the program folder, always ending in "/"; a trailing
// backslash, written for the original platform, counts as the separator.
std::string uploadDirFrom(const std::string& configured)
{
    std::string dir = trimmed(configured);
    if (dir.empty())
        return kDefaultUploadDir;
    if (dir.back() == '\\')
        dir.back() = '/';
    else if (dir.back() != '/')
        dir += '/';
    return dir;
}

// A whole decimal number with an optional sign; nothing for any other text.
std::optional<int> integerArgument(std::string_view text)
{
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A limit of config.json: a whole number above 0, else the built-in value stays. A value
// that is not a number is a conversion error like any other key's.
void applyLimit(const pg::Json& config, const char* key, int& limit)
{
    if (!config.has(key))
        return;
    const std::int64_t value = config[key].toInt();
    if (value > 0)
        limit = static_cast<int>(std::min<std::int64_t>(value, std::numeric_limits<int>::max()));
}

// The keys of config.json in the order the step applies them; raises on a conversion error
// or when the upload folder cannot be created.
void applyConfig(SettingsResult& result)
{
    const pg::Json& config = pg::gjoConfig;

    pg::giPort = static_cast<int>(config["port"].toInt());
    result.port = pg::giPort;

    // Mirrors the radio button's click handler so the globals are right before the console exists.
    if (config["resource"].equalsNumber(0))
        result.resourceButton = ResourceButton::Local;
    else if (config["resource"].equalsNumber(1))
        result.resourceButton = ResourceButton::Public;
    else
        result.resourceButton = ResourceButton::Third;
    pg::giResourceMode = static_cast<int>(result.resourceButton);

    pg::gsThird = config["third"].toText();
    result.connectionString = config["connectionstring"].toText();

    if (config.has("max_upload_size"))
        pg::giMaxUploadSize = static_cast<int>(config["max_upload_size"].toInt());
    if (config.has("expire"))
        pg::giExpire = static_cast<int>(config["expire"].toInt());
    if (config.has("upload_dir")) {
        pg::gsUploadDir = uploadDirFrom(config["upload_dir"].toText());
        const fs::path folder = fs::path(pg::gsMainDir) / pg::gsUploadDir;
        std::error_code ec;
        if (!fs::is_directory(folder, ec) && !fs::create_directory(folder, ec))
            throw fs::filesystem_error("Cannot create the upload folder", folder, ec);
    }
    if (config.has("errorhtml"))
        pg::gsErrorHtml = config["errorhtml"].toText();
    if (!config.has("disconnect"))
        pg::gjoConfig.set("disconnect", kDefaultDisconnect);
    result.nightRestart = !config["nightrestart"].equalsNumber(0);
    applyLimit(config, "max_message_size", pg::giMaxMessageSize);
    applyLimit(config, "header_timeout", pg::giHeaderTimeout);
    applyLimit(config, "max_connections", pg::giMaxConnections);
    applyLimit(config, "max_cookies", pg::giMaxCookies);
    applyLimit(config, "max_cookie_bytes", pg::giMaxCookieBytes);
    applyLimit(config, "max_pages_per_client", pg::giMaxPagesPerClient);
    applyLimit(config, "max_instances", pg::giMaxInstances);
    applyLimit(config, "max_pending_body_mb", pg::giMaxPendingBodyMb);
    applyLimit(config, "upload_quota_mb", pg::giUploadQuotaMb);
    applyLimit(config, "uploads_per_minute", pg::giUploadsPerMinute);
    pg::gsBroadcast = config.has("broadcast") ? config["broadcast"].toText() : std::string(kDefaultBroadcast);
    if (config.has("locale") && !(config["locale"].isString() && pg::localeNamed(config["locale"].str())))
        std::fprintf(stderr, "kivra-server: config.json: unknown locale %s, pages are written in \"en\"\n",
                     config["locale"].write().c_str());
}

}  // namespace

SettingsResult loadSettings(const std::string& programDir)
{
    SettingsResult result;
    pg::gsMainDir = programDir.ends_with('/') ? programDir : programDir + '/';

    // A missing apps folder is made for the operator; failing to make it is not fatal here,
    // the app list simply stays empty.
    std::error_code ignored;
    fs::create_directory(pg::gsMainDir + "apps", ignored);

    pg::giPort = kDefaultPort;
    result.port = kDefaultPort;
    pg::gjoConfig = pg::Json::object();

    const std::string configFile = pg::gsMainDir + "config.json";
    if (!fs::exists(configFile, ignored))
        return result;

    pg::kyLoadJsonFile(pg::gjoConfig, configFile);
    try {
        applyConfig(result);
    } catch (const std::exception& error) {
        result.ok = false;
        result.error = error.what();
    }
    return result;
}

CommandLineSettings parseCommandLine(const std::vector<std::string>& args)
{
    CommandLineSettings out;
    const std::size_t n = args.size();
    if (n == 0 || n == 4 || n > 6)
        return out;
    out.port = integerArgument(args[0]).value_or(kDefaultPort);
    if (n >= 3) {
        out.left = integerArgument(args[1]);
        out.top = integerArgument(args[2]);
    }
    if (n >= 5) {
        out.width = integerArgument(args[3]);
        out.height = integerArgument(args[4]);
    }
    if (n == 6)
        out.shuntFlag = integerArgument(args[5]).value_or(-1);
    return out;
}

std::int64_t uploadByteLimit(int megabytes)
{
    return std::int64_t{megabytes} * 1024 * 1024;
}

}  // namespace kivra::host
