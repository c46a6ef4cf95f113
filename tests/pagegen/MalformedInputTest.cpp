// Pseudo-random input, from a fixed seed, for the helpers that read text from the network:
// none may crash, and what they give back must be valid UTF-8.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "pagegen/Json.h"
#include "pagegen/TextCoding.h"
#include "pagegen/Utf16.h"

namespace kivra::pagegen {
namespace {

constexpr int kRounds = 4000;

class Generator {
public:
    // Text built from the given pieces, with a raw byte now and then.
    std::string text(const std::vector<std::string>& pieces)
    {
        std::string out;
        const int n = pick(24);
        for (int i = 0; i < n; ++i)
            out += pick(8) == 0 ? std::string(1, static_cast<char>(pick(256))) : pieces[pick(static_cast<int>(pieces.size()))];
        return out;
    }

private:
    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_engine); }
    std::mt19937 m_engine {20240613};
};

bool validUtf8(const std::string& text)
{
    return toValidUtf8(text) == text;
}

TEST(MalformedInput, PercentDecodersNeverCrash)
{
    const std::vector<std::string> pieces = {"%", "%u", "%U", "u", "0", "7", "D8", "DC", "e9", "FF", "zz", "+", "a", " ",
                                             "\xC3", "\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "[&&&&&]"};
    Generator gen;
    for (int round = 0; round < kRounds; ++round) {
        const std::string in = gen.text(pieces);
        const std::string unescaped = kyUnescape(in);
        ASSERT_TRUE(validUtf8(unescaped)) << in;
        ASSERT_EQ(kyUnescape(kyEscape(in)), toValidUtf8(in)) << in;
        ASSERT_EQ(kyUrlDecode(kyUrlEncode(in)), toValidUtf8(in)) << in;
        try {
            ASSERT_TRUE(validUtf8(kyUrlDecode(in))) << in;
            ASSERT_TRUE(validUtf8(kyUrlDecodeKeepPlus(in))) << in;
        } catch (const std::invalid_argument&) {
            // a malformed percent sequence is reported, as it should be
        }
    }
}

TEST(MalformedInput, JsonParserNeverCrashesAndWritesWhatItReads)
{
    const std::vector<std::string> pieces = {"{", "}", "[", "]", ":", ",", "\"a\"", "\"B\"", "1", "-2.5e3", "true", "null",
                                             "\"\\u00e9\"", "\"\\ud800\"", "\"\\\"\"", "\"\xC3\xA9\"", " ", "\n", "\""};
    Generator gen;
    int parsed = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string in = gen.text(pieces);
        const Json doc = Json::parseOrNull(in);
        if (doc.isNull())
            continue;
        ++parsed;
        const std::string out = doc.write();
        ASSERT_TRUE(validUtf8(out)) << in;
        ASSERT_EQ(Json::parse(out).write(), out) << in;
        ASSERT_EQ(Json::parse(doc.writeIndented()).write(), out) << in;
    }
    EXPECT_GT(parsed, 0);  // the generator does reach the parser's successful paths
}

}  // namespace
}  // namespace kivra::pagegen
