#pragma once
// Letter case of names in requests: paths, extensions, header and part names. Only ASCII
// letters change; other bytes stay as they are.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace kivra::processing {

inline std::string lowerCase(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

inline bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace kivra::processing
