#pragma once
// Reads HTTP/1.1 answers off a keep-alive connection, one after another, as bytes arrive.
// Bodies are framed by Content-Length or chunked coding; a body is kept only when asked
// for, so a megabyte file costs no copy.

#include <cstddef>
#include <string>
#include <string_view>

namespace kivra::bench {

class ResponseReader {
public:
    enum class Result { NeedMore, Complete, Malformed };

    // Starts on the next answer; keepBody says whether its body is collected.
    void start(bool keepBody);
    // Consumes bytes from data (advancing it) until the answer is complete or data runs out.
    Result feed(std::string_view& data);

    int status() const { return m_status; }
    bool closes() const { return m_closes; }
    const std::string& body() const { return m_body; }
    std::size_t bodyBytes() const { return m_bodyBytes; }

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Done };

    bool parseHead();
    void takeBody(std::string_view bytes);

    Stage m_stage = Stage::Head;
    bool m_keepBody = false;
    std::string m_head;
    std::string m_line;
    std::string m_body;
    int m_status = 0;
    bool m_closes = false;
    bool m_chunked = false;
    std::size_t m_remaining = 0;
    std::size_t m_bodyBytes = 0;
};

}  // namespace kivra::bench
