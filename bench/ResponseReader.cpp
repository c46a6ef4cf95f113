/*
 * Parses HTTP/1.x answers bit by bit as a small state machine. feed appends bytes to m_head until
 * the blank line. parseHead then reads the status, framing and connection headers and chooses the
 * next stage. The body stages either count down m_remaining or walk chunk sizes, chunk data and
 * trailers. Bytes past the current answer stay in data for the next one, so a caller calls start,
 * feeds until Complete or Malformed, then calls start again. Body bytes are always counted but
 * copied only when keepBody was set.
 */
#include "bench/ResponseReader.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kivra::bench {

namespace {

// Header names and tokens compare without regard to case. Each byte is cast to unsigned char
// first, because a negative char is not a valid argument to tolower.
bool sameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Only spaces and tabs go from the front; CR and LF also go from the back, so a line taken with
// its CR LF still trims to empty.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Walks a comma-separated header value; "keep-alive, Close" matches "close" on its second element,
// and an empty list matches nothing.
bool containsWord(std::string_view list, std::string_view word)
{
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (sameLetters(trimmed(list.substr(0, comma)), word))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// Moves bytes up to and including the first CR LF from data into line; true once the line is whole.
bool takeLine(std::string_view& data, std::string& line)
{
    // Without a newline the partial line is kept in line and data is emptied, so the stage waits
    // for the next call.
    const std::size_t newline = data.find('\n');
    if (newline == std::string_view::npos) {
        line.append(data);
        data = {};
        return false;
    }
    line.append(data.substr(0, newline + 1));
    data.remove_prefix(newline + 1);
    return true;
}

}  // namespace

void ResponseReader::start(bool keepBody)
{
    m_stage = Stage::Head;
    m_keepBody = keepBody;
    m_head.clear();
    m_line.clear();
    m_body.clear();
    m_status = 0;
    m_closes = false;
    m_chunked = false;
    m_remaining = 0;
    m_bodyBytes = 0;
}

void ResponseReader::takeBody(std::string_view bytes)
{
    m_bodyBytes += bytes.size();
    if (m_keepBody)
        m_body.append(bytes);
}

// m_head ends in the last header line's CR LF, because feed cut the blank line off.
bool ResponseReader::parseHead()
{
    std::string_view head = m_head;
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view statusLine = head.substr(0, lineEnd);
    // "HTTP/1.1 200" is exactly 12 characters, with the status digits at offsets 9 to 11.
    if (!statusLine.starts_with("HTTP/1.") || statusLine.size() < 12)
        return false;
    // Exactly three characters are read, so "HTTP/1.1 2" is rejected by the length check and
    // "HTTP/1.1 OK " by from_chars.
    const auto [end, error] = std::from_chars(statusLine.data() + 9, statusLine.data() + 12, m_status);
    if (error != std::errc())
        return false;
    // HTTP/1.0 closes by default; a Connection header below can set either value.
    m_closes = statusLine.starts_with("HTTP/1.0");
    bool hasLength = false;
    head.remove_prefix(lineEnd + 2);
    while (!head.empty()) {
        const std::size_t next = head.find("\r\n");
        const std::string_view line = head.substr(0, next);
        // A final line without CR LF consumes the rest of the head.
        head.remove_prefix(next == std::string_view::npos ? head.size() : next + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (sameLetters(name, "Content-Length")) {
            // An empty or non-numeric length, or one that overflows size_t, makes the answer
            // Malformed.
            if (std::from_chars(value.data(), value.data() + value.size(), m_remaining).ec != std::errc())
                return false;
            hasLength = true;
        } else if (sameLetters(name, "Transfer-Encoding")) {
            // A later Transfer-Encoding header overwrites an earlier one. Chunked coding wins over
            // Content-Length in the stage choice below.
            m_chunked = containsWord(value, "chunked");
        } else if (sameLetters(name, "Connection")) {
            if (containsWord(value, "close"))
                m_closes = true;
            else if (containsWord(value, "keep-alive"))
                m_closes = false;
        }
    }
    // An answer with neither framing would run until the peer closes; no server under test sends one.
    if (m_chunked)
        m_stage = Stage::ChunkSize;
    else if (hasLength)
        m_stage = m_remaining == 0 ? Stage::Done : Stage::Body;
    else if (m_status == 204 || m_status == 304)
        m_stage = Stage::Done;
    else
        return false;
    return true;
}

// Each case either consumes bytes or waits for a whole line. The loop returns NeedMore as soon as
// data is empty.
ResponseReader::Result ResponseReader::feed(std::string_view& data)
{
    while (m_stage != Stage::Done) {
        if (data.empty())
            return Result::NeedMore;
        switch (m_stage) {
        case Stage::Head: {
            // The terminator can straddle two calls. For example, if "\r\n\r" ended the last piece
            // and "\n" starts this one, searching from three bytes back still finds it.
            const std::size_t searchFrom = m_head.size() < 3 ? 0 : m_head.size() - 3;
            m_head.append(data);
            const std::size_t end = m_head.find("\r\n\r\n", searchFrom);
            if (end == std::string::npos) {
                data = {};
                // The head is capped at 64 KiB so a peer that never ends its head cannot grow it
                // without bound.
                if (m_head.size() > 64 * 1024)
                    return Result::Malformed;
                return Result::NeedMore;
            }
            // Give back what lies past the head.
            const std::size_t extra = m_head.size() - (end + 4);
            // The extra bytes are the tail of this call's data. For example, with 100 bytes fed
            // and 30 past the blank line, data becomes its last 30 bytes.
            data = data.substr(data.size() - extra);
            // Keeps the last header's CR LF and drops the blank line.
            m_head.resize(end + 2);
            if (!parseHead())
                return Result::Malformed;
            break;
        }
        case Stage::Body:
        case Stage::ChunkData: {
            // Takes no more than the body or chunk still needs; the rest stays in data for the
            // next stage or the next answer.
            const std::size_t n = std::min(m_remaining, data.size());
            takeBody(data.substr(0, n));
            data.remove_prefix(n);
            m_remaining -= n;
            if (m_remaining == 0)
                m_stage = m_stage == Stage::Body ? Stage::Done : Stage::ChunkDataEnd;
            break;
        }
        case Stage::ChunkDataEnd:
        case Stage::ChunkSize: {
            // A false return means the line is still partial and data is now empty, so the next
            // loop turn returns NeedMore.
            if (!takeLine(data, m_line))
                break;
            const std::string_view line = trimmed(m_line);
            if (m_stage == Stage::ChunkDataEnd) {
                if (!line.empty())
                    return Result::Malformed;
                m_stage = Stage::ChunkSize;
            } else {
                // Chunk extensions after ';' are ignored and the size is hex, so "1a;x=y" gives
                // 26.
                const std::string_view digits = line.substr(0, line.find(';'));
                if (digits.empty()
                    || std::from_chars(digits.data(), digits.data() + digits.size(), m_remaining, 16).ec
                           != std::errc())
                    return Result::Malformed;
                // A zero-size chunk ends the data; trailer lines follow.
                m_stage = m_remaining == 0 ? Stage::Trailer : Stage::ChunkData;
            }
            m_line.clear();
            break;
        }
        case Stage::Trailer: {
            if (!takeLine(data, m_line))
                break;
            // Trailer fields are skipped; only the empty line ends the answer.
            if (trimmed(m_line).empty())
                m_stage = Stage::Done;
            m_line.clear();
            break;
        }
        case Stage::Done:
            break;
        }
    }
    // On Complete, data points at whatever bytes follow this answer.
    return Result::Complete;
}

}  // namespace kivra::bench
