// The head written in one pass against the head as it was built before, piece by piece, for
// every mix of status, reason, type, length, lines and connection fate the listener sends.
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <string_view>

#include "host/AnswerHead.h"

namespace kivra::host {
namespace {

// Writes the decimal digits with std::to_chars; 24 characters hold the widest std::int64_t (19
// digits and a minus sign), so the returned pointer marks the end of what was written.
void appendNumber(std::string& out, std::int64_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The listener's head as it was built before the one-pass writer.
std::string referenceHead(const AnswerHead& head)
{
    // The head is built in a fixed order: status line, the two constant headers, the optional
    // Content-Type and Content-Length, the caller's lines as given, the connection's fate, then
    // the blank line that ends the head.
    std::string out = "HTTP/1.1 ";
    appendNumber(out, head.status);
    out += ' ';
    out += head.reason;
    out += "\r\nServer: Kivra Server\r\nX-Content-Type-Options: nosniff\r\n";
    if (!head.contentType.empty()) {
        out += "Content-Type: ";
        out += head.contentType;
        out += "\r\n";
    }
    // A negative length leaves Content-Length out; zero still writes "Content-Length: 0".
    if (head.length >= 0) {
        out += "Content-Length: ";
        appendNumber(out, head.length);
        out += "\r\n";
    }
    // The caller's lines go in unchanged, so each must already end in "\r\n".
    out += head.headerLines;
    // A kept connection also announces its idle time, e.g. idleSec 10 gives "Keep-Alive:
    // timeout=10"; a closing one gets only "Connection: close".
    if (head.keepAlive) {
        out += "Connection: keep-alive\r\nKeep-Alive: timeout=";
        appendNumber(out, head.idleSec);
        out += "\r\n";
    } else {
        out += "Connection: close\r\n";
    }
    out += "\r\n";
    return out;
}

// Every combination of the tables below is compared: 8 statuses, 5 types, 8 lengths, 5 line sets,
// 2 connection fates and 3 idle times make 9600 heads.
TEST(AnswerHead, MatchesTheHeadBuiltPieceByPiece)
{
    const struct {
        int status;
        std::string_view reason;
    } statuses[] = {{200, "OK"}, {100, "Continue"}, {204, "No Content"}, {304, "Not Modified"},
                    {404, "Not Found"}, {503, "Service Unavailable"}, {599, ""}, {0, "odd"}};
    const std::string_view types[] = {"", "text/html; charset=utf-8", "text/html", "application/octet-stream",
                                      "text/plain; version=0.0.4; charset=utf-8"};
    // The largest std::int64_t checks the widest Content-Length number.
    const std::int64_t lengths[] = {-1, 0, 9, 10, 55, 28000, 1048576, 9223372036854775807};
    // A single line of more than 5000 bytes, far longer than any other piece of the head.
    const std::string longLine = "X-Long: " + std::string(5000, 'v') + "\r\n";
    const std::string_view lines[] = {"", "Retry-After: 60\r\n", "Allow: OPTIONS, GET, HEAD, POST\r\n",
                                      "Content-Disposition: attachment; filename=\"a b\"\r\nCache-Control: no-store\r\n",
                                      longLine};
    const int idles[] = {0, 10, 86400};
    for (const auto& [status, reason] : statuses)
        for (const std::string_view type : types)
            for (const std::int64_t length : lengths)
                for (const std::string_view line : lines)
                    for (const bool keepAlive : {true, false})
                        for (const int idle : idles) {
                            const AnswerHead head{.status = status,
                                                  .reason = reason,
                                                  .contentType = type,
                                                  .length = length,
                                                  .headerLines = line,
                                                  .keepAlive = keepAlive,
                                                  .idleSec = idle};
                            std::string written;
                            appendAnswerHead(written, head);
                            // ASSERT stops at the first differing head, so one mismatch is
                            // reported instead of thousands.
                            ASSERT_EQ(written, referenceHead(head))
                                << status << " " << type << " " << length << " " << keepAlive << " " << idle;
                        }
}

TEST(AnswerHead, AppendsAfterWhatTheBufferHolds)
{
    const AnswerHead head{.status = 200,
                          .reason = "OK",
                          .contentType = "text/html",
                          .length = 3,
                          .headerLines = "",
                          .keepAlive = true,
                          .idleSec = 10};
    // Bytes already in the buffer must stay in front of the head, so the writer appends and never
    // overwrites.
    std::string out = "earlier bytes";
    appendAnswerHead(out, head);
    EXPECT_EQ(out, "earlier bytes" + referenceHead(head));
}

}  // namespace
}  // namespace kivra::host
