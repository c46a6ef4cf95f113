#include "processing/Multipart.h"

#include <utility>

#include "pagegen/TextCoding.h"

namespace kivra::processing {

using kivra::pagegen::asciiLower;
using kivra::pagegen::asciiEqualNoCase;

namespace {

constexpr std::size_t kMaxBoundary = 70;
constexpr std::string_view kCrLf = "\r\n";

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The parameters after the first ";" of a header value, names lower-cased. Quoted values
// end at the next quotation mark: browsers write Windows paths with plain backslashes.
std::vector<std::pair<std::string, std::string>> headerParameters(std::string_view value)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = value.find(';');
    while (pos < value.size()) {
        ++pos;  // past ";"
        const std::size_t nameEnd = value.find_first_of("=;", pos);
        const std::string name = asciiLower(trimmed(value.substr(pos, nameEnd - pos)));
        if (nameEnd == std::string_view::npos || value[nameEnd] == ';') {
            out.emplace_back(name, std::string());
            pos = nameEnd;
            continue;
        }
        pos = nameEnd + 1;
        while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t'))
            ++pos;
        if (pos < value.size() && value[pos] == '"') {
            const std::size_t close = value.find('"', pos + 1);
            out.emplace_back(name, std::string(value.substr(pos + 1, close == std::string_view::npos
                                                                         ? std::string_view::npos
                                                                         : close - pos - 1)));
            pos = close == std::string_view::npos ? close : value.find(';', close);
        } else {
            const std::size_t end = value.find(';', pos);
            out.emplace_back(name, std::string(trimmed(value.substr(pos, end - pos))));
            pos = end;
        }
    }
    return out;
}

std::string parameter(std::string_view headerValue, std::string_view name)
{
    for (auto& [key, value] : headerParameters(headerValue))
        if (key == name)
            return std::move(value);
    return {};
}

// Reads the header lines of one part into it.
void readPartHeaders(std::string_view block, MultipartPart& part)
{
    while (!block.empty()) {
        const std::size_t end = block.find(kCrLf);
        const std::string_view line = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view() : block.substr(end + kCrLf.size());
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            throw MultipartError("malformed part header");
        const std::string name = asciiLower(trimmed(line.substr(0, colon)));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "content-disposition") {
            part.name = parameter(value, "name");
            part.fileName = parameter(value, "filename");
        } else if (name == "content-type") {
            part.contentType = std::string(value);
        }
    }
}

}  // namespace

std::string multipartBoundary(std::string_view contentType)
{
    return parameter(contentType, "boundary");
}

std::vector<MultipartPart> decodeMultipart(std::string_view body, std::string_view boundary)
{
    if (boundary.empty() || boundary.size() > kMaxBoundary)
        throw MultipartError("missing or overlong boundary");
    const std::string delimiter = "--" + std::string(boundary);
    const std::string separator = std::string(kCrLf) + delimiter;

    // The first delimiter opens the body or follows a preamble line.
    std::size_t pos = 0;
    if (!body.starts_with(delimiter)) {
        pos = body.find(separator);
        if (pos == std::string_view::npos)
            throw MultipartError("no opening boundary");
        pos += kCrLf.size();
    }
    pos += delimiter.size();

    std::vector<MultipartPart> parts;
    for (;;) {
        if (body.substr(pos, 2) == "--")
            return parts;
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t'))
            ++pos;
        if (body.substr(pos, kCrLf.size()) != kCrLf)
            throw MultipartError("malformed boundary line");
        pos += kCrLf.size();

        MultipartPart part;
        std::size_t dataStart = 0;
        if (body.substr(pos, kCrLf.size()) == kCrLf) {
            dataStart = pos + kCrLf.size();
        } else {
            const std::size_t headerEnd = body.find("\r\n\r\n", pos);
            if (headerEnd == std::string_view::npos)
                throw MultipartError("unterminated part header");
            readPartHeaders(body.substr(pos, headerEnd - pos), part);
            dataStart = headerEnd + 2 * kCrLf.size();
        }
        const std::size_t next = body.find(separator, dataStart);
        if (next == std::string_view::npos)
            throw MultipartError("no closing boundary");
        part.dataOffset = dataStart;
        part.dataLength = next - dataStart;
        parts.push_back(std::move(part));
        pos = next + separator.size();
    }
}

const MultipartPart* findPart(const std::vector<MultipartPart>& parts, std::string_view name)
{
    for (const MultipartPart& part : parts)
        if (asciiEqualNoCase(part.name, name))
            return &part;
    return nullptr;
}

}  // namespace kivra::processing
