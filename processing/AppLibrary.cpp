#include "processing/AppLibrary.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "hosting/LibraryLoader.h"
#include "pagegen/JsonFiles.h"
#include "pagegen/Log.h"
#include "processing/FolderWatch.h"
#include "processing/Paths.h"

namespace kivra::processing {

namespace fs = std::filesystem;
using kivra::hosting::LibraryLoader;

namespace {

constexpr int kVersionFiles = 10;

std::string versionFile(const std::string& mainFile, int k)
{
    return mainFile.substr(0, mainFile.size() - 4) + "__" + std::to_string(k) + ".dll";
}

// Puts a copy of source in place of target in one step, so that target is never missing:
// a failed copy leaves the old target as it was.
bool replaceByCopy(const std::string& source, const std::string& target)
{
    const std::string partial = target + ".partial";
    std::error_code ec;
    if (fs::copy_file(source, partial, fs::copy_options::overwrite_existing, ec))
        fs::rename(partial, target, ec);
    else if (!ec)
        ec = std::make_error_code(std::errc::io_error);
    if (ec)
        fs::remove(partial, ec);
    return !ec;
}

// Logs why a library is not used. The operator also sees it once per file on standard error,
// even with the log switched off: pages of that app show only the error page.
void refuse(const std::string& file, const std::string& reason)
{
    const std::string line = "App library " + file + " refused: " + reason;
    kivra::pagegen::AddMsg(" -> " + line);
    static std::set<std::string> told;
    if (told.insert(file + '\n' + reason).second)
        std::fprintf(stderr, "kivra-server: %s\n", line.c_str());
}

// Library files whose kyLoad crashed, each as its modification time and canonical path on a
// line of its own, kept in the environment so that the server started again in place after the
// crash knows them, and in a restart of that too.
constexpr const char* kLoadCrashesVariable = "KIVRA_LOAD_CRASHES";

std::string loadCrashLine(const std::string& file)
{
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(file, ec);
    const auto time = fs::last_write_time(file, ec);
    return std::to_string(ec ? 0 : time.time_since_epoch().count()) + ' ' + canonical.string() + '\n';
}

bool crashedAtLoad(const std::string& file)
{
    const char* known = std::getenv(kLoadCrashesVariable);
    return known && ('\n' + std::string(known)).find('\n' + loadCrashLine(file)) != std::string::npos;
}

// Why a loaded library cannot make instances; empty when it can. Its kyLoad must exist, and
// it must be built against this server's component model: another one may lay out the
// shared classes differently, and the first call would run on memory it misreads.
std::string unusableReason(LibraryLoader& loader, std::uintptr_t handle, bool hasLoad)
{
    if (!hasLoad)
        return "it has no kyLoad export";
    const auto version = reinterpret_cast<TKySdkVersion>(loader.symbol(handle, kivra::hosting::kExportSdkVersion));
    if (!version)
        return "it carries no SDK version (kySdkVersion); build it with this server's sdk/ folder";
    const char* built = version();
    if (!built || std::strcmp(built, kivra::hosting::sdkVersion()) != 0)
        return std::string("it was built with SDK ") + (built ? built : "(none)") + ", this server's is "
               + kivra::hosting::sdkVersion() + "; rebuild it with this server's sdk/ folder";
    return {};
}

// Nanoseconds since the epoch of a file's last change; nothing when it cannot be read.
std::optional<std::int64_t> modifiedAt(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::string folderOf(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash + 1);
}

// Looking for the ten version files costs twenty file lookups per new page. A main file
// whose folder had none is remembered with the folders' generation, which changes as soon
// as an entry is made there, and with the folder's change time: dropping a file in (or
// renaming one there) changes it, and the next page looks again. A folder changed in the
// last seconds is not trusted by its time, so that a file landing within the same tick of
// its clock is not missed.
class VersionFileWatch {
public:
    bool knownWithout(const std::string& mainFile)
    {
        const auto it = m_without.find(mainFile);
        if (it == m_without.end())
            return false;
        // The folders' generation answers without a look at the folder.
        if (it->second.generation != 0 && it->second.generation == folderGeneration())
            return true;
        return it->second.folderTime && modifiedAt(folderOf(mainFile)) == it->second.folderTime;
    }
    // Call with the folders' generation and the folder's change time taken before looking
    // for the files.
    void foundNone(const std::string& mainFile, std::uint64_t generation, std::optional<std::int64_t> folderTime)
    {
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        if (!(folderTime && *folderTime < nowNs - kSettledNs))
            folderTime.reset();
        if (generation != 0 || folderTime)
            m_without[mainFile] = Seen{generation, folderTime};
    }
    void forget(const std::string& mainFile) { m_without.erase(mainFile); }

private:
    static constexpr std::int64_t kSettledNs = 2'000'000'000;
    struct Seen {
        std::uint64_t generation = 0;  // 0: the folders were not watched
        std::optional<std::int64_t> folderTime;  // none: the folder had not settled
    };
    std::map<std::string, Seen> m_without;
};

VersionFileWatch& versionFileWatch()
{
    static VersionFileWatch watch;
    return watch;
}

}  // namespace

namespace {

// The file to load for an app whose main file is mainFile, and whether any version file
// was seen beside it.
struct Choice {
    std::optional<std::string> file;
    bool versionFiles = false;
};

Choice choose(const std::string& mainFile)
{
    // The folder has not changed since the main file was found there alone.
    if (versionFileWatch().knownWithout(mainFile))
        return {mainFile, false};
    const std::uint64_t generation = folderGeneration();
    if (!isWatchedFile(mainFile))
        return {};
    // The watched folders need no change time.
    const auto folderTime = generation != 0 ? std::nullopt : modifiedAt(folderOf(mainFile));
    int found = 0;
    std::string best = mainFile;
    double bestTime = kivra::pagegen::kyGetFileTime(best, 1);
    for (int k = 1; k <= kVersionFiles; ++k) {
        const std::string candidate = versionFile(mainFile, k);
        if (!isWatchedFile(candidate))
            continue;
        ++found;
        const double time = kivra::pagegen::kyGetFileTime(candidate, 1);
        if (time > bestTime) {
            bestTime = time;
            best = candidate;
        }
    }
    // Replacing a main file that live instances hold would let the loaded old copy shadow
    // the new one; those instances keep it, and new ones load the version file itself.
    if (best != mainFile && !LibraryLoader::instance().inUse(mainFile) && replaceByCopy(best, mainFile))
        best = mainFile;
    if (found == 0)
        versionFileWatch().foundNone(mainFile, generation, folderTime);
    else
        versionFileWatch().forget(mainFile);
    return {best, found > 0};
}

void removeVersionFilesOf(const std::string& mainFile)
{
    if (versionFileWatch().knownWithout(mainFile))
        return;
    for (int k = 1; k <= kVersionFiles; ++k) {
        const std::string file = versionFile(mainFile, k);
        std::error_code ignored;
        if (isFile(file) && !LibraryLoader::instance().inUse(file))
            fs::remove(file, ignored);
    }
}

}  // namespace

std::optional<std::string> chooseAppLibrary(const std::string& appName)
{
    const auto mainFile = appLibraryFile(appName + ".dll");
    return mainFile ? choose(*mainFile).file : std::nullopt;
}

void removeVersionFiles(const std::string& appName)
{
    if (const auto mainFile = appLibraryFile(appName + ".dll"))
        removeVersionFilesOf(*mainFile);
}

void rememberLoadCrash(const std::string& file)
{
    const char* known = std::getenv(kLoadCrashesVariable);
    ::setenv(kLoadCrashesVariable, ((known ? std::string(known) : std::string()) + loadCrashLine(file)).c_str(), 1);
}

AppLibrary loadAppLibrary(const std::string& appName)
{
    AppLibrary library;
    const auto mainFile = appLibraryFile(appName + ".dll");
    if (!mainFile)
        return library;
    const Choice choice = choose(*mainFile);
    if (!choice.file)
        return library;
    const std::string& file = *choice.file;
    // Each page would crash it again, and each crash restarts the server.
    if (crashedAtLoad(file)) {
        refuse(file, "its kyLoad crashed; it is loaded again once its file changes");
        return library;
    }
    LibraryLoader& loader = LibraryLoader::instance();
    library.handle = loader.load(file);
    // Where none was seen a moment ago, there is none to remove.
    if (choice.versionFiles)
        removeVersionFilesOf(*mainFile);
    if (!library.handle) {
        refuse(file, "it does not load: " + loader.lastError());
        return library;
    }
    library.load = reinterpret_cast<TKyLoad>(loader.symbol(library.handle, kivra::hosting::kAppExportLoad));
    if (const std::string reason = unusableReason(loader, library.handle, library.load != nullptr); !reason.empty()) {
        refuse(file, reason);
        loader.release(library.handle);
        return AppLibrary{};
    }
    return library;
}

}  // namespace kivra::processing
