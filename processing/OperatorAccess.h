#pragma once
// Who may use an operator's page (/kivra/metrics, /__restart): a client on this machine, or
// one at an address listed under a key of config.json, that speaks to the server directly.
// A request that a proxy forwarded (it carries X-Forwarded-For, Forwarded or X-Real-IP, even
// an empty one) comes from wherever that client is, whatever the proxy's own address.

#include <string_view>

#include "processing/Request.h"

namespace kivra::processing {

// True when the request carries any header by which a proxy names the client.
bool isForwarded(const Request& request);
// listKey names one address or a list of them in config.json; each must equal the peer.
bool isOperatorPeer(const Request& request, std::string_view listKey);
// True when /kivra/metrics may be read: an operator's peer by "metrics_from".
bool metricsAllowed(const Request& request);

}  // namespace kivra::processing
