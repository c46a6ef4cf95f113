#pragma once
// Who may see an operator's page (/kivra/metrics): a client on this machine, or one at an
// address listed under a key of config.json, that speaks to the server directly. A request
// that a proxy forwarded (it names the client in X-Forwarded-For or Forwarded) comes from
// wherever that client is, whatever the proxy's own address.

#include <string_view>

#include "processing/Request.h"

namespace kivra::host {

bool isOperatorPeer(const processing::Request& request, std::string_view listKey);

}  // namespace kivra::host
