/*
 * Reads config.json into a checked Settings value, with refusals that stop start-up and warnings
 * that only inform. A table of keys pairs each name with a converter that checks the JSON value
 * and stores it. checkSettingsFile first refuses a file that cannot give an object, then applies
 * every key, and then walks the member names in file order to report repeats and unknown names,
 * suggesting the nearest known key. The rest turns settings and command-line arguments into the
 * page settings and console choices.
 */
#include "host/Settings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <system_error>

#include "pagegen/Components.h"
#include "pagegen/JsonFiles.h"
#include "pagegen/TextCoding.h"

namespace kivra::host {

namespace pg = kivra::pagegen;
namespace fs = std::filesystem;

namespace {

constexpr int kDefaultPort = 8081;
constexpr int kLargest = std::numeric_limits<int>::max();

// Why a value cannot be taken; the key and the file are added by the caller.
struct Refused {
    // Thrown by the converters and caught per key in checkSettingsFile, so one bad value does not
    // hide the others.
    std::string reason;
};

// How a value is shown in a message: short, as written in the file.
std::string shown(const pg::Json& value)
{
    std::string text = value.write();
    // Longer writings become their first 77 characters plus "...", 80 in all.
    return text.size() > 80 ? text.substr(0, 77) + "..." : text;
}

// A whole number within [low, high]; raises Refused for anything else.
int wholeNumber(const pg::Json& value, std::int64_t low, std::int64_t high)
{
    if (!value.isNumber())
        throw Refused{"not a number: " + shown(value)};
    const double number = value.toDouble();
    // A non-integer JSON number still passes when it has no fraction (3.0 gives 3, 2.5 is
    // refused).
    if (!value.isInteger() && number != std::trunc(number))
        throw Refused{"not a whole number: " + shown(value)};
    // The range is checked on the double, before the cast to int, so a huge value is refused
    // rather than wrapped.
    if (number < static_cast<double>(low) || number > static_cast<double>(high))
        throw Refused{shown(value) + " is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")"};
    return static_cast<int>(value.toInt());
}

std::string text(const pg::Json& value)
{
    if (!value.isString())
        throw Refused{"not a text: " + shown(value)};
    return value.str();
}

// A switch written as a number (0 is off) or as true and false.
bool flag(const pg::Json& value)
{
    if (value.isBool())
        return value.toBool();
    if (!value.isNumber())
        throw Refused{"not a number or true/false: " + shown(value)};
    // Any nonzero number counts as on, so 2 and -1 both switch it on.
    return !value.equalsNumber(0);
}

bool isIpv4(const std::string& address)
{
    in_addr parsed{};
    return ::inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

bool isIpAddress(const std::string& address)
{
    in6_addr parsed{};
    // Accepts IPv4 or IPv6 text forms, not host names.
    return isIpv4(address) || ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

std::string ipv4Address(const pg::Json& value)
{
    std::string address = text(value);
    if (!isIpv4(address))
        throw Refused{"not an IPv4 address: " + shown(value)};
    return address;
}

// One text or a list of texts, each passing check.
std::vector<std::string> textList(const pg::Json& value, const std::function<bool(const std::string&)>& check,
                                  const char* what)
{
    std::vector<std::string> list;
    const auto take = [&](const pg::Json& entry) {
        std::string item = text(entry);
        // An empty check, as for upload_folders, lets every text through.
        if (check && !check(item))
            throw Refused{std::string("not ") + what + ": " + shown(entry)};
        list.push_back(std::move(item));
    };
    // A single text becomes a list of one; an empty array gives an empty list.
    if (value.isArray()) {
        for (std::size_t i = 0; i < value.count(); ++i)
            take(value[i]);
    } else if (value.isString()) {
        take(value);
    } else {
        throw Refused{"not a text or a list of texts: " + shown(value)};
    }
    return list;
}

// The configured folder relative to the program folder, always ending in "/"; a trailing
// backslash, written for the original platform, counts as the separator. A folder outside the
// program folder would put uploads where the operator never meant them to go.
std::string uploadDir(const pg::Json& value)
{
    // Traced: "" gives "upload/", "files\\" gives "files/", "files" gives "files/", while "/srv/x"
    // and "a/../b" are refused.
    std::string dir = pg::kyTrim(text(value));
    if (dir.empty())
        return "upload/";
    if (dir.back() == '\\')
        dir.back() = '/';
    else if (dir.back() != '/')
        dir += '/';
    const fs::path path(dir);
    // Any ".." step is refused, even one that would come back inside, such as "a/../b/".
    if (path.is_absolute() || std::any_of(path.begin(), path.end(), [](const fs::path& step) { return step == ".."; }))
        throw Refused{"not a folder below the program folder: " + shown(value)};
    return dir;
}

pg::PageLocale locale(const pg::Json& value)
{
    const std::optional<pg::PageLocale> named = pg::localeNamed(text(value));
    if (!named)
        throw Refused{"not a known locale (\"en\" or \"zh-CN\"): " + shown(value)};
    return *named;
}

// One key: its name and how its value goes into the settings.
struct Key {
    const char* name;
    // Converts and stores the value; throws Refused or JsonError when the value cannot be taken.
    std::function<void(const pg::Json&, Settings&)> take;
    // Named in a warning when the file lacks it: it was always expected there.
    bool expected = false;
};

// A limit of the README's table: a whole number in its range.
Key limitKey(const char* name, int processing::Limits::*field, int low = 1)
{
    // The range runs from low to the largest int; low defaults to 1, so only keys that pass 0,
    // such as handler_timeout, allow zero.
    return {name, [field, low](const pg::Json& v, Settings& s) { s.limits.*field = wholeNumber(v, low, kLargest); }};
}

const std::vector<Key>& keys()
{
    using L = processing::Limits;
    // Built once, on the first call; its order is the order keys are applied and their refusals
    // and missing-key warnings listed.
    static const std::vector<Key> table = {
        {"port", [](const pg::Json& v, Settings& s) { s.port = wholeNumber(v, 1, 65535); }, true},
        {"resource",
         [](const pg::Json& v, Settings& s) {
             const int mode = wholeNumber(v, std::numeric_limits<int>::min(), kLargest);
             // Any whole number is taken: 0 gives Local, 1 gives Public, every other value Third.
             s.resource = mode == 0 ? ResourceButton::Local : mode == 1 ? ResourceButton::Public : ResourceButton::Third;
         }},
        {"third", [](const pg::Json& v, Settings& s) { s.third = text(v); }, true},
        {"connectionstring", [](const pg::Json& v, Settings& s) { s.connectionString = text(v); }, true},
        {"max_upload_size", [](const pg::Json& v, Settings& s) { s.limits.maxUploadMb = wholeNumber(v, 1, kLargest); }},
        {"expire", [](const pg::Json& v, Settings& s) { s.requests.expireSec = wholeNumber(v, 1, kLargest); }},
        {"upload_dir", [](const pg::Json& v, Settings& s) { s.uploadDir = uploadDir(v); }},
        {"errorhtml", [](const pg::Json& v, Settings& s) { s.requests.errorHtml = text(v); }},
        {"disconnect", [](const pg::Json& v, Settings& s) { s.disconnect = text(v); }},
        {"disconnect_after", [](const pg::Json& v, Settings& s) { s.disconnectAfterSec = wholeNumber(v, 1, 3600); }},
        {"nightrestart", [](const pg::Json& v, Settings& s) { s.nightRestart = flag(v); }},
        {"restartdate",
         [](const pg::Json& v, Settings& s) { s.restartDate = wholeNumber(v, std::numeric_limits<int>::min(), kLargest); }},
        {"broadcast", [](const pg::Json& v, Settings& s) { s.broadcast = ipv4Address(v); }},
        {"listen", [](const pg::Json& v, Settings& s) { s.listen = ipv4Address(v); }},
        {"metrics_from", [](const pg::Json& v, Settings& s) { s.requests.metricsFrom = textList(v, isIpAddress, "an IP address"); }},
        {"restart_from", [](const pg::Json& v, Settings& s) { s.requests.restartFrom = textList(v, isIpAddress, "an IP address"); }},
        {"trusted_proxies",
         [](const pg::Json& v, Settings& s) { s.requests.trustedProxies = textList(v, isIpAddress, "an IP address"); }},
        {"upload_folders", [](const pg::Json& v, Settings& s) { s.requests.uploadFolders = textList(v, {}, ""); }},
        {"log", [](const pg::Json& v, Settings& s) { s.log = flag(v); }},
        {"locale", [](const pg::Json& v, Settings& s) { s.locale = locale(v); }},
        {"show_errors",
         [](const pg::Json& v, Settings& s) {
             if (!v.isBool())
                 throw Refused{"not true or false: " + shown(v)};
             s.requests.showErrors = v.toBool();
         }},
        {"db_statement_timeout",
         [](const pg::Json& v, Settings& s) { s.dbStatementTimeoutSec = wholeNumber(v, 1, kLargest); }},
        // 0 switches the watchdog's restart off.
        limitKey("handler_timeout", &L::handlerTimeoutSec, 0),
        limitKey("max_message_size", &L::maxMessageKb),
        limitKey("header_timeout", &L::headerTimeoutSec),
        limitKey("max_connections", &L::maxConnections),
        limitKey("max_cookies", &L::maxCookies),
        limitKey("max_cookie_bytes", &L::maxCookieBytes),
        limitKey("max_pages_per_client", &L::maxPagesPerClient),
        limitKey("max_instances", &L::maxInstances),
        limitKey("max_pending_body_mb", &L::maxPendingBodyMb),
        limitKey("upload_quota_mb", &L::uploadQuotaMb),
        limitKey("uploads_per_minute", &L::uploadsPerMinute),
        limitKey("max_pending_body_per_client_mb", &L::maxPendingBodyPerClientMb),
        limitKey("max_kept_answer_kb", &L::maxKeptAnswerKb),
        limitKey("kept_answers_per_client_mb", &L::keptAnswersPerClientMb),
        limitKey("kept_answers_mb", &L::keptAnswersMb),
        limitKey("downloads_per_page", &L::downloadsPerPage),
        limitKey("downloads_per_client_mb", &L::downloadsPerClientMb),
        limitKey("downloads_mb", &L::downloadsMb),
        limitKey("anonymous_upload_mb", &L::anonymousUploadMb),
        limitKey("anonymous_upload_expire", &L::anonymousUploadExpireSec),
    };
    return table;
}

const Key* keyNamed(std::string_view name)
{
    // Case-insensitive; used only to tell known names from unknown ones in the file's member list.
    for (const Key& key : keys())
        if (pg::asciiEqualNoCase(name, key.name))
            return &key;
    return nullptr;
}

// Edits (insert, delete or replace a letter, or swap two neighbours, in any letter case) from
// one name to another.
std::size_t editDistance(std::string_view a, std::string_view b)
{
    const auto same = [](char x, char y) { return pg::asciiEqualNoCase(std::string_view(&x, 1), std::string_view(&y, 1)); };
    // d[i][j] holds the distance between the first i letters of a and the first j of b.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            // Counts a swap of two neighbouring letters as one edit: "prot" to "port" is 1, not 2.
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The file-level refusal: a file that is there but gives no settings object.
std::optional<std::string> fileProblem(const std::string& configFile, pg::Json& document, std::vector<std::string>& names)
{
    std::string content;
    try {
        content = pg::kyReadJsonText(configFile);
    } catch (const std::system_error& error) {
        return "cannot be read: " + error.code().message();
    }
    // A whitespace-only file is reported as empty instead of as a JSON parse error.
    if (content.find_first_not_of(" \t\r\n") == std::string::npos)
        return std::string("is empty, not a JSON object");
    try {
        document = pg::Json::parse(content);
    } catch (const pg::JsonError& error) {
        return std::string("is not JSON: ") + error.what();
    }
    if (!document.isObject())
        return "is not a JSON object but " + std::string(document.isArray() ? "an array" : "a single value");
    // The member names come from the text, in file order, repeats included, which the repeat check
    // in checkSettingsFile needs.
    names = pg::kyMemberNames(content);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> nearestKey(std::string_view name)
{
    const Key* best = nullptr;
    std::size_t bestDistance = 0;
    for (const Key& key : keys()) {
        const std::size_t distance = editDistance(name, key.name);
        // Strict less-than keeps the earlier table key on a tie.
        if (!best || distance < bestDistance) {
            best = &key;
            bestDistance = distance;
        }
    }
    // A third of the name may be wrong, so that a short name is not matched to anything.
    if (!best || bestDistance > std::max<std::size_t>(1, std::string_view(best->name).size() / 3))
        return std::nullopt;
    return best->name;
}

SettingsCheck checkSettingsFile(const std::string& configFile, const std::string& programDir)
{
    SettingsCheck check;
    Settings settings;
    settings.programDir = programDir.ends_with('/') ? programDir : programDir + '/';
    settings.configFile = configFile;
    std::error_code ec;
    // A missing file is no refusal: the settings keep their defaults and start-up goes on.
    if (!fs::exists(configFile, ec)) {
        check.settings = std::move(settings);
        return check;
    }
    const std::string prefix = configFile + ": ";
    if (!fs::is_regular_file(configFile, ec)) {
        // A path that exists but is not a regular file gives a refusal and no settings.
        check.refusals.push_back(prefix + "is not a file");
        return check;
    }
    std::vector<std::string> names;
    if (const std::optional<std::string> problem = fileProblem(configFile, settings.document, names)) {
        check.refusals.push_back(prefix + *problem);
        return check;
    }

    const pg::Json& document = settings.document;
    // A file without "resource" chooses the third base, as it always has.
    settings.resource = ResourceButton::Third;
    for (const Key& key : keys()) {
        const pg::Json& value = document[key.name];
        if (!document.has(key.name)) {
            if (key.expected)
                check.warnings.push_back(prefix + "\"" + key.name + "\": missing; its default is used");
            continue;
        }
        try {
            // A converter may fail after some keys are stored; the settings are dropped below when
            // any refusal was collected.
            key.take(value, settings);
        } catch (const Refused& refused) {
            check.refusals.push_back(prefix + "\"" + key.name + "\": " + refused.reason);
        } catch (const pg::JsonError& error) {
            check.refusals.push_back(prefix + "\"" + key.name + "\": " + error.what());
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const auto earlier = [&](const std::string& other) { return pg::asciiEqualNoCase(other, name); };
        // Compares only with earlier names, case-insensitively, so a repeated key is warned about
        // once per repeat and not also as unknown.
        if (std::any_of(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), earlier)) {
            check.warnings.push_back(prefix + "\"" + name + "\": repeated; the last value is used");
            continue;
        }
        if (keyNamed(name))
            continue;
        const std::optional<std::string> nearest = nearestKey(name);
        check.warnings.push_back(prefix + "\"" + name + "\": unknown key, ignored"
                                 + (nearest ? "; did you mean \"" + *nearest + "\"?" : std::string()));
    }
    // Any refusal leaves check.settings empty, so the caller gets the reasons but no settings.
    if (check.refusals.empty())
        check.settings = std::move(settings);
    return check;
}

SettingsCheck checkSettings(const std::string& programDir)
{
    const std::string folder = programDir.ends_with('/') ? programDir : programDir + '/';
    return checkSettingsFile(folder + "config.json", folder);
}

std::optional<std::string> prepareFolders(const Settings& settings)
{
    // A missing apps folder is made for the operator; failing to make it is not fatal, the app
    // list simply stays empty.
    std::error_code ec;
    // create_directory makes only the last folder, here and for the upload folder, so an
    // upload_dir of "a/b/" fails while "a" does not exist.
    fs::create_directory(settings.programDir + "apps", ec);
    const fs::path upload = fs::path(settings.programDir) / settings.uploadDir;
    // An existing folder is kept as it is; only a missing one is created.
    if (!fs::is_directory(upload, ec) && !fs::create_directory(upload, ec))
        return settings.configFile + ": \"upload_dir\": cannot create " + upload.string() + ": " + ec.message();
    return std::nullopt;
}

pagegen::PageSettings pageSettings(const Settings& settings, ResourceButton resource, int shuntFlag)
{
    pagegen::PageSettings page;
    // Local uses the "dist" folder, Public the fixed public base, and Third the configured third
    // text.
    page.resourceBase = resource == ResourceButton::Local    ? std::string("dist")
                        : resource == ResourceButton::Public ? std::string(pg::kPublicResourceBase)
                                                             : settings.third;
    page.locale = settings.locale.value_or(pg::PageLocale::zhCN);
    page.disconnect = settings.disconnect;
    // disconnect_after is at most 3600, so the product (3600000 at most) fits an int.
    page.disconnectAfterMs = settings.disconnectAfterSec * 1000;
    page.shuntFlag = shuntFlag;
    return page;
}

namespace {

// A whole decimal number with an optional sign; nothing for any other text.
std::optional<int> integerArgument(std::string_view argument)
{
    // from_chars takes no leading '+', so it is removed here; "+-5" keeps its '+' and is refused.
    if (argument.size() > 1 && argument[0] == '+' && argument[1] != '-')
        argument.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), value);
    // Text left after the digits ("8081x") or a value beyond int gives nothing.
    if (ec != std::errc() || end != argument.data() + argument.size())
        return std::nullopt;
    return value;
}

}  // namespace

CommandLineSettings parseCommandLine(const std::vector<std::string>& args)
{
    CommandLineSettings out;
    const std::size_t n = args.size();
    // Only 1, 2, 3, 5 or 6 arguments are read; any other count leaves every choice unset.
    if (n == 0 || n == 4 || n > 6)
        return out;
    // A port that is not a number falls back to 8081; with two arguments the second is ignored.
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
