#include "processing/MessageKeys.h"

#include <array>
#include <utility>

namespace kivra::processing {

bool hasLongKeys(std::string_view text)
{
    return text.find("\"mode\":") != std::string_view::npos;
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
