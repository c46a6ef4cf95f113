/*
 * Each test copies fixture plug-in libraries into a temporary folder under chosen names, loads
 * that folder with loadVclFolder, and then checks the global table gaVclDlls, its name index
 * goVclIndex, the load state of each library and the keys asked for in vain. TearDown calls
 * releaseVclDlls after every test, so each test starts from an empty table with no plug-in still
 * held by LibraryLoader. Further tests call a loaded plug-in's entry points on the host's own
 * components and check that an exception thrown in a plug-in reaches the host.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "hosting/LibraryLoader.h"
#include "hosting/VclDlls.h"
#include "hosting/VclLoadStates.h"
#include "tests/fixtures/TempDir.h"

using namespace kivra::hosting;
namespace fs = std::filesystem;

namespace {

// Which of the eight entry points and the binary one a plug-in has, in the table's order.
std::array<bool, 9> entryPoints(const TKYVclDLL& dll)
{
    // The same order as the arrays the tests compare against: the eight entry points, then
    // GetLines.
    return {dll.GetExtra != nullptr, dll.GetEvent != nullptr,  dll.GetHead != nullptr,
            dll.GetTail != nullptr,  dll.GetData != nullptr,   dll.GetMount != nullptr,
            dll.GetAction != nullptr, dll.GetMethods != nullptr, dll.GetLines != nullptr};
}

void addLine(void* context, const char* line, std::size_t length)
{
    // The line is copied by its length, so it need not end in a null byte.
    static_cast<std::vector<std::string>*>(context)->emplace_back(line, length);
}

class VclDlls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The same fixture goes in twice, the second time under a mixed-case name, to show that
        // the key is the lower-case file name.
        const std::pair<const char*, const char*> copies[] = {
            {KIVRA_FIXTURE_KYTFIXTURE, "kytfixture.dll"},
            {KIVRA_FIXTURE_KYTFIXTURE, "KyTUpper.DLL"},
            {KIVRA_FIXTURE_KYTMISSING, "kytmissing.dll"},
            {KIVRA_FIXTURE_KYTTHROWS, "kytthrows.dll"},
            {KIVRA_FIXTURE_KYTFOREIGN, "kytforeign.dll"},
            {KIVRA_FIXTURE_KYTNEWER, "kytnewer.dll"},
            {KIVRA_FIXTURE_KYTNULLVERSION, "kytnullversion.dll"},
        };
        for (const auto& [from, to] : copies)
            fs::copy_file(from, m_dir.path() / to);
        // A text file with a library's name: it counts as a library but fails to load, while
        // notes.txt is ignored because it does not end in ".dll".
        std::ofstream(m_dir.file("broken.dll")) << "not a library";
        std::ofstream(m_dir.file("notes.txt")) << "not a plug-in";
    }
    void TearDown() override { releaseVclDlls(); }

    kivra::tests::TempDir m_dir;
};

}  // namespace

TEST_F(VclDlls, LoadsEveryLibraryOfTheFolderUnderItsLowerCaseName)
{
    std::vector<std::pair<int, int>> progress;
    const int loaded = loadVclFolder(m_dir.path().string(), [&](int done, int total) { progress.emplace_back(done, total); });

    // The two copies of the fixture, kytmissing and kytthrows load; broken, foreign, newer and
    // nullversion do not.
    EXPECT_EQ(loaded, 4);
    // Every "*.dll" counts towards the progress, those that do not load or are refused too.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8}, {7, 8}, {8, 8}}));
    std::set<std::string> keys;
    // Every index entry points at the table row whose DllName is the key itself.
    for (const auto& [key, index] : goVclIndex) {
        keys.insert(key);
        EXPECT_EQ(gaVclDlls.at(static_cast<std::size_t>(index)).DllName, key);
    }
    EXPECT_EQ(keys, (std::set<std::string>{"kytfixture.dll", "kytmissing.dll", "kytthrows.dll", "kytupper.dll"}));

    constexpr std::array<bool, 9> all{true, true, true, true, true, true, true, true, true};
    // Only GetHead and GetData, positions 2 and 4 in entryPoints' order, are present.
    constexpr std::array<bool, 9> headAndData{false, false, true, false, true, false, false, false, false};
    EXPECT_EQ(entryPoints(*findVclDll("kytfixture.dll")), all);
    EXPECT_EQ(entryPoints(*findVclDll("kytupper.dll")), all);
    EXPECT_EQ(entryPoints(*findVclDll("kytmissing.dll")), headAndData);
    EXPECT_EQ(findVclDll("broken.dll"), nullptr);
    // Built against an older or a newer SDK version, or stamped with a null one, it is refused
    // and not held loaded.
    for (const char* refused : {"kytforeign.dll", "kytnewer.dll", "kytnullversion.dll"}) {
        EXPECT_EQ(findVclDll(refused), nullptr) << refused;
        // A refused library is released at once, so its file is no longer in use.
        EXPECT_FALSE(LibraryLoader::instance().inUse((m_dir.path() / refused).string())) << refused;
    }
}

TEST_F(VclDlls, TellsWhatBecameOfEveryLibraryAndEachKeyAskedForInVain)
{
    // An app put among the plug-ins: a library of this SDK with none of a plug-in's exports.
    fs::copy_file(KIVRA_FIXTURE_APP, m_dir.path() / "kytapp.dll");
    std::vector<std::string> told;
    onVclKeyMissing([&](const std::string& key) { told.push_back(key); });
    loadVclFolder(m_dir.path().string());

    const std::string ours = std::string(", this server's is ") + sdkVersion();
    const std::map<std::string, std::string> expected = {
        {"broken.dll", "it does not load: " + m_dir.file("broken.dll") + ": file too short"},
        {"kytapp.dll", "it has no kyGetHead export"},
        {"kytfixture.dll", ""},
        {"kytforeign.dll", "it was built with SDK 0.0+another" + ours},
        {"kytmissing.dll", ""},
        {"kytnewer.dll", "it was built with SDK 999.0+newer" + ours},
        {"kytnullversion.dll", "it was built with SDK (none)" + ours},
        {"kytthrows.dll", ""},
        {"kytupper.dll", ""},
    };
    std::map<std::string, std::string> states;
    for (const VclLoadState& state : vclLoadStates())
        states[state.DllName] = state.refusal;
    EXPECT_EQ(states, expected);

    // Each key is told once, however often it is asked for; a key that is there is not told.
    for (const char* key : {"kytnothing.dll", "kytfixture.dll", "kytnothing.dll", "kytother.dll", "kytforeign.dll"})
        findVclDll(key);
    const std::vector<std::string> missing = {"kytnothing.dll", "kytother.dll", "kytforeign.dll"};
    // The keys are listed in the order they were first asked for.
    EXPECT_EQ(missingVclKeys(), missing);
    EXPECT_EQ(told, missing);

    // A new load starts afresh.
    releaseVclDlls();
    loadVclFolder(m_dir.path().string());
    EXPECT_TRUE(missingVclKeys().empty());
    EXPECT_EQ(vclLoadStates().size(), expected.size());
    // Resets the callback with an empty function, since the lambda refers to told, which ends with
    // this test.
    onVclKeyMissing({});
}

TEST_F(VclDlls, EntryPointsWorkOnTheHostsComponents)
{
    loadVclFolder(m_dir.path().string());
    TForm form(nullptr);
    auto* button = new TButton(&form);
    button->SetName("Button1");
    bool clicked = false;
    button->OnClick = [&](TObject*) { clicked = true; };

    const TKYVclDLL& fixture = *findVclDll("kytfixture.dll");
    // GetHead answers the head lines of the component as a JSON array of strings.
    EXPECT_STREQ(fixture.GetHead(button), R"(["<div id=\"Button1\">"])");
    // A message naming Button1 makes the plug-in run that button's OnClick.
    fixture.GetEvent(button, R"({"m":"event","c":"Button1"})");
    EXPECT_TRUE(clicked);
    // A plug-in's failure reaches the host as an ordinary exception it can catch.
    EXPECT_THROW(findVclDll("kytthrows.dll")->GetHead(button), std::runtime_error);

    std::vector<std::string> lines;
    // GetLines calls addLine once per line with the given context and answers the number of lines.
    EXPECT_EQ(fixture.GetLines(static_cast<int>(TKySlot::head), button, addLine, &lines), 1);
    EXPECT_EQ(lines, std::vector<std::string>{"<div id=\"Button1\">"});
    EXPECT_EQ(fixture.GetLines(99, button, addLine, &lines), 0) << "a slot it does not know";
    EXPECT_THROW(findVclDll("kytthrows.dll")->GetLines(static_cast<int>(TKySlot::head), button, addLine, &lines),
                 std::runtime_error);
    // Neither declares statements of its own: the host asks them every time.
    EXPECT_EQ(fixture.Flags, 0u);
    EXPECT_EQ(findVclDll("kytmissing.dll")->Flags, 0u);
}

TEST_F(VclDlls, ReleaseEmptiesTheTableAndUnloadsEveryPlugIn)
{
    loadVclFolder(m_dir.path().string());
    // Checks that the fixture is held before the release, so the later check is not true from the
    // start.
    ASSERT_TRUE(LibraryLoader::instance().inUse(m_dir.file("kytfixture.dll")));

    releaseVclDlls();

    EXPECT_TRUE(gaVclDlls.empty());
    EXPECT_TRUE(goVclIndex.empty());
    EXPECT_FALSE(LibraryLoader::instance().inUse(m_dir.file("kytfixture.dll")));
    EXPECT_EQ(findVclDll("kytfixture.dll"), nullptr);
}

TEST(VclDllsFolder, MissingFolderLoadsNothing)
{
    kivra::tests::TempDir dir;
    // A fresh temporary folder has no "vcls" subfolder, so nothing is loaded and the table stays
    // empty.
    EXPECT_EQ(loadVclFolder(dir.file("vcls")), 0);
    EXPECT_TRUE(gaVclDlls.empty());
}
