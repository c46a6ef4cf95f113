#pragma once
// The head of every answer the listener sends: the status line, the lines every answer
// carries, the type and length when known, the caller's own lines, and whether the
// connection stays open.

#include <cstdint>
#include <string>
#include <string_view>

namespace kivra::host {

struct AnswerHead {
    int status = 200;
    std::string_view reason;
    // Left out when empty.
    std::string_view contentType;
    // Left out when negative.
    std::int64_t length = -1;
    // Whole lines, each ending in CR LF.
    std::string_view headerLines;
    bool keepAlive = true;
    // The idle time a kept-alive connection announces.
    int idleSec = 0;
};

// Appends the head, blank line included, to out.
void appendAnswerHead(std::string& out, const AnswerHead& head);

}  // namespace kivra::host
