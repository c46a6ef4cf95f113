#pragma once
// The servers kysupstreams knows of, and the nginx upstream file made from them. A server
// is an address and port heard in a status datagram {"port":P,"processid":ID}; its shunt
// flag is its port minus the base port, as the template unit numbers its instances.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivra::tools {

using Clock = std::chrono::steady_clock;

// An IPv4 network in host byte order; "10.0.0.0/8", or one address.
struct Network {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    bool contains(std::uint32_t ip) const { return (ip & mask) == (address & mask); }
};

// Nothing when the text is no IPv4 address with an optional prefix length.
std::optional<Network> parseNetwork(std::string_view text);
std::optional<std::uint32_t> parseAddress(std::string_view text);
std::string addressText(std::uint32_t ip);

struct Server {
    std::uint32_t ip = 0;
    int port = 0;
    auto operator<=>(const Server&) const = default;
};

// The port a status datagram announces; nothing for any other text.
std::optional<int> announcedPort(std::string_view datagram);

// The upstream file for these servers: kivra_all spreads new pages over all of them; each
// server with a shunt flag gets kivra_<flag> (itself first, the others as backups), and the
// map sends the shuntflag header to it. With no server at all the groups hold one address
// marked down, so that nginx still loads the file and answers 502.
std::string upstreamFile(const std::vector<Server>& servers, int basePort);

class UpstreamTable {
public:
    UpstreamTable(std::vector<Network> allowed, std::chrono::seconds silence, std::size_t maxServers)
        : m_allowed(std::move(allowed)), m_silence(silence), m_maxServers(maxServers) {}

    enum class Heard { Added, Known, Refused, Full };
    // A datagram from ip: a new server is added while there is room for it (Full when not).
    Heard heard(std::uint32_t ip, std::string_view datagram, Clock::time_point now);
    // Drops the servers silent for longer than the silence; answers those dropped.
    std::vector<Server> expire(Clock::time_point now);
    std::vector<Server> servers() const;

private:
    std::vector<Network> m_allowed;
    std::chrono::seconds m_silence;
    std::size_t m_maxServers;
    std::map<Server, Clock::time_point> m_lastHeard;
};

}  // namespace kivra::tools
