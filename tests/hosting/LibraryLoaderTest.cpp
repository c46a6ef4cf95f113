#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
