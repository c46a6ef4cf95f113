// The answers kept about the program folder's and the apps folder's files follow every change
// of their entries, made before the next question.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ProgramFolder.h"
#include "processing/FolderWatch.h"
#include "processing/Paths.h"

using kivra::processing::folderGeneration;
using kivra::processing::isWatchedFile;
using kivra::tests::ProgramFolder;
namespace fs = std::filesystem;

namespace {

// One scenario: before builds the entries, the asked path is queried while they stand, change
// alters them, and expected is the answer required afterwards. Before the change the opposite
// answer is required, so each case checks one answer turning into the other.
struct Case {
    const char* name;
    std::function<void(const ProgramFolder&)> before;
    const char* asked;  // relative to the program folder
    std::function<void(const ProgramFolder&)> change;
    bool expected;
};

}  // namespace

TEST(FolderWatchTest, AnswersFollowTheFoldersEntries)
{
    // A temporary folder outside any program folder. The link case points into it and then removes
    // the target there, so no entry inside the program folder changes. Two lambdas capture it by
    // reference, so it lives for the whole test.
    const kivra::tests::TempDir outside;
    const Case cases[] = {
        {.name = "a file made in the program folder",
         .before = [](const ProgramFolder&) {},
         .asked = "demo",
         .change = [](const ProgramFolder& f) { f.write("demo"); },
         .expected = true},
        {.name = "a file removed from the program folder",
         .before = [](const ProgramFolder& f) { f.write("demo"); },
         .asked = "demo",
         .change = [](const ProgramFolder& f) { fs::remove(f.path("demo")); },
         .expected = false},
        {.name = "a library renamed into the apps folder",
         .before = [](const ProgramFolder& f) { f.write("apps/other.dll"); f.write("new.dll"); },
         .asked = "apps/demo.dll",
         .change = [](const ProgramFolder& f) { fs::rename(f.path("new.dll"), f.path("apps/demo.dll")); },
         .expected = true},
        {.name = "a library renamed out of the apps folder",
         .before = [](const ProgramFolder& f) { f.write("apps/demo.dll"); },
         .asked = "apps/demo.dll",
         .change = [](const ProgramFolder& f) { fs::rename(f.path("apps/demo.dll"), f.path("demo.old")); },
         .expected = false},
        {.name = "the apps folder made after the question",
         .before = [](const ProgramFolder&) {},
         .asked = "apps/demo.dll",
         .change = [](const ProgramFolder& f) { f.write("apps/demo.dll"); },
         .expected = true},
        {.name = "the apps folder replaced by another",
         .before = [](const ProgramFolder& f) { f.write("apps/other.dll"); f.write("next/demo.dll"); },
         .asked = "apps/demo.dll",
         .change =
             [](const ProgramFolder& f) {
                 // No entry inside the old apps folder changes. The asked path now resolves into a
                 // different directory, where the file exists, so the kept answer (false) must
                 // give way to true.
                 fs::rename(f.path("apps"), f.path("gone"));
                 fs::rename(f.path("next"), f.path("apps"));
             },
         .expected = true},
        {.name = "a file made in the new apps folder",
         .before =
             [](const ProgramFolder& f) {
                 // The asked file exists nowhere yet: apps is empty and next holds only another
                 // library.
                 f.write("next/other.dll");
                 fs::create_directories(f.path("apps"));
             },
         .asked = "apps/demo.dll",
         .change =
             [](const ProgramFolder& f) {
                 // The apps folder that was first asked about is deleted, and the next folder
                 // takes its name.
                 fs::remove_all(f.path("apps"));
                 fs::rename(f.path("next"), f.path("apps"));
                 // Asked once in the new folder before the file comes.
                 isWatchedFile(f.path("apps/demo.dll"));
                 // The file is made only after a question was asked inside the replacement folder.
                 // The replacement's own entries must therefore be followed too, not only the fact
                 // that the folder was swapped.
                 f.write("apps/demo.dll");
             },
         .expected = true},
        {.name = "the target of a link removed",
         .before =
             [&outside](const ProgramFolder& f) {
                 // The link's entry stays in apps throughout. Only its target, outside the program
                 // folder, disappears, and the answer must still turn false.
                 std::ofstream(outside.file("target.dll")) << "x";
                 fs::create_directories(f.path("apps"));
                 fs::create_symlink(outside.file("target.dll"), f.path("apps/demo.dll"));
             },
         .asked = "apps/demo.dll",
         .change = [&outside](const ProgramFolder&) { fs::remove(outside.file("target.dll")); },
         .expected = false},
    };
    // Each case builds its own program folder, so no kept answer from an earlier case can carry
    // over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        c.before(folder);
        // The question uses the absolute path, the same path that isFile is given at the end.
        const std::string asked = folder.path(c.asked);
        // Asked twice, so that the second answer is the kept one.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(isWatchedFile(asked), !c.expected);
        // The change runs between kept answers and the next question; nothing else tells the watch
        // to refresh.
        c.change(folder);
        EXPECT_EQ(isWatchedFile(asked), c.expected);
        // The kept answer must agree with isFile asked about the same path after the change.
        EXPECT_EQ(isWatchedFile(asked), kivra::processing::isFile(asked));
    }
}

// Answers for one program folder must not be taken from, or lost to, another folder that is asked
// about while the first still exists.
TEST(FolderWatchTest, AnotherProgramFolderIsAnsweredForItself)
{
    ProgramFolder first;
    first.write("apps/demo.dll");
    const std::string firstApp = first.path("apps/demo.dll");
    EXPECT_TRUE(isWatchedFile(firstApp));
    {
        // The second folder has no apps/demo.dll. Answering true here would mean the first
        // folder's kept answer had been reused for a path that only looks alike.
        ProgramFolder second;
        EXPECT_FALSE(isWatchedFile(second.path("apps/demo.dll")));
        EXPECT_TRUE(isWatchedFile(firstApp));
    }
    // Asked again after the second folder is destroyed, the first folder's answer must still be
    // true.
    EXPECT_TRUE(isWatchedFile(firstApp));
}

// Writing to a file (a database beside the program) changes no entry; making, removing or
// renaming one does.
TEST(FolderWatchTest, GenerationMovesWithEntriesOnly)
{
    ProgramFolder folder;
    folder.write("apps/demo.dll");
    folder.write("data.db");
    // The generation is read once both files exist. Every later reading is compared with this one
    // or with the reading before it.
    const auto generation = folderGeneration();
    // The test requires a nonzero generation once the folder has entries.
    ASSERT_NE(generation, 0u);
    // Appending to both files, one of them inside apps, changes their contents but no entry, so
    // the generation must stay put.
    std::ofstream(folder.path("data.db"), std::ios::app) << "more";
    std::ofstream(folder.path("apps/demo.dll"), std::ios::app) << "more";
    EXPECT_EQ(folderGeneration(), generation);
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"made", [&] { folder.write("apps/demo__1.dll"); }},
        {"removed", [&] { fs::remove(folder.path("apps/demo__1.dll")); }},
        {"renamed", [&] { fs::rename(folder.path("data.db"), folder.path("data.old")); }},
    };
    // Each change is compared with the reading just before it, not with the first. Made, removed
    // and renamed must each move the generation on their own, even when one step undoes the one
    // before.
    auto last = generation;
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        change.change();
        const auto now = folderGeneration();
        EXPECT_NE(now, last);
        last = now;
    }
}
