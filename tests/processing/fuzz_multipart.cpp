// libFuzzer target: the multipart decoder over arbitrary bodies. The first input line is
// taken as the content type, so boundaries are fuzzed too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "processing/Multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    const std::string_view contentType = input.substr(0, lineEnd);
    const std::string_view body = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);
    try {
        const auto parts = kivra::processing::decodeMultipart(body, kivra::processing::multipartBoundary(contentType));
        for (const auto& part : parts)
            if (part.dataOffset + part.dataLength > body.size())
                __builtin_trap();
        kivra::processing::findPart(parts, "File");
    } catch (const kivra::processing::MultipartError&) {
    }
    return 0;
}
