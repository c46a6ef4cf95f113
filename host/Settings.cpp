#include "host/Settings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string_view>
#include <system_error>

#include "data/DbDrivers.h"
#include "pagegen/Globals.h"
#include "pagegen/JsonFiles.h"
#include "pagegen/Log.h"
#include "processing/Limits.h"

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

// A limit of config.json: a whole number above 0, else the built-in value stays.
void applyLimit(const pg::Json& config, const char* key, int& limit)
{
    if (!config.has(key))
        return;
    const std::int64_t value = config[key].toInt();
    if (value > 0)
        limit = static_cast<int>(std::min<std::int64_t>(value, std::numeric_limits<int>::max()));
}

// Text of a key that must be a string; raises for anything else, null included.
std::string textOf(const pg::Json& value)
{
    if (!value.isString())
        throw pg::JsonError(value.isNull() ? "missing" : "not a text: " + value.write().substr(0, 80));
    return value.str();
}

// An IPv4 address in dotted form, as the UDP channel sends to.
std::string broadcastFrom(const pg::Json& value)
{
    std::string address = textOf(value);
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        throw pg::JsonError("not an IPv4 address: " + address.substr(0, 80));
    return address;
}

// Reads one key of config.json. A key that is missing where it is needed, or whose value is
// bad, is told to the operator and keeps its default; every other key still applies, so that
// one slip in the file (a port written as text) cannot leave later keys such as "broadcast"
// unread.
void readKey(SettingsResult& result, const char* key, const std::function<void()>& apply)
{
    try {
        apply();
    } catch (const std::exception& error) {
        std::string problem = std::string("config.json: \"") + key + "\": " + error.what() + "; its default is used";
        pg::logNotice(problem);
        result.problems.push_back(std::move(problem));
    }
}

// The keys of config.json in the order the step applies them, each on its own.
void applyConfig(SettingsResult& result)
{
    const pg::Json& config = pg::gjoConfig;

    readKey(result, "port", [&] {
        const pg::Json& port = config["port"];
        if (port.isNull())
            throw pg::JsonError("missing");
        pg::giPort = static_cast<int>(port.toInt());
        result.port = pg::giPort;
    });

    // Mirrors the radio button's click handler so the globals are right before the console exists.
    if (config["resource"].equalsNumber(0))
        result.resourceButton = ResourceButton::Local;
    else if (config["resource"].equalsNumber(1))
        result.resourceButton = ResourceButton::Public;
    else
        result.resourceButton = ResourceButton::Third;
    pg::giResourceMode = static_cast<int>(result.resourceButton);

    readKey(result, "third", [&] { pg::gsThird = textOf(config["third"]); });
    readKey(result, "connectionstring", [&] { result.connectionString = textOf(config["connectionstring"]); });

    readKey(result, "max_upload_size", [&] {
        if (config.has("max_upload_size"))
            processing::limits().maxUploadMb = static_cast<int>(config["max_upload_size"].toInt());
    });
    readKey(result, "expire", [&] {
        if (config.has("expire"))
            pg::giExpire = static_cast<int>(config["expire"].toInt());
    });
    readKey(result, "upload_dir", [&] {
        if (!config.has("upload_dir"))
            return;
        const std::string dir = uploadDirFrom(textOf(config["upload_dir"]));
        const fs::path folder = fs::path(pg::gsMainDir) / dir;
        std::error_code ec;
        if (!fs::is_directory(folder, ec) && !fs::create_directory(folder, ec))
            throw fs::filesystem_error("cannot create the upload folder", folder, ec);
        pg::gsUploadDir = dir;
    });
    readKey(result, "errorhtml", [&] {
        if (config.has("errorhtml"))
            pg::gsErrorHtml = textOf(config["errorhtml"]);
    });
    if (!config.has("disconnect"))
        pg::gjoConfig.set("disconnect", kDefaultDisconnect);
    result.nightRestart = !config["nightrestart"].equalsNumber(0);
    processing::Limits& limits = processing::limits();
    const std::pair<const char*, int*> limitKeys[] = {
        {"max_message_size", &limits.maxMessageKb},
        {"header_timeout", &limits.headerTimeoutSec},
        {"handler_timeout", &limits.handlerTimeoutSec},
        {"max_connections", &limits.maxConnections},
        {"max_cookies", &limits.maxCookies},
        {"max_cookie_bytes", &limits.maxCookieBytes},
        {"max_pages_per_client", &limits.maxPagesPerClient},
        {"max_instances", &limits.maxInstances},
        {"max_pending_body_mb", &limits.maxPendingBodyMb},
        {"upload_quota_mb", &limits.uploadQuotaMb},
        {"uploads_per_minute", &limits.uploadsPerMinute},
        {"db_statement_timeout", &data::dbSettings().statementTimeoutSec},
        {"max_pending_body_per_client_mb", &limits.maxPendingBodyPerClientMb},
        {"max_kept_answer_kb", &limits.maxKeptAnswerKb},
        {"kept_answers_per_client_mb", &limits.keptAnswersPerClientMb},
        {"kept_answers_mb", &limits.keptAnswersMb},
        {"downloads_per_page", &limits.downloadsPerPage},
        {"downloads_per_client_mb", &limits.downloadsPerClientMb},
        {"downloads_mb", &limits.downloadsMb},
        {"anonymous_upload_mb", &limits.anonymousUploadMb},
        {"anonymous_upload_expire", &limits.anonymousUploadExpireSec},
    };
    for (const auto& [key, limit] : limitKeys)
        readKey(result, key, [&] { applyLimit(config, key, *limit); });
    pg::gsBroadcast = kDefaultBroadcast;
    readKey(result, "broadcast", [&] {
        if (config.has("broadcast"))
            pg::gsBroadcast = broadcastFrom(config["broadcast"]);
    });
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

    // A file that is not one JSON object leaves no key to read: the operator is told, and every
    // key keeps its default.
    if (pg::kyLoadJsonFile(pg::gjoConfig, configFile) != 0 || !pg::gjoConfig.isObject()) {
        pg::gjoConfig = pg::Json::object();
        result.ok = false;
        result.error = "config.json is not a JSON object; every setting keeps its default";
        pg::logNotice(result.error);
        return result;
    }
    applyConfig(result);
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

}  // namespace kivra::host
