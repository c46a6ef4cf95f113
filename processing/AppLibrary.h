#pragma once
// The library an app instance runs from. Beside apps/<name>.dll an operator may drop up to
// ten newer copies <name>__1.dll .. <name>__10.dll while the app is in use; the newest file
// wins, and it replaces the main file as soon as no live instance holds that one loaded.

#include <cstdint>
#include <optional>
#include <string>

#include "hosting/Contracts.h"

namespace kivra::processing {

// The file a new instance of the app loads, after replacing the main file by a newer
// version file where the main file is not in use; nothing when apps/<name>.dll does not
// exist or the name leads out of the apps folder. A version file wins only when its
// last-write time, at two-second resolution, is strictly later than every earlier candidate's.
std::optional<std::string> chooseAppLibrary(const std::string& appName);
// Deletes the app's version files, except those this process holds loaded.
void removeVersionFiles(const std::string& appName);

// One load of an app library for a new instance.
struct AppLibrary {
    std::uintptr_t handle = 0;  // 0 when nothing was loaded
    TKyLoad load = nullptr;     // the kyLoad export
    bool usable() const { return handle > 32 && load; }
};

// Chooses, loads and tidies up as above. A library that loads but lacks kyLoad, or was built
// against another SDK version, is logged and released again at once, so it does not stay in use.
AppLibrary loadAppLibrary(const std::string& appName);
// Refuses the library file from now on, and in the server started again in place, until the
// file changes: its kyLoad crashed, which costs a restart each time.
void rememberLoadCrash(const std::string& file);

}  // namespace kivra::processing
