#include "HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <stdexcept>

namespace kivra::tests {

namespace {

// A server that stops answering fails the test instead of hanging it.
constexpr int kReceiveTimeoutSeconds = 60;
// Receive bound used only while closedByServer waits.
constexpr int kCloseBoundSeconds = 5;

bool sameName(std::string_view a, std::string_view b)
{
    // The size check comes first because this form of std::equal reads a.size() characters of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

std::string HttpAnswer::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (sameName(key, name))
            return value;
    return {};
}

HttpClient::HttpClient(std::uint16_t port) : HttpClient(port, std::string()) {}

HttpClient::HttpClient(std::uint16_t port, const std::string& from)
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding before connect fixes the source address; on failure the socket is closed here
    // because a throwing constructor never runs the destructor.
    if (m_socket >= 0 && !from.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1
            || ::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            ::close(m_socket);
            throw std::runtime_error("cannot connect from " + from);
        }
    }
    const sockaddr_in address = loopback(port);
    if (m_socket < 0 || ::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to the server");
    // With SO_RCVTIMEO, recv returns -1 after 60 seconds, which fill treats like the end of the
    // connection.
    timeval timeout{kReceiveTimeoutSeconds, 0};
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

HttpClient::~HttpClient()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

void HttpClient::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would kill the test program; partial sends loop until every byte is out.
        const ssize_t sent = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            throw std::runtime_error("the server closed the connection while sending");
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void HttpClient::finishSending()
{
    ::shutdown(m_socket, SHUT_WR);
}

void HttpClient::reset()
{
    // Linger on with a zero timeout makes close send a reset instead of an orderly end, discarding
    // unsent data.
    const linger now{1, 0};
    ::setsockopt(m_socket, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(m_socket);
    m_socket = -1;
}

bool HttpClient::answerArriving()
{
    char first = 0;
    // MSG_PEEK leaves the byte queued for read; bytes already buffered count as arriving without
    // waiting.
    return !m_buffer.empty() || ::recv(m_socket, &first, 1, MSG_PEEK) == 1;
}

bool HttpClient::fill()
{
    char chunk[64 * 1024];
    const ssize_t got = ::recv(m_socket, chunk, sizeof chunk, 0);
    // Zero means an orderly close, -1 a timeout or error; either ends reading.
    if (got <= 0)
        return false;
    m_buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
}

HttpAnswer HttpClient::read(bool head)
{
    HttpAnswer answer;
    std::size_t headerEnd;
    // If the connection ends before a blank line, status stays 0.
    while ((headerEnd = m_buffer.find("\r\n\r\n")) == std::string::npos)
        if (!fill())
            return answer;
    const std::string headText = m_buffer.substr(0, headerEnd);
    m_buffer.erase(0, headerEnd + 4);

    std::size_t lineEnd = headText.find("\r\n");
    const std::string statusLine = headText.substr(0, lineEnd);
    // For "HTTP/1.1 200 OK" the first blank is at index 8, so stoi parses "200 OK" and stops at
    // the blank, giving 200.
    answer.status = std::stoi(statusLine.substr(statusLine.find(' ') + 1));
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = headText.find("\r\n", start);
        const std::string line = headText.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            answer.headers.emplace_back(line.substr(0, colon), line.substr(line.find_first_not_of(' ', colon + 1)));
    }
    // A 100 Continue answer is dropped and the next answer read in its place.
    if (answer.status == 100)
        return read(head);

    const std::string length = answer.header("Content-Length");
    // These answers carry no body, so nothing is taken from the buffer even when Content-Length is
    // present.
    if (head || answer.status == 304 || answer.status == 204)
        return answer;
    // Without Content-Length, the body runs to the connection's end or the receive timeout.
    if (length.empty()) {
        while (fill()) {
        }
        answer.body = std::move(m_buffer);
        m_buffer.clear();
        return answer;
    }
    const std::size_t size = std::stoull(length);
    // With Content-Length 10 and 4 bytes buffered, fill runs until 10 are there; any bytes after
    // them stay for the next answer.
    while (m_buffer.size() < size)
        if (!fill())
            throw std::runtime_error("the answer ended before its Content-Length");
    answer.body = m_buffer.substr(0, size);
    m_buffer.erase(0, size);
    return answer;
}

bool HttpClient::closedByServer()
{
    // Buffered bytes mean the server sent more, so the connection counts as open.
    if (!m_buffer.empty())
        return false;
    // A connection the server gave up on closes at once; waiting longer than this would
    // count the idle close of a connection kept alive (10 seconds) as well.
    timeval bound{kCloseBoundSeconds, 0};
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    char byte = 0;
    const ssize_t got = ::recv(m_socket, &byte, 1, 0);
    // A timeout gives -1 with a different errno, so it counts as open; a received byte is kept for
    // a later read.
    const bool closed = got == 0 || (got < 0 && errno == ECONNRESET);
    if (got > 0)
        m_buffer.push_back(byte);
    timeval timeout{kReceiveTimeoutSeconds, 0};
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return closed;
}

HttpAnswer HttpClient::request(const std::string& method, const std::string& target, std::string_view body,
                               const std::vector<std::pair<std::string, std::string>>& headers)
{
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers)
        text += name + ": " + value + "\r\n";
    // POST always gets a Content-Length, 0 for an empty body; other methods only when they carry
    // one.
    if (!body.empty() || method == "POST")
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n";
    text.append(body);
    send(text);
    return read(method == "HEAD");
}

std::uint16_t freeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose; getsockname reads the chosen port, and the probe is closed so
    // a server can bind it.
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), size) != 0
        || ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("no free loopback port");
    ::close(probe);
    return ntohs(address.sin_port);
}

bool acceptsConnections(std::uint16_t port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool ok = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return ok;
}

}  // namespace kivra::tests
