// The request text of a path, and the test of paths that lead outside the folder, against the
// unescapings they are defined by, for the paths the listener takes as they are and for every
// kind of escape around them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "host/DocumentFolder.h"
#include "pagegen/TextCoding.h"
#include "processing/Paths.h"

namespace kivra::host {
namespace {

std::string unescapedText(std::string_view path)
{
    const std::string text = pagegen::kyUnescape(pagegen::kyUnescapeBraces(path));
    return text.empty() ? text : text.substr(1);
}

bool forbiddenAsWritten(std::string_view text)
{
    return text.find('\0') != std::string_view::npos || text.starts_with('/') || processing::hasStepUp(text);
}

// The test of a request text as it is defined: the text, or the text unescaped once more.
bool forbiddenUnescaped(std::string_view text)
{
    return forbiddenAsWritten(text) || forbiddenAsWritten(pagegen::kyUnescape(text));
}

// Every shortcut stands on this: a text that unescaping keeps is the same after either.
void expectSameAnswers(std::string_view path)
{
    EXPECT_EQ(kyRequestText(path), unescapedText(path)) << path;
    const std::string text = path.empty() ? std::string() : std::string(path.substr(1));
    EXPECT_EQ(isForbiddenPath(text), forbiddenUnescaped(text)) << text;
    if (unescapingKeeps(path)) {
        EXPECT_EQ(pagegen::kyUnescape(path), path) << path;
        EXPECT_EQ(pagegen::kyUnescapeBraces(path), path) << path;
    }
}

TEST(RequestText, IsThePathUnescapedWithoutItsSlash)
{
    const std::string_view paths[] = {
        "",
        "/",
        "/kivra/post",
        "/demo",
        "/dist/theme-chalk/index.css",
        "/a+b c",
        "/%7B%22m%22:1%7D",
        "/%7b%22m%22%3A1%7d",
        "/caf\xc3\xa9",
        "/bad\xff",
        "/%u4e2d%u6587",
        "/%u4e2",
        "/%",
        "/%4",
        "/%zz",
        "/%C3%A9",
        "/%E4%B8%AD",
        "/{\"m\":\"heart\"}",
        "x",
        "/../etc/passwd",
        "/%2e%2e/%2e%2e/etc",
        "/%252e%252e/etc",
        "//etc/passwd",
        "/a/%2fetc",
        "/a%00b",
        "/__restart",
        "/__rest%61rt",
    };
    for (const std::string_view path : paths)
        expectSameAnswers(path);
}

TEST(RequestText, MatchesTheUnescapingsOverSeededPaths)
{
    // Pieces that the unescapings treat each in their own way, strung together at random.
    const std::string_view pieces[] = {"/", "a", "Z", "0", "9", "f", "u", "%", "%7B", "%7D", "%22", "%41", "%u00e9",
                                       "%u4e2d", "%C3", "%A9", "%ff", "+", " ", "{", "}", "\"", ".", "..",
                                       "\xc3\xa9", "\xe4\xb8\xad", "\xff", "\x80", "?", "#", "\x01", "%2e", "%2f",
                                       "%00", "%25"};
    std::mt19937 random(20);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 12);
    for (int round = 0; round < 20000; ++round) {
        std::string path = "/";
        for (int i = length(random); i > 0; --i)
            path += pieces[piece(random)];
        SCOPED_TRACE("round " + std::to_string(round));
        expectSameAnswers(path);
        if (HasFailure())
            return;
    }
}

}  // namespace
}  // namespace kivra::host
