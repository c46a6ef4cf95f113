#include "processing/Multipart.h"

#include <algorithm>
#include <utility>

#include "pagegen/TextCoding.h"

namespace kivra::processing {

using kivra::pagegen::asciiLower;
using kivra::pagegen::asciiEqualNoCase;

namespace {

constexpr std::size_t kMaxBoundary = 70;
// Blanks after a boundary that are still padding; a longer run makes the line data.
constexpr std::size_t kMaxPadding = 256;
constexpr std::size_t kMaxPartHeader = 16 * 1024;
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

MultipartReader::MultipartReader(std::string_view boundary)
{
    if (boundary.empty() || boundary.size() > kMaxBoundary)
        throw MultipartError("missing or overlong boundary");
    m_delimiter = std::string(kCrLf) + "--" + std::string(boundary);
    // The first delimiter may open the body: it is read as if a line ended before it.
    m_pending = std::string(kCrLf);
}

void MultipartReader::feed(std::string_view bytes, MultipartHandler& handler)
{
    m_pending.append(bytes);
    while (step(handler, false)) {
    }
}

void MultipartReader::finish(MultipartHandler& handler)
{
    while (step(handler, true)) {
    }
    switch (m_state) {
    case State::Preamble: throw MultipartError("no opening boundary");
    case State::Header: throw MultipartError("unterminated part header");
    case State::Data: throw MultipartError("no closing boundary");
    case State::Epilogue: return;
    }
}

int MultipartReader::delimiterKind(std::size_t at, bool atEnd) const
{
    std::size_t pos = at + m_delimiter.size();
    bool closing = false;
    if (pos + 2 > m_pending.size())
        return atEnd ? 0 : -1;
    if (m_pending.compare(pos, 2, "--") == 0) {
        closing = true;
        pos += 2;
    }
    // Blanks a sender put after the boundary are padding, up to a sane amount.
    const std::size_t padEnd = std::min(m_pending.size(), pos + kMaxPadding);
    while (pos < padEnd && (m_pending[pos] == ' ' || m_pending[pos] == '\t'))
        ++pos;
    // The padding is bounded, so waiting for its end holds back little.
    if (pos == m_pending.size())
        return atEnd ? (closing ? 2 : 0) : -1;
    if (m_pending[pos] == '\r') {
        if (pos + 1 == m_pending.size())
            return atEnd ? 0 : -1;
        if (m_pending[pos + 1] == '\n')
            return closing ? 2 : 1;
    }
    return 0;
}

bool MultipartReader::step(MultipartHandler& handler, bool atEnd)
{
    switch (m_state) {
    case State::Epilogue:
        m_consumed += m_pending.size();
        m_pending.clear();
        return false;
    case State::Header: {
        // The delimiter line's own line end, the header lines, an empty line.
        const std::size_t end = m_pending.find("\r\n\r\n");
        // Decided the same way however the body was cut into pieces.
        if (end == std::string::npos ? m_pending.size() > kMaxPartHeader + 3 : end > kMaxPartHeader)
            throw MultipartError("overlong part header");
        if (end == std::string::npos)
            return false;
        MultipartPart part;
        if (end > 0)
            readPartHeaders(std::string_view(m_pending).substr(kCrLf.size(), end - kCrLf.size()), part);
        const std::size_t used = end + 2 * kCrLf.size();
        m_consumed += used;
        m_pending.erase(0, used);
        // The body offset does not count the line end put in front of the body.
        part.dataOffset = static_cast<std::size_t>(m_consumed - kCrLf.size());
        handler.partBegin(part);
        m_state = State::Data;
        return true;
    }
    case State::Preamble:
    case State::Data: {
        std::size_t from = 0;
        for (;;) {
            const std::size_t at = m_pending.find(m_delimiter, from);
            if (at == std::string::npos) {
                // Keep what could still be the start of a delimiter.
                const std::size_t keep = std::min(m_pending.size(), m_delimiter.size() - 1);
                const std::size_t done = atEnd ? m_pending.size() : m_pending.size() - keep;
                emit(handler, done);
                return false;
            }
            const int kind = delimiterKind(at, atEnd);
            if (kind == -1) {
                emit(handler, at);
                return false;
            }
            if (kind == 0) {
                from = at + 1;
                continue;
            }
            emit(handler, at);
            if (m_state == State::Data)
                handler.partEnd();
            else if (kind == 2)
                throw MultipartError("no opening boundary");
            if (kind == 2) {
                m_state = State::Epilogue;
                return true;
            }
            // Past the delimiter and its padding, up to the line end.
            const std::size_t lineEnd = m_pending.find(kCrLf, m_delimiter.size());
            m_consumed += lineEnd;
            m_pending.erase(0, lineEnd);
            m_state = State::Header;
            return true;
        }
    }
    }
    return false;
}

void MultipartReader::emit(MultipartHandler& handler, std::size_t count)
{
    if (m_state == State::Data && count > 0)
        handler.partData(std::string_view(m_pending).substr(0, count));
    m_consumed += count;
    m_pending.erase(0, count);
}

std::vector<MultipartPart> decodeMultipart(std::string_view body, std::string_view boundary)
{
    // Collects the parts with their place in the body.
    struct Collector : MultipartHandler {
        std::vector<MultipartPart> parts;
        void partBegin(const MultipartPart& part) override { parts.push_back(part); }
        void partData(std::string_view bytes) override { parts.back().dataLength += bytes.size(); }
        void partEnd() override {}
    } collector;
    MultipartReader reader(boundary);
    reader.feed(body, collector);
    reader.finish(collector);
    return std::move(collector.parts);
}

const MultipartPart* findPart(const std::vector<MultipartPart>& parts, std::string_view name)
{
    for (const MultipartPart& part : parts)
        if (asciiEqualNoCase(part.name, name))
            return &part;
    return nullptr;
}

}  // namespace kivra::processing
