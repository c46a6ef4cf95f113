#pragma once
// The listener's own answers for a status: the reason phrase every head carries, the page it
// sends when it refuses or fails a request, and the fixed answer of a connection beyond
// max_connections.

#include <string>
#include <string_view>

namespace kivra::host {

// The reason phrase of status; "Error" for one the listener never sends.
const char* reasonOf(int status);

// The page the listener answers a status with: its number and reason as title and heading.
std::string statusPage(int status);

// The whole answer of a connection beyond max_connections: none of its requests is read.
inline constexpr std::string_view kConnectionsFullAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nServer: Kivra Server\r\n"
    "Content-Type: text/html\r\nContent-Length: 0\r\n"
    "Connection: close\r\n\r\n";

// When a client refused for the bodies held in all may try again.
inline constexpr std::string_view kPendingBodiesRetry = "Retry-After: 5\r\n";

}  // namespace kivra::host
