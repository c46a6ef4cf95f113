#include "processing/MessageKeys.h"

#include <string.h>

#include <array>
#include <utility>

namespace kivra::processing {

bool hasLongKeys(std::string_view text)
{
    // Asked of every message: memmem skips the run of quotes a find stops at one by one.
    constexpr std::string_view key = "\"mode\":";
    return ::memmem(text.data(), text.size(), key.data(), key.size()) != nullptr;
}

std::string kyRewriteLongKeys(std::string text)
{
    // A plain text search, blind to JSON structure: a string value holding a key text is
    // rewritten as well when it comes first.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> keys = {{
        {"\"mode\":", "\"m\":"},
        {"\"cid\":", "\"i\":"},
        {"\"component\":", "\"c\":"},
        {"\"method\":", "\"t\":"},
        {"\"value\":", "\"v\":"},
        {"\"class\":", "\"s\":"},
    }};
    for (const auto& [longKey, shortKey] : keys) {
        const std::size_t at = text.find(longKey);
        if (at != std::string::npos)
            text.replace(at, longKey.size(), shortKey);
    }
    return text;
}

}  // namespace kivra::processing
