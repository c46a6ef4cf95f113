/*
 * Checks how the app demo is picked from apps/ in the program folder: demo.dll against version
 * files demo__N.dll, compared by modification time. Here chooseAppLibrary answers the main file's
 * path, or nothing when there is no main file, and removeVersionFiles leaves the winner's contents
 * in the main file. loadAppLibrary combines these with LibraryLoader, so it loads a version where
 * it stands while another instance holds the main file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "hosting/LibraryLoader.h"
#include "processing/AppLibrary.h"
#include "ProgramFolder.h"

namespace kivra::processing {
namespace {

namespace fs = std::filesystem;
using kivra::hosting::LibraryLoader;
using kivra::tests::ProgramFolder;

// A time on an even second, an hour ago; files are dated in seconds from it.
fs::file_time_type evenBase()
{
    // Floors a time an hour back to whole seconds, which keeps every dated file, at most minutes
    // later, in the past.
    const auto now = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // Steps back 0 or 1 second to reach an even count. The double modulo stays in range for
    // negative counts: -7 gives ((-1)+2)%2 = 1, so the base becomes -8. A one-second offset then
    // stays within the same even second.
    return now - std::chrono::seconds(((seconds % 2) + 2) % 2);
}

struct DatedFile {
    const char* name;  // below apps/
    int second;        // after the base time
};

TEST(AppLibraryTest, NewestVersionFileReplacesTheMainFile)
{
    // left is the sorted content of apps/ after removeVersionFiles has run.
    const struct {
        const char* title;
        std::vector<DatedFile> files;
        const char* mainContent;  // nullptr: no library at all
        std::vector<std::string> left;
    } cases[] = {
        {"main file alone", {{"demo.dll", 0}}, "demo.dll", {"demo.dll"}},
        {"a newer version wins", {{"demo.dll", 0}, {"demo__3.dll", 300}}, "demo__3.dll", {"demo.dll"}},
        {"the newest of several wins",
         {{"demo.dll", 0}, {"demo__1.dll", 300}, {"demo__2.dll", 420}}, "demo__2.dll", {"demo.dll"}},
        {"same even second does not win", {{"demo.dll", 0}, {"demo__1.dll", 1}}, "demo.dll", {"demo.dll"}},
        {"equal times: the lowest number wins",
         {{"demo.dll", 0}, {"demo__2.dll", 60}, {"demo__1.dll", 60}}, "demo__1.dll", {"demo.dll"}},
        {"an older version loses", {{"demo.dll", 60}, {"demo__4.dll", 0}}, "demo.dll", {"demo.dll"}},
        {"numbers beyond ten are no versions",
         {{"demo.dll", 0}, {"demo__11.dll", 300}}, "demo.dll", {"demo.dll", "demo__11.dll"}},
        {"versions without the main file", {{"demo__1.dll", 300}}, nullptr, {}},
    };
    const fs::file_time_type base = evenBase();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ProgramFolder folder;
        for (const DatedFile& file : c.files) {
            // Each file holds its own name, so the main file's contents show which file won.
            folder.write(std::string("apps/") + file.name, file.name);
            fs::last_write_time(folder.path(std::string("apps/") + file.name), base + std::chrono::seconds(file.second));
        }
        const auto chosen = chooseAppLibrary("demo");
        // With no main file nothing is chosen, and removeVersionFiles is not run.
        if (!c.mainContent) {
            EXPECT_FALSE(chosen.has_value());
            continue;
        }
        removeVersionFiles("demo");
        ASSERT_TRUE(chosen.has_value());
        // Whichever file wins, the answer is the main file's path.
        EXPECT_EQ(*chosen, folder.path("apps/demo.dll"));
        EXPECT_EQ(folder.read("apps/demo.dll"), c.mainContent);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder.path("apps")))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        // Beaten versions are deleted too, while demo__11.dll counts as no version and stays.
        EXPECT_EQ(left, c.left);
    }
}

// A folder found without version files is not looked through again until it changes; a
// version dropped in later, or renamed into place, still wins at the next page.
TEST(AppLibraryTest, VersionFileDroppedInLaterIsFound)
{
    const fs::file_time_type base = evenBase();
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed into place" : "written in place");
        ProgramFolder folder;
        folder.write("apps/demo.dll", "old");
        // The new build starts outside apps/, dated five minutes after the main file.
        folder.write("demo-new.dll", "new");
        fs::last_write_time(folder.path("apps/demo.dll"), base);
        fs::last_write_time(folder.path("demo-new.dll"), base + std::chrono::minutes(5));
        // A folder that has not changed for an hour.
        fs::last_write_time(folder.path("apps"), base);
        // Two pages in a row find no version and leave the old contents.
        for (int page = 0; page < 2; ++page)
            EXPECT_EQ(chooseAppLibrary("demo"), folder.path("apps/demo.dll"));
        EXPECT_EQ(folder.read("apps/demo.dll"), "old");

        // The renamed file keeps its own date and the written one is given the same date, so
        // either way the version is newer than the main file.
        if (renamed) {
            fs::rename(folder.path("demo-new.dll"), folder.path("apps/demo__2.dll"));
        } else {
            folder.write("apps/demo__2.dll", "new");
            fs::last_write_time(folder.path("apps/demo__2.dll"), base + std::chrono::minutes(5));
        }
        EXPECT_EQ(chooseAppLibrary("demo"), folder.path("apps/demo.dll"));
        removeVersionFiles("demo");
        EXPECT_EQ(folder.read("apps/demo.dll"), "new");
        EXPECT_FALSE(fs::exists(folder.path("apps/demo__2.dll")));
    }
}

TEST(AppLibraryTest, LiveInstanceKeepsTheMainFileAndNewInstancesLoadTheVersion)
{
    ProgramFolder folder;
    folder.library("apps/demo.dll", KIVRA_FIXTURE_APP);
    folder.library("apps/demo__3.dll", KIVRA_FIXTURE_APP);
    const fs::file_time_type base = evenBase();
    fs::last_write_time(folder.path("apps/demo.dll"), base);
    fs::last_write_time(folder.path("apps/demo__3.dll"), base + std::chrono::minutes(5));
    LibraryLoader& loader = LibraryLoader::instance();
    // The loader's paths are compared in weakly canonical form.
    const auto canonical = [&](const char* name) { return fs::weakly_canonical(folder.path(name)).string(); };

    // Keeping the main file loaded stands in for a live instance of the app.
    const std::uintptr_t liveInstance = loader.load(folder.path("apps/demo.dll"));
    std::vector<std::uintptr_t> loads;
    for (int round = 0; round < 2; ++round) {
        const AppLibrary library = loadAppLibrary("demo");
        ASSERT_TRUE(library.usable());
        // While the main file is held, each new instance loads the version from its own file, and
        // that file stays in place.
        EXPECT_EQ(loader.pathOf(library.handle), canonical("apps/demo__3.dll"));
        EXPECT_TRUE(fs::exists(folder.path("apps/demo__3.dll")));
        loads.push_back(library.handle);
    }
    // Every load is released, so nothing holds either file when loadAppLibrary runs next.
    for (const std::uintptr_t load : loads)
        loader.release(load);
    loader.release(liveInstance);

    // Nothing holds either file now: the version takes the main file's place.
    const AppLibrary library = loadAppLibrary("demo");
    ASSERT_TRUE(library.usable());
    EXPECT_EQ(loader.pathOf(library.handle), canonical("apps/demo.dll"));
    EXPECT_FALSE(fs::exists(folder.path("apps/demo__3.dll")));
    loader.release(library.handle);
}

TEST(AppLibraryTest, LibraryWithoutKyLoadIsNotKeptInUse)
{
    ProgramFolder folder;
    folder.library("apps/direct.dll", KIVRA_FIXTURE_DIRECT);
    // The direct fixture has no kyLoad, so the library is unusable and its file is not left in
    // use.
    const AppLibrary library = loadAppLibrary("direct");
    EXPECT_FALSE(library.usable());
    EXPECT_FALSE(LibraryLoader::instance().inUse(folder.path("apps/direct.dll")));
    EXPECT_FALSE(loadAppLibrary("missing").usable());
    // A name with a parent step is unusable, and so is an unknown name.
    EXPECT_FALSE(loadAppLibrary("../apps/direct").usable());
}

}  // namespace
}  // namespace kivra::processing
