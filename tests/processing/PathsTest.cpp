/*
 * Checks the path helpers and the message key rewriter: where a file extension starts, whether a
 * name stays inside its folder, which paths may be served as files, and how long message keys are
 * shortened.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "processing/MessageKeys.h"
#include "processing/Paths.h"

namespace kivra::processing {
namespace {

TEST(PathsTest, ExtensionEndsOnlyAtBackslashOrColon)
{
    const struct {
        const char* path;
        const char* ext;
    } cases[] = {
        {"dist/vue.js", ".js"}, {"a.b/c", ".b/c"}, {"a.b\\c", ""}, {"a.b:c", ""},
        {"noext", ""},          {"API.DLL", ".DLL"}, {"x.", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A forward slash does not end an extension, so "a.b/c" gives ".b/c", while a backslash or
        // colon after the dot gives none.
        EXPECT_EQ(kyExtractFileExt(c.path), c.ext);
    }
    EXPECT_EQ(kyChangeFileExt("pay.wx", ".dll"), "pay.dll");
    // The extension of "sub.d/pay" is ".d/pay", so changing it leaves "sub.dll".
    EXPECT_EQ(kyChangeFileExt("sub.d/pay", ".dll"), "sub.dll");
}

TEST(PathsTest, NamesMustStayInsideTheirFolder)
{
    const struct {
        std::string name;
        bool inside;
    } cases[] = {
        {"demo.dll", true},
        {"sub/demo.dll", true},
        {"sub/../demo.dll", true},
        {"./demo.dll", true},
        {"../demo.dll", false},
        {"sub/../../demo.dll", false},
        {"/etc/passwd", false},
        {"//etc/passwd", false},
        {"..demo.dll", true},  // two dots in a name are no step
        {"sub/a..b/demo.dll", true},
        {"sub/..", true},
        {std::string("a/../..\0/x", 10), false},  // the file system would see "a/../.."
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Names are accepted while their ".." steps never climb above the folder; "sub/.." stays
        // at the folder itself.
        const std::optional<std::string> file = belowFolder("/prog/apps/", c.name);
        EXPECT_EQ(file.has_value(), c.inside);
        if (file) {
            // An accepted name is joined to the folder as written, not normalized.
            EXPECT_EQ(*file, "/prog/apps/" + c.name);
        }
    }
}

TEST(PathsTest, FilesAreServedFromOpenFoldersAndByExtensionNeverAcrossAStepUp)
{
    const struct {
        const char* path;
        bool open;
    } cases[] = {
        {"dist/vue.js", true},          {"upload/../config.json", false}, {"dist/../config.json", false},
        {"dist/..vue.js", true},        {"dist/a..b/x.png", true},        {"notes.txt", true},
        {"docs/../notes.txt", false},   {"Dist/vue.js", false},           {"favicon.ico", true},
        {"config.json", false},         {"a/b.HTML", true},               {"..", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Any ".." step refuses the path even when it lands inside the folder, and folder names
        // match only in the case given.
        EXPECT_EQ(kyMayServeFile(c.path), c.open);
    }
}

TEST(MessageKeysTest, FirstOccurrenceOfEachLongKeyIsShortened)
{
    const struct {
        const char* text;
        const char* rewritten;
    } cases[] = {
        {R"({"mode":"event","cid":5,"component":"B","method":"t","value":1,"class":"s"})",
         R"({"m":"event","i":5,"c":"B","t":"t","v":1,"s":"s"})"},
        {R"({"mode":"x","value":1,"value":2})", R"({"m":"x","v":1,"value":2})"},
        {R"({"mode":"x","o":{"cid":1},"cid":2})", R"({"m":"x","o":{"i":1},"cid":2})"},  // blind to nesting
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(hasLongKeys(c.text));
        // Only the first occurrence of each long key is renamed; later repeats keep their long
        // name.
        EXPECT_EQ(kyRewriteLongKeys(c.text), c.rewritten);
    }
    // A message whose mode key is already short counts as having no long keys, even with "cid"
    // among its keys and "mode" as a value.
    EXPECT_FALSE(hasLongKeys(R"({"m":"heart","cid":5,"x":"mode"})"));
}

}  // namespace
}  // namespace kivra::processing
