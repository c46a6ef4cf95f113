/*
 * Parses IPv4 addresses and networks, reads the port from a server's status datagram, keeps a
 * table of servers with the time each was last heard, and writes the nginx upstream text for a
 * list of servers. UpstreamTable::heard passes a sender and its datagram through the allowed
 * networks and announcedPort before it touches the table. expire then drops servers silent too
 * long, and servers returns the rest in the map's order, ip then port, which is the list
 * upstreamFile turns into text. Addresses stay in host byte order throughout and become text again
 * only in addressText.
 */
#include "tools/Upstreams.h"

#include <arpa/inet.h>

#include <charconv>

#include <nlohmann/json.hpp>

namespace kivra::tools {

// inet_pton accepts only four dotted decimal parts, so "10.0.0" or a host name gives nothing. The
// result is converted to host order so masks and comparisons work on plain integers.
std::optional<std::uint32_t> parseAddress(std::string_view text)
{
    in_addr address{};
    if (inet_pton(AF_INET, std::string(text).c_str(), &address) != 1)
        return std::nullopt;
    return ntohl(address.s_addr);
}

std::optional<Network> parseNetwork(std::string_view text)
{
    // With no slash, substr(0, npos) is the whole text and the prefix stays 32, meaning one
    // address.
    const std::size_t slash = text.find('/');
    const auto address = parseAddress(text.substr(0, slash));
    if (!address)
        return std::nullopt;
    int bits = 32;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        // The end check refuses trailing characters, as in "8x". An empty prefix after the slash
        // fails inside from_chars itself.
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
        if (error != std::errc() || end != digits.data() + digits.size() || bits < 0 || bits > 32)
            return std::nullopt;
    }
    // Shifting a 32-bit value by 32 is undefined, hence the separate case for /0. For /8 the mask
    // is ~0 << 24, which is 0xFF000000.
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return Network{*address & mask, mask};
}

std::string addressText(std::uint32_t ip)
{
    // htonl undoes the host order kept everywhere else before inet_ntop reads the address.
    in_addr address{htonl(ip)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::optional<int> announcedPort(std::string_view datagram)
{
    // With exceptions off, a bad text parses to a discarded value, which is not an object and so
    // fails the next test.
    const auto status = nlohmann::json::parse(datagram, nullptr, false);
    // processid must be present, but its value is never read.
    if (!status.is_object() || !status.contains("port") || !status.contains("processid"))
        return std::nullopt;
    const auto& port = status["port"];
    // A float or string port fails is_number_integer. The range check keeps 1 to 65535, so 0 and
    // 65536 are refused.
    if (!port.is_number_integer() || port.get<std::int64_t>() < 1 || port.get<std::int64_t>() > 65535)
        return std::nullopt;
    return static_cast<int>(port.get<std::int64_t>());
}

namespace {

// Idle connections to the servers are kept, and let go before a server would close them
// (after 10 s): a request sent on a connection the server is closing would fail.
constexpr const char* kKeepAlive = "    keepalive 16;\n    keepalive_timeout 5s;\n}\n";

}  // namespace

std::string upstreamFile(const std::vector<Server>& servers, int basePort)
{
    auto line = [](const Server& server, const char* mark) {
        return "    server " + addressText(server.ip) + ":" + std::to_string(server.port) + mark + ";\n";
    };
    std::string text = "# Written by kysupstreams: rewritten whenever a server comes or goes.\n";
    text += "upstream kivra_all {\n";
    // nginx refuses an upstream block with no server, so an empty list gets one address marked
    // down and requests answer 502.
    if (servers.empty())
        text += "    server 127.0.0.1:9 down;\n";
    for (const Server& server : servers)
        text += line(server, "");
    text += kKeepAlive;
    std::string map = "map $http_shuntflag $kivra_upstream {\n    default kivra_all;\n";
    for (const Server& server : servers) {
        // For base 8080, port 8082 gives flag 2. A port at or below the base, or a base of 0 or
        // less, gives no flag group, and the server appears only in kivra_all.
        const int flag = server.port - basePort;
        if (basePort <= 0 || flag < 1)
            continue;
        // Two servers announcing the same flag (two machines numbered alike) share one group.
        const std::string group = "kivra_" + std::to_string(flag);
        // The search includes the space and semicolon so that kivra_1 is not found inside
        // kivra_12.
        if (map.find(" " + group + ";") != std::string::npos)
            continue;
        text += "upstream " + group + " {\n";
        for (const Server& other : servers)
            if (other.port - basePort == flag)
                text += line(other, "");
        for (const Server& other : servers)
            if (other.port - basePort != flag)
                text += line(other, " backup");
        text += kKeepAlive;
        map += "    " + std::to_string(flag) + " " + group + ";\n";
    }
    // The map block goes after all upstream blocks and is closed here.
    return text + map + "}\n";
}

UpstreamTable::Heard UpstreamTable::heard(std::uint32_t ip, std::string_view datagram, Clock::time_point now)
{
    bool allowed = false;
    // A sender needs to lie in only one allowed network.
    for (const Network& network : m_allowed)
        allowed = allowed || network.contains(ip);
    // A sender outside every allowed network is refused without its datagram being parsed.
    const auto port = allowed ? announcedPort(datagram) : std::nullopt;
    if (!port)
        return Heard::Refused;
    const Server server{ip, *port};
    const auto known = m_lastHeard.find(server);
    // A known server is refreshed even when the table is full, so Full only ever stops new
    // servers.
    if (known != m_lastHeard.end()) {
        known->second = now;
        return Heard::Known;
    }
    if (m_lastHeard.size() >= m_maxServers)
        return Heard::Full;
    m_lastHeard.emplace(server, now);
    return Heard::Added;
}

std::vector<Server> UpstreamTable::expire(Clock::time_point now)
{
    std::vector<Server> dropped;
    for (auto it = m_lastHeard.begin(); it != m_lastHeard.end();) {
        // The test is strictly greater-than, so a server silent for exactly the silence stays
        // until the next round.
        if (now - it->second > m_silence) {
            dropped.push_back(it->first);
            // erase returns the next element, which keeps the loop valid while it removes entries.
            it = m_lastHeard.erase(it);
        } else {
            ++it;
        }
    }
    return dropped;
}

std::vector<Server> UpstreamTable::servers() const
{
    std::vector<Server> list;
    // The map is ordered by Server's comparison, ip then port, so the list always comes out
    // sorted.
    for (const auto& [server, when] : m_lastHeard)
        list.push_back(server);
    return list;
}

}  // namespace kivra::tools
