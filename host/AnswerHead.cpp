#include "host/AnswerHead.h"

#include <charconv>
#include <cstring>

namespace kivra::host {

namespace {

// No answer's type is to be guessed from its content: an uploaded file that looks like a
// page must not become one.
constexpr std::string_view kFixedLines = "\r\nServer: Kivra Server\r\nX-Content-Type-Options: nosniff\r\n";
constexpr std::string_view kStatusLine = "HTTP/1.1 ";
constexpr std::string_view kType = "Content-Type: ";
constexpr std::string_view kLength = "Content-Length: ";
constexpr std::string_view kKeepAlive = "Connection: keep-alive\r\nKeep-Alive: timeout=";
constexpr std::string_view kClose = "Connection: close\r\n";
constexpr std::string_view kLineEnd = "\r\n";

// Digits of a number, written once to be measured and copied.
struct Digits {
    explicit Digits(std::int64_t value) : end(std::to_chars(text, text + sizeof text, value).ptr) {}
    std::string_view view() const { return {text, static_cast<std::size_t>(end - text)}; }
    char text[24];
    char* end;
};

char* put(char* at, std::string_view text)
{
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

}  // namespace

void appendAnswerHead(std::string& out, const AnswerHead& head)
{
    // Every answer writes one: measured first, the head is copied in pieces into room made
    // once, instead of growing the text piece by piece.
    const Digits status(head.status);
    const Digits length(head.length);
    const Digits idle(head.idleSec);
    std::size_t size = kStatusLine.size() + status.view().size() + 1 + head.reason.size() + kFixedLines.size()
                       + head.headerLines.size() + kLineEnd.size();
    if (!head.contentType.empty())
        size += kType.size() + head.contentType.size() + kLineEnd.size();
    if (head.length >= 0)
        size += kLength.size() + length.view().size() + kLineEnd.size();
    size += head.keepAlive ? kKeepAlive.size() + idle.view().size() + kLineEnd.size() : kClose.size();

    const std::size_t start = out.size();
    out.resize(start + size);
    char* at = out.data() + start;
    at = put(at, kStatusLine);
    at = put(at, status.view());
    *at++ = ' ';
    at = put(at, head.reason);
    at = put(at, kFixedLines);
    if (!head.contentType.empty()) {
        at = put(at, kType);
        at = put(at, head.contentType);
        at = put(at, kLineEnd);
    }
    if (head.length >= 0) {
        at = put(at, kLength);
        at = put(at, length.view());
        at = put(at, kLineEnd);
    }
    at = put(at, head.headerLines);
    if (head.keepAlive) {
        at = put(at, kKeepAlive);
        at = put(at, idle.view());
        at = put(at, kLineEnd);
    } else {
        at = put(at, kClose);
    }
    put(at, kLineEnd);
}

}  // namespace kivra::host
