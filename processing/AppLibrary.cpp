#include "processing/AppLibrary.h"

#include <filesystem>

#include "hosting/LibraryLoader.h"
#include "pagegen/JsonFiles.h"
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

}  // namespace

std::optional<std::string> chooseAppLibrary(const std::string& appName)
{
    const auto mainFile = appLibraryFile(appName + ".dll");
    if (!mainFile || !isFile(*mainFile))
        return std::nullopt;
    std::string best = *mainFile;
    double bestTime = kivra::pagegen::kyGetFileTime(best, 1);
    for (int k = 1; k <= kVersionFiles; ++k) {
        const std::string candidate = versionFile(*mainFile, k);
        if (!isFile(candidate))
            continue;
        const double time = kivra::pagegen::kyGetFileTime(candidate, 1);
        if (time > bestTime) {
            bestTime = time;
            best = candidate;
        }
    }
    // Replacing a main file that live instances hold would let the loaded old copy shadow
    // the new one; those instances keep it, and new ones load the version file itself.
    if (best != *mainFile && !LibraryLoader::instance().inUse(*mainFile) && replaceByCopy(best, *mainFile))
        best = *mainFile;
    return best;
}

void removeVersionFiles(const std::string& appName)
{
    const auto mainFile = appLibraryFile(appName + ".dll");
    if (!mainFile)
        return;
    for (int k = 1; k <= kVersionFiles; ++k) {
        const std::string file = versionFile(*mainFile, k);
        std::error_code ignored;
        if (isFile(file) && !LibraryLoader::instance().inUse(file))
            fs::remove(file, ignored);
    }
}

AppLibrary loadAppLibrary(const std::string& appName)
{
    AppLibrary library;
    const auto file = chooseAppLibrary(appName);
    if (!file)
        return library;
    LibraryLoader& loader = LibraryLoader::instance();
    library.handle = loader.load(*file);
    removeVersionFiles(appName);
    if (library.handle)
        library.load = reinterpret_cast<TKyLoad>(loader.symbol(library.handle, kivra::hosting::kAppExportLoad));
    if (library.handle && !library.load) {
        loader.release(library.handle);
        library.handle = 0;
    }
    return library;
}

}  // namespace kivra::processing
