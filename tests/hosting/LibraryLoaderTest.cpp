#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hosting/Contracts.h"
#include "hosting/LibraryLoader.h"
#include "tests/fixtures/TempDir.h"

using namespace kivra::hosting;
namespace fs = std::filesystem;

TEST(LibraryLoader, CountsLoadsPerFileWhateverThePathSpelling)
{
    LibraryLoader& loader = LibraryLoader::instance();
    const fs::path path = KIVRA_FIXTURE_KYTFIXTURE;
    const std::string otherSpelling = (path.parent_path() / "." / path.filename()).string();
    ASSERT_FALSE(loader.inUse(path));

    const auto first = loader.load(path);
    const auto second = loader.load(otherSpelling);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(second, first);
    EXPECT_EQ(loader.loadCount(path), 2);
    EXPECT_EQ(loader.pathOf(first), fs::canonical(path).string());

    EXPECT_TRUE(loader.release(first));
    EXPECT_TRUE(loader.inUse(otherSpelling));
    EXPECT_TRUE(loader.release(second));
    EXPECT_FALSE(loader.inUse(path));
    EXPECT_FALSE(loader.release(first));
}

TEST(LibraryLoader, MissingExportsAreAnsweredAsNullAndRecordedOnce)
{
    LibraryLoader& loader = LibraryLoader::instance();
    const auto handle = loader.load(KIVRA_FIXTURE_KYTMISSING);
    ASSERT_NE(handle, 0u);

    EXPECT_NE(loader.symbol(handle, "kyGetHead"), nullptr);
    EXPECT_EQ(loader.symbol(handle, "kyGetTail"), nullptr);
    EXPECT_EQ(loader.symbol(handle, "kyGetMounted"), nullptr);
    EXPECT_EQ(loader.symbol(handle, "kyGetTail"), nullptr);
    EXPECT_EQ(loader.missingExports(handle), (std::vector<std::string>{"kyGetTail", "kyGetMounted"}));
    loader.release(handle);
}

TEST(LibraryLoader, WhatCannotBeLoadedGivesZero)
{
    kivra::tests::TempDir dir;
    std::ofstream(dir.file("broken.dll")) << "not a library";
    const std::string cases[] = {
        dir.file("absent.dll"),
        dir.file("broken.dll"),
        // A bare name means a file in the current folder, never a library found on the search path.
        "libm.so.6",
    };
    LibraryLoader& loader = LibraryLoader::instance();
    for (const std::string& path : cases) {
        EXPECT_EQ(loader.load(path), 0u) << path;
        EXPECT_FALSE(loader.lastError().empty()) << path;
        EXPECT_FALSE(loader.inUse(path)) << path;
    }
}

TEST(LibraryLoader, AppLibraryCreatesItsFormOnTheSharedScreen)
{
    LibraryLoader& loader = LibraryLoader::instance();
    const auto handle = loader.load(KIVRA_FIXTURE_APP);
    ASSERT_NE(handle, 0u);
    const auto kyLoad = reinterpret_cast<TKyLoad>(loader.symbol(handle, kAppExportLoad));
    ASSERT_NE(kyLoad, nullptr);
    EXPECT_EQ(loader.symbol(handle, kAppExportDirect), nullptr);

    TForm* form = kyLoad("{}", nullptr, Application(), Screen());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(Screen()->Forms(Screen()->FormCount() - 1), form);
    EXPECT_EQ(form->Owner(), Application());
    EXPECT_EQ(form->ClassChain(),
              (std::vector<std::string>{"TForm1", "TForm", "TWinControl", "TControl", "TComponent", "TObject"}));

    auto* button = dynamic_cast<TButton*>(form->FindComponent("button1"));
    auto* label = dynamic_cast<TLabel*>(form->FindComponent("LABEL1"));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(label, nullptr);
    button->Click();
    EXPECT_EQ(label->Caption, "Clicked");

    // The form's code lives in the library: free the form before the library.
    delete form;
    EXPECT_TRUE(loader.release(handle));
}

// What was learnt of a library by address must go when it is unloaded, and not before: a
// load counted again without the system, under any spelling, still holds it.
TEST(LibraryLoader, TellsOfAnUnloadAtTheLastReleaseOnly)
{
    LibraryLoader& loader = LibraryLoader::instance();
    // Shared, since the loader keeps the watcher after the test.
    const auto told = std::make_shared<std::vector<std::uintptr_t>>();
    loader.onUnload([told](std::uintptr_t handle) { told->push_back(handle); });
    const fs::path path = KIVRA_FIXTURE_KYTFIXTURE;
    const std::string spellings[] = {path.string(), path.string(), (path.parent_path() / "." / path.filename()).string()};

    std::vector<std::uintptr_t> handles;
    for (const std::string& spelling : spellings)
        handles.push_back(loader.load(spelling));
    const std::uintptr_t handle = handles.front();
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(handles, std::vector<std::uintptr_t>(3, handle));
    void* head = loader.symbol(handle, "kyGetHead");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(loader.holderOf(head), handle);
    EXPECT_EQ(loader.holderOf(told.get()), 0u);

    for (int left = 2; left >= 0; --left) {
        EXPECT_TRUE(loader.release(handle));
        EXPECT_EQ(loader.loadCount(path), left);
        EXPECT_EQ(*told, left == 0 ? std::vector<std::uintptr_t>{handle} : std::vector<std::uintptr_t>{});
    }
    // Loaded again, its exports are looked up afresh.
    const auto again = loader.load(path);
    ASSERT_NE(again, 0u);
    EXPECT_NE(loader.symbol(again, "kyGetHead"), nullptr);
    EXPECT_EQ(loader.holderOf(loader.symbol(again, "kyGetHead")), again);
    loader.release(again);
}

// A plug-in built with its own copy of the generator keeps what it learns of classes in its
// own memory and asks to be told of unloads. It is told of its own, and then never again:
// its code may be gone by the next one.
TEST(LibraryLoader, AWatcherHeldByALibraryGoesWithIt)
{
    LibraryLoader& loader = LibraryLoader::instance();
    const std::uintptr_t plugin = loader.load(KIVRA_FIXTURE_KYTFIXTURE);
    ASSERT_NE(plugin, 0u);
    const void* inside = loader.symbol(plugin, "kyGetHead");
    ASSERT_NE(inside, nullptr);
    const auto told = std::make_shared<std::vector<std::uintptr_t>>();
    loader.onUnload([told](std::uintptr_t handle) { told->push_back(handle); }, inside);
    const auto serverTold = std::make_shared<std::vector<std::uintptr_t>>();
    loader.onUnload([serverTold](std::uintptr_t handle) { serverTold->push_back(handle); }, serverTold.get());

    EXPECT_TRUE(loader.release(plugin));
    const std::uintptr_t other = loader.load(KIVRA_FIXTURE_KYTMISSING);
    ASSERT_NE(other, 0u);
    EXPECT_TRUE(loader.release(other));
    EXPECT_EQ(*told, std::vector<std::uintptr_t>{plugin});
    EXPECT_EQ(*serverTold, (std::vector<std::uintptr_t>{plugin, other}));
}
