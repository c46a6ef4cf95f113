// libFuzzer target: the multipart decoder over arbitrary bodies. The first input line is
// taken as the content type, so boundaries are fuzzed too. The body is also fed in pieces
// whose size comes from the input; the parts must come out the same as from the whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "processing/Multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    const std::string_view contentType = input.substr(0, lineEnd);
    const std::string_view body = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);
    const std::string boundary = kivra::processing::multipartBoundary(contentType);
    std::vector<kivra::processing::MultipartPart> whole;
    bool wholeFailed = false;
    try {
        whole = kivra::processing::decodeMultipart(body, boundary);
        for (const auto& part : whole)
            if (part.dataOffset + part.dataLength > body.size())
                __builtin_trap();
        kivra::processing::findPart(whole, "File");
    } catch (const kivra::processing::MultipartError&) {
        wholeFailed = true;
    }

    struct Collector : kivra::processing::MultipartHandler {
        std::vector<kivra::processing::MultipartPart> parts;
        void partBegin(const kivra::processing::MultipartPart& part) override { parts.push_back(part); }
        void partData(std::string_view bytes) override { parts.back().dataLength += bytes.size(); }
        void partEnd() override {}
    } pieces;
    const std::size_t piece = 1 + (size > 0 ? data[0] % 7 : 0);
    bool piecesFailed = false;
    try {
        kivra::processing::MultipartReader reader(boundary);
        for (std::size_t at = 0; at < body.size(); at += piece)
            reader.feed(body.substr(at, piece), pieces);
        reader.finish(pieces);
    } catch (const kivra::processing::MultipartError&) {
        piecesFailed = true;
    }
    if (wholeFailed != piecesFailed)
        __builtin_trap();
    if (!wholeFailed) {
        if (pieces.parts.size() != whole.size())
            __builtin_trap();
        for (std::size_t i = 0; i < whole.size(); ++i)
            if (pieces.parts[i].dataOffset != whole[i].dataOffset || pieces.parts[i].dataLength != whole[i].dataLength)
                __builtin_trap();
    }
    return 0;
}
