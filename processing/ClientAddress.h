#pragma once
// The address of a request's client: the peer of its connection, unless that peer is a proxy
// the operator trusts (config.json's "trusted_proxies", one address or a list), in which case
// it is the client the proxy names. Per-client limits count by it. What any other peer writes
// in such headers is not believed: a client may write them as it likes.

#include <string>
#include <string_view>
#include <vector>

#include "processing/Request.h"

namespace kivra::processing {

// True when the list holds address exactly (no prefixes).
bool isListedAddress(const std::vector<std::string>& listed, std::string_view address);

// The client of a request whose connection's peer is directPeer. From a trusted proxy: the
// rightmost address of X-Forwarded-For that is not itself a trusted proxy (the leftmost when
// all are), or else X-Real-IP. directPeer when the peer is not trusted, when no header names a
// client, or when the one named is no IP address.
std::string clientAddress(const Request& request, const std::string& directPeer);

}  // namespace kivra::processing
