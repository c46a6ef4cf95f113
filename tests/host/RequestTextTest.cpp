// The request text of a path against the two unescapings it is defined by, for the paths the
// listener takes as they are and for every kind of escape around them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "host/DocumentFolder.h"
#include "pagegen/TextCoding.h"

namespace kivra::host {
namespace {

std::string unescapedText(std::string_view path)
{
    const std::string text = pagegen::kyUnescape(pagegen::kyUnescapeBraces(path));
    return text.empty() ? text : text.substr(1);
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
    };
    for (const std::string_view path : paths)
        EXPECT_EQ(kyRequestText(path), unescapedText(path)) << path;
}

TEST(RequestText, MatchesTheUnescapingsOverSeededPaths)
{
    // Pieces that the unescapings treat each in their own way, strung together at random.
    const std::string_view pieces[] = {"/", "a", "Z", "0", "9", "f", "u", "%", "%7B", "%7D", "%22", "%41", "%u00e9",
                                       "%u4e2d", "%C3", "%A9", "%ff", "+", " ", "{", "}", "\"", ".", "..",
                                       "\xc3\xa9", "\xe4\xb8\xad", "\xff", "\x80", "?", "#", "\x01"};
    std::mt19937 random(20);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 12);
    for (int round = 0; round < 20000; ++round) {
        std::string path = "/";
        for (int i = length(random); i > 0; --i)
            path += pieces[piece(random)];
        ASSERT_EQ(kyRequestText(path), unescapedText(path)) << "round " << round << ": " << path;
    }
}

}  // namespace
}  // namespace kivra::host
