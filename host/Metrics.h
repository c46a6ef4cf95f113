#pragma once
// The operators' view of one server process: the figures the listener and the request
// handlers count, written in Prometheus's text format for /kivra/metrics.

#include <array>
#include <cstdint>
#include <string>

namespace kivra::host {

// How a request was answered: an app page or other GET answered by the server, a file of
// the program folder, a browser message, any other POST (uploads, direct calls), or a
// refusal (status 400 and above).
enum class RequestKind { Page, File, Message, Post, Refused };

class ServerMetrics {
public:
    static ServerMetrics& instance();

    void connectionOpened() { ++m_openConnections; }
    void connectionClosed() { --m_openConnections; }
    // One answer begun, seconds after its request's header arrived.
    void answered(RequestKind kind, double seconds);
    void uploadRefused() { ++m_uploadsRefused; }
    void setPendingBodyBytes(std::int64_t bytes) { m_pendingBodyBytes = bytes; }

    // The figures, with the live instances, the messages by kind and the resident memory
    // read at this moment.
    std::string text() const;

    static constexpr std::array<double, 12> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                       0.05,   0.1,   0.25,   0.5,   1,    5};

private:
    std::int64_t m_openConnections = 0;
    std::int64_t m_pendingBodyBytes = 0;
    std::uint64_t m_uploadsRefused = 0;
    std::array<std::uint64_t, 5> m_requests{};
    // Answers per bucket (not cumulative), the last one past every bound.
    std::array<std::uint64_t, kBuckets.size() + 1> m_answerBuckets{};
    double m_answerSeconds = 0;
};

}  // namespace kivra::host
