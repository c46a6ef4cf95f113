/*
 * Works out the client address for a request: when isForwarded holds and the direct peer is in the
 * trusted proxy list, it walks the X-Forwarded-For members from the right past trusted proxies,
 * else reads X-Real-IP. The result is used only if it parses as an IPv4 or IPv6 address, otherwise
 * the direct peer stands.
 */
#include "processing/ClientAddress.h"

#include <algorithm>

#include <arpa/inet.h>

#include <vector>

#include "pagegen/TextCoding.h"
#include "processing/OperatorAccess.h"

namespace kivra::processing {

namespace {

std::string_view trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // Once a first non-blank exists, a last one does too, so the length is never negative: "  a b
    // " gives "a b".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isIpAddress(std::string_view text)
{
    const std::string address(text);
    // Sixteen bytes hold an IPv6 address, the larger of the two forms inet_pton may write.
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, address.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

// The members of every X-Forwarded-For line, in the order the proxies added them.
std::vector<std::string_view> forwardedChain(const Request& request)
{
    std::vector<std::string_view> chain;
    for (const auto& [name, value] : request.headers) {
        if (!pagegen::asciiEqualNoCase(name, "X-Forwarded-For"))
            continue;
        std::string_view rest = value;
        for (;;) {
            const std::size_t comma = rest.find(',');
            // With no comma, substr takes the whole rest. An empty member between two commas
            // becomes an empty view, which isIpAddress later rejects.
            chain.push_back(trimmed(rest.substr(0, comma)));
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return chain;
}

}  // namespace

bool isListedAddress(const std::vector<std::string>& listed, std::string_view address)
{
    return std::find(listed.begin(), listed.end(), address) != listed.end();
}

std::string clientAddress(const Request& request, const std::string& directPeer)
{
    if (!isForwarded(request))
        return directPeer;
    const std::vector<std::string>& trusted = hostServices().requestSettings().trustedProxies;
    if (!isListedAddress(trusted, directPeer))
        return directPeer;
    const std::vector<std::string_view> chain = forwardedChain(request);
    if (!chain.empty()) {
        // Each proxy appends the peer it saw; only what trusted proxies appended is sure.
        std::string_view client;
        for (auto hop = chain.rbegin(); hop != chain.rend(); ++hop) {
            client = *hop;
            if (!isListedAddress(trusted, client))
                break;
        }
        return isIpAddress(client) ? std::string(client) : directPeer;
    }
    // The header text is held in realIp so that the view trimmed returns stays valid.
    const std::string realIp = request.header("X-Real-IP");
    const std::string_view real = trimmed(realIp);
    return isIpAddress(real) ? std::string(real) : directPeer;
}

}  // namespace kivra::processing
