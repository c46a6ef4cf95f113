#pragma once
// A decoder for multipart/form-data bodies (the subset of RFC 7578 that browsers send):
// parts with their names, file names and their data. It reads the body as it arrives, a
// piece at a time, so that an upload goes to its file without being held in memory.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kivra::processing {

class MultipartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MultipartPart {
    std::string name;
    // The "filename" parameter as sent (may hold a folder part or character references).
    std::string fileName;
    std::string contentType;
    std::size_t dataOffset = 0;
    std::size_t dataLength = 0;

    std::string_view data(std::string_view body) const { return body.substr(dataOffset, dataLength); }
};

// Receives what the reader finds, in body order.
class MultipartHandler {
public:
    virtual ~MultipartHandler() = default;
    // A part's header has been read; its offset is that of its first data byte.
    virtual void partBegin(const MultipartPart& part) = 0;
    virtual void partData(std::string_view bytes) = 0;
    virtual void partEnd() = 0;
};

// Splits a body fed in pieces into its parts. As RFC 2046 has it, a part ends only at a
// line that is exactly "--" + boundary, optionally followed by "--" (the last one) and
// blanks; any other line, "--" + boundary + "JUNK" among them, is data.
class MultipartReader {
public:
    // Raises MultipartError when the boundary is missing or longer than 70 characters.
    explicit MultipartReader(std::string_view boundary);
    // Raises MultipartError when the body cannot be a multipart body.
    void feed(std::string_view bytes, MultipartHandler& handler);
    // The body is complete; raises MultipartError when its last part was never closed.
    void finish(MultipartHandler& handler);

private:
    enum class State { Preamble, Header, Data, Epilogue };

    bool step(MultipartHandler& handler, bool atEnd);
    // What follows a delimiter at m_pending[at]: 1 a part boundary, 2 the closing one,
    // 0 data, -1 not known until more arrives.
    int delimiterKind(std::size_t at, bool atEnd) const;
    // Hands the first count pending bytes to the part being read (none in the preamble).
    void emit(MultipartHandler& handler, std::size_t count);

    std::string m_delimiter;  // CR LF "--" boundary
    std::string m_pending;
    State m_state = State::Preamble;
    std::uint64_t m_consumed = 0;  // body bytes before m_pending[0], counting the CR LF put in front
};

// The boundary parameter of a multipart content type; empty when there is none.
std::string multipartBoundary(std::string_view contentType);
// Splits a whole body into its parts. Raises MultipartError when the boundary is unusable
// or the body is not a complete multipart body.
std::vector<MultipartPart> decodeMultipart(std::string_view body, std::string_view boundary);
// The first part of that name, matched without regard to case; nullptr when none.
const MultipartPart* findPart(const std::vector<MultipartPart>& parts, std::string_view name);

}  // namespace kivra::processing
