#pragma once
// A small blocking HTTP/1.1 client for the tests: one loopback connection that sends raw
// request bytes and reads one answer at a time, so keep-alive and half-sent requests can be
// driven exactly.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivra::tests {

struct HttpAnswer {
    int status = 0;  // 0 when the connection ended before an answer
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // First header of that name (case-insensitive); empty when absent.
    std::string header(std::string_view name) const;
};

class HttpClient {
public:
    explicit HttpClient(std::uint16_t port);
    // A connection from the loopback address from ("127.0.0.2"), so that one test can be
    // several clients; empty: the usual one.
    HttpClient(std::uint16_t port, const std::string& from);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void send(std::string_view bytes);
    // Ends the client's side of the connection: the server sees the end of its requests.
    void finishSending();
    // Drops the connection with a reset, as a client that gives up does.
    void reset();
    // Waits until bytes of an answer have arrived, leaving them to be read; false when none
    // came within the receive bound.
    bool answerArriving();
    // Reads one answer; a HEAD answer has no body whatever its Content-Length says.
    HttpAnswer read(bool head = false);
    // True when the server closes the connection within a few seconds, well before the
    // idle close of a kept-alive one; false when it stays open or sends more.
    bool closedByServer();

    // One request with Host and Content-Length filled in, then its answer.
    HttpAnswer request(const std::string& method, const std::string& target, std::string_view body = {},
                       const std::vector<std::pair<std::string, std::string>>& headers = {});

private:
    bool fill();

    int m_socket = -1;
    std::string m_buffer;
};

// A loopback port that was free a moment ago.
std::uint16_t freeLoopbackPort();
// True when something accepts connections on the loopback port now.
bool acceptsConnections(std::uint16_t port);

}  // namespace kivra::tests
