/*
 * Tests for the JSON file helpers: loading objects and arrays with or without a byte-order mark,
 * saving compact or indented, telling JSON containers from other text, merging two JSON texts, and
 * reading a file's times as local day numbers. Each test works on files in its own TempDir.
 */
#include "pagegen/JsonFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "tests/fixtures/TempDir.h"
#include "tests/pagegen/TimeZone.h"

namespace kivra::pagegen {
namespace {

using kivra::tests::TempDir;

void writeFile(const std::string& path, const std::string& bytes)
{
    // The stream truncates an existing file; write errors are not checked here.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes, with no newline translation.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// UTF-16 bytes of ASCII text, little or big endian.
std::string utf16(std::string_view ascii, bool little)
{
    std::string out;
    // Each ASCII char becomes two bytes with a zero high byte, in the order the endianness asks
    // for.
    for (const char c : ascii)
        out += little ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
}

TEST(JsonFiles, LoadsObjectsAndArraysAndAnswersMinusOneOtherwise)
{
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // none: the file does not exist
        int result;
        std::string doc;  // the document afterwards
    };
    // Only a file that parses to an object or an array loads. A missing file leaves the document
    // as it was; bad JSON, a comment or a bare scalar returns -1 and leaves {}. A UTF-8 mark is
    // dropped, and UTF-16 text of either byte order is read through its mark.
    const Case cases[] = {
        {"missing", std::nullopt, -1, R"({"keep":1})"},
        {"array", "[1,2]", 0, "[1,2]"},
        {"utf8 mark", "\xEF\xBB\xBF{\"a\":\"\xC3\xA9\"}", 0, "{\"a\":\"\xC3\xA9\"}"},
        {"utf16le mark", "\xFF\xFE" + utf16(R"({"b":[true]})", true), 0, R"({"b":[true]})"},
        {"utf16be mark", "\xFE\xFF" + utf16(R"({"c":2})", false), 0, R"({"c":2})"},
        {"bad json", "{\"a\":", -1, "{}"},
        {"comment", "// note\n{}", -1, "{}"},
        {"scalar", "5", -1, "{}"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        if (c.bytes)
            writeFile(path, *c.bytes);
        // Every case starts from the same document, so the missing case can show that it was left
        // untouched.
        Json doc = Json::parse(R"({"keep":1})");
        EXPECT_EQ(kyLoadJsonFile(doc, path), c.result) << c.name;
        EXPECT_EQ(doc.write(), c.doc) << c.name;
    }
}

TEST(JsonFiles, SavedFileLoadsBackUnchanged)
{
    TempDir dir;
    const Json doc = Json::parse(R"({"port":8081,"name":"é","list":[1,{"x":null}]})");
    for (const bool compact : {true, false}) {
        const std::string path = dir.file("config.json");
        // The old content is longer than what is saved, so bytes left behind by the save would
        // show in the comparison.
        writeFile(path, "previous content that is longer than the new one .................................");
        kySaveJsonFile(doc, path, compact);
        const std::string bytes = readFile(path);
        EXPECT_EQ(bytes, compact ? doc.write() : doc.writeIndented());
        Json loaded;
        EXPECT_EQ(kyLoadJsonFile(loaded, path), 0);
        EXPECT_EQ(loaded.write(), doc.write());
    }
    // A path in a folder that does not exist makes the save throw.
    EXPECT_THROW(kySaveJsonFile(doc, dir.file("no/such/folder.json"), true), std::runtime_error);
}

TEST(JsonFiles, TellsJsonContainersFromOtherText)
{
    // Leading whitespace and a UTF-8 mark are allowed; only an object or an array counts, and
    // unquoted keys as in {a:1} do not.
    for (const char* text : {"{}", " [ ] ", R"({"a":[1]})", "\xEF\xBB\xBF[1]", "\r\n\t{}"})
        EXPECT_TRUE(kyIsJson(text)) << text;
    for (const char* text : {"", "5", "\"s\"", "abc", "{a:1}", "\xEF\xBB\xBF", "x{}", "kivra/post"})
        EXPECT_FALSE(kyIsJson(text)) << text;
}

TEST(JsonFiles, CombinesJsonTextsIntoValidJson)
{
    struct Case {
        const char* a;
        const char* b;
        const char* result;
    };
    // Two objects or two arrays merge; an empty side gives the other side; an object and an array
    // give the first; a side that is not JSON gives the other side; two texts that are not JSON
    // give the first.
    const Case cases[] = {
        {R"({"a":1})", R"( {"b":2} )", R"({"a":1,"b":2})"},
        {" [1] ", "[2,3]", "[1,2,3]"},
        {"{}", R"({"b":2})", R"({"b":2})"},
        {" { \n } ", R"({"b":2})", R"({"b":2})"},
        {"[ ]", "[1]", "[1]"},
        {R"({"a":1})", "{}", R"({"a":1})"},
        {R"({"a":1})", "[1]", R"({"a":1})"},
        {"{}", "[1]", "{}"},
        {R"({"a":1})", "plain", R"({"a":1})"},
        {"plain", R"({"b":2})", R"({"b":2})"},
        {"plain", "other", "plain"},
    };
    for (const auto& c : cases) {
        const std::string combined = kyCombineJson(c.a, c.b);
        EXPECT_EQ(combined, c.result) << c.a << " + " << c.b;
        if (kyIsJson(c.a) || kyIsJson(c.b)) {
            EXPECT_TRUE(kyIsJson(combined)) << combined;
        }
    }
    // A member the second text repeats takes its value.
    EXPECT_EQ(Json::parse(kyCombineJson(R"({"a":1,"b":1})", R"({"A":2})")).write(), R"({"a":2,"b":1})");
}

TEST(JsonFiles, FileTimeIsLocalAndRoundedDownToAnEvenSecond)
{
    // The POSIX zone "<+01>-1" is one hour east of UTC, so every time below moves forward one
    // hour.
    kivra::tests::ScopedTimeZone zone("<+01>-1");
    TempDir dir;
    // 2021-03-04 05:06:07.9 and 2020-02-29 23:59:59.5 UTC.
    const timespec access {1614834367, 900'000'000};
    const timespec write {1583020799, 500'000'000};
    // The whole days of the two UTC dates in the day count kyGetFileTime returns; the fraction of
    // a day is the time.
    const double day2021 = 44259;
    const double day2020 = 43890;
    // 05:06:07.9 UTC plus one hour is 06:06:07.9, rounded down to the even second 06:06:06.
    const double accessLocal = day2021 + (6 * 3600 + 6 * 60 + 6) / 86400.0;  // 06:06:06
    // 23:59:59.5 UTC plus one hour passes midnight: 00:59:59.5 the next day, rounded down to
    // 00:59:58.
    const double writeLocal = day2020 + 1 + (0 * 3600 + 59 * 60 + 58) / 86400.0;  // next day 00:59:58

    for (const char* name : {"b.json", "a.json"}) {
        writeFile(dir.file(name), "{}");
        const timespec times[2] = {access, write};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
    }
    // b.json gets other times, so that the wildcard's pick shows.
    const timespec other[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("b.json").c_str(), other, 0), 0);

    struct Case {
        std::string name;
        int kind;
        double expected;
    };
    // Kind 1 gives the write time and kinds 2 and -3 the access time. A wildcard uses the first
    // match in name order, so b.json's other times never show. A name or pattern with no match
    // gives 0.
    const Case cases[] = {
        {"a.json", 1, writeLocal},
        {"a.json", 2, accessLocal},
        {"a.json", -3, accessLocal},
        {"?.json", 1, writeLocal},  // the first match in name order is a.json
        {"*.js*", 2, accessLocal},
        {"missing.json", 1, 0},
        {"*.none", 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(kyGetFileTime(dir.file(c.name), c.kind), c.expected, 1e-9) << c.name << " kind " << c.kind;

    // Kind 0 gives the change time, which the file system set when the file was written during
    // this test, so it is later than the 2021 date and rounds to an even second.
    const double changed = kyGetFileTime(dir.file("a.json"), 0);
    EXPECT_GT(changed, day2021);
    EXPECT_EQ(std::llround(changed * 86400) % 2, 0);
}

}  // namespace
}  // namespace kivra::pagegen
