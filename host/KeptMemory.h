#pragma once
// Memory a connection keeps between requests: a buffer that grew beyond it for one large
// request or answer gives its memory back, a small one is only emptied and reused.

#include <cstddef>
#include <string>

namespace kivra::host {

inline constexpr std::size_t kKeptCapacity = 16 * 1024;

inline void releaseKept(std::string& text)
{
    if (text.capacity() > kKeptCapacity)
        std::string().swap(text);
    else
        text.clear();
}

}  // namespace kivra::host
