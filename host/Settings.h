#pragma once
// The settings step of start-up and the command line: they fill the settings globals of
// pagegen/Globals.h and the limits of processing/Limits.h, and tell the console what to show.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivra::host {

// The resource radio buttons of the console, in their order.
enum class ResourceButton { Local = 0, Public = 1, Third = 2 };

// What the settings step leaves for the console to apply once its controls exist.
struct SettingsResult {
    // False when config.json is not a JSON object: no key was read, every default applies.
    bool ok = true;
    std::string error;
    // One line per key that was missing where needed or bad, and so kept its default; every
    // other key was applied.
    std::vector<std::string> problems;
    ResourceButton resourceButton = ResourceButton::Local;
    // The "restart night" box; its designed state is checked.
    bool nightRestart = true;
    // Kept for the database step; empty without config.json.
    std::string connectionString;
    // The port edit shows this.
    int port = 8081;
};

// Runs the settings step for the program folder programDir: sets gsMainDir, creates apps/,
// resets giPort and gjoConfig, then applies config.json when it exists, each key on its own:
// a bad key is logged and listed in the result and keeps its default. Nothing is raised.
SettingsResult loadSettings(const std::string& programDir);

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
