// The pages of new instances, made with the standard plug-ins, stay byte for byte what the
// pages in tests/processing/pages hold: speeding up page generation must not change what a
// browser receives. Only what differs from one instance or day to the next is masked: the
// handles of the instance's windows and today's date.
// KIVRA_UPDATE_PAGES=1 writes the pages afresh, for a change meant to alter them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "LiveInstances.h"

namespace kivra::processing {
namespace {

using kivra::hosting::TComponent;
using kivra::hosting::TForm;
using kivra::hosting::TWinControl;

class NewPageTest : public LiveInstanceTest {
protected:
    static void SetUpTestSuite() { ASSERT_GT(kivra::hosting::loadVclFolder(KIVRA_STANDARD_VCLS), 0); }
    static void TearDownTestSuite() { kivra::hosting::releaseVclDlls(); }
    // The recorded pages are those the shipped config.json serves, in English.
    void SetUp() override { host.settings.page.locale = kivra::pagegen::PageLocale::en; }
};

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Every window handle the page of form can hold: its own and those of the windows it owns.
void maskHandles(std::string& page, TComponent& owner)
{
    for (int i = 0; i < owner.ComponentCount(); ++i)
        maskHandles(page, *owner.Components(i));
    if (auto* window = dynamic_cast<TWinControl*>(&owner); window && window->HandleAllocated())
        replaceAll(page, std::to_string(window->Handle()), "[handle " + window->Name() + "]");
}

std::string today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The first line where two pages part, for a message that can be read.
std::string firstDifference(const std::string& expected, const std::string& actual)
{
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    const std::size_t lineStart = expected.rfind('\n', at) == std::string::npos ? 0 : expected.rfind('\n', at) + 1;
    const auto lineOf = [lineStart](const std::string& page) {
        return page.substr(lineStart, page.find('\n', lineStart) - lineStart);
    };
    return "at byte " + std::to_string(at) + "\nexpected: " + lineOf(expected) + "\nactual:   " + lineOf(actual);
}

TEST_F(NewPageTest, PagesOfTheDemoAndTheControlAppsStayByteForByte)
{
    const struct {
        const char* app;
        const char* library;
    } apps[] = {
        {.app = "demo", .library = KIVRA_DEMO_APP},
        {.app = "gallery", .library = KIVRA_CONTROL_GALLERY},
        {.app = "showcase", .library = KIVRA_CONTROL_SHOWCASE},
        {.app = "rebuild", .library = KIVRA_REBUILD_APP},
    };
    const bool update = std::getenv("KIVRA_UPDATE_PAGES") != nullptr;
    for (const auto& a : apps) {
        SCOPED_TRACE(a.app);
        folder.library(std::string("apps/") + a.app + ".dll", a.library);
        std::string page = call(a.app, "x=1", "c=2");
        TForm* form = newestInstance();
        ASSERT_NE(form, nullptr);
        maskHandles(page, *form);
        replaceAll(page, today(), "[today]");
        const std::string file = std::string(KIVRA_PAGES_DIR) + "/" + a.app + ".html";
        if (update)
            std::ofstream(file, std::ios::binary) << page;
        const std::string expected = readFile(file);
        ASSERT_FALSE(expected.empty()) << file;
        EXPECT_TRUE(page == expected) << firstDifference(expected, page);
    }
}

}  // namespace
}  // namespace kivra::processing
