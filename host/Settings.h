#pragma once
// The settings of one run: config.json checked once into one value that nothing changes
// afterwards, and the command line. A file that is there but wrong refuses the start, so that a
// slip cannot leave the server listening or broadcasting where the file said it must not.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pagegen/Globals.h"
#include "pagegen/Json.h"
#include "processing/Limits.h"
#include "processing/Request.h"

namespace kivra::host {

// The resource radio buttons of the console, in their order.
enum class ResourceButton { Local = 0, Public = 1, Third = 2 };

// What config.json sets, each member at its default until the file names it.
struct Settings {
    // The program folder, with a trailing "/", and the file the settings came from.
    std::string programDir;
    std::string configFile;

    int port = 8081;
    // Local without a file; a file without "resource" chooses the "third" base.
    ResourceButton resource = ResourceButton::Local;
    std::string third = pagegen::kPublicResourceBase;
    std::string connectionString;
    // Below the program folder, ending in "/".
    std::string uploadDir = "upload/";
    std::string disconnect = "Network is disconnected!";
    // Seconds a page waits for the server before it shows the disconnect text.
    int disconnectAfterSec = 30;
    bool nightRestart = true;
    std::optional<int> restartDate;
    std::string broadcast = "255.255.255.255";
    std::string listen = "0.0.0.0";
    // expire, errorhtml, metrics_from, restart_from, trusted_proxies, upload_folders and
    // show_errors.
    processing::RequestSettings requests;
    bool log = false;
    // Without "locale" the pages are the plain Chinese ones.
    std::optional<pagegen::PageLocale> locale;
    processing::Limits limits;
    int dbStatementTimeoutSec = 30;

    // The file's object as it was read, for the keys the server writes back into it.
    pagegen::Json document = pagegen::Json::object();
};

// The outcome of checking one settings file.
struct SettingsCheck {
    // Present unless something was refused.
    std::optional<Settings> settings;
    // Each line names the file, the key where there is one, and the reason.
    std::vector<std::string> refusals;
    // Unknown and repeated keys, and keys missing where a value was expected: the file is
    // still taken.
    std::vector<std::string> warnings;
};

// Checks configFile for the program folder programDir. A missing file gives every default; a
// file that cannot be read, is not a JSON object, or holds a key of the wrong type or out of its
// range is refused. Nothing is created or changed.
SettingsCheck checkSettingsFile(const std::string& configFile, const std::string& programDir);
// The same for the config.json of the program folder.
SettingsCheck checkSettings(const std::string& programDir);

// Creates the apps folder and the upload folder below the program folder (one level each); the
// reason when the upload folder cannot be made, which refuses the start as a bad key does.
std::optional<std::string> prepareFolders(const Settings& settings);

// What pages are written with under these settings, the resource button chosen and the shunt
// flag of the command line.
pagegen::PageSettings pageSettings(const Settings& settings, ResourceButton resource, int shuntFlag);

// The known key nearest to name, for a warning about a misspelt one; nothing when none is close.
std::optional<std::string> nearestKey(std::string_view name);

// The values the command line asks to apply; an empty optional leaves the setting unchanged.
struct CommandLineSettings {
    std::optional<int> port = std::nullopt;
    std::optional<int> left = std::nullopt;
    std::optional<int> top = std::nullopt;
    std::optional<int> width = std::nullopt;
    std::optional<int> height = std::nullopt;
    std::optional<int> shuntFlag = std::nullopt;

    bool operator==(const CommandLineSettings&) const = default;
};

// Reads the arguments after the program name. 1 or 2 arguments set the port, 3 also place
// the window, 5 also size it, 6 also set the shunt flag; 0, 4 or 7 and more apply nothing.
// A port that is not an integer gives 8081, a shunt flag -1, a window value nothing.
CommandLineSettings parseCommandLine(const std::vector<std::string>& args);

}  // namespace kivra::host
