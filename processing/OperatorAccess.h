#pragma once
// Who may use an operator's page (/kivra/metrics, /__restart): a client on this machine, or
// one at an address listed under a key of config.json, that speaks to the server directly.
// A request that a proxy forwarded (it names the client in X-Forwarded-For, Forwarded or
// X-Real-IP) comes from wherever that client is, whatever the proxy's own address.

#include <string_view>

#include "processing/Request.h"

namespace kivra::processing {

// listKey names one address or a list of them in config.json.
bool isOperatorPeer(const Request& request, std::string_view listKey);

}  // namespace kivra::processing
