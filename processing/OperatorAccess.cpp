/*
 * Decides whether a request may reach an operator's page. It must come straight from its peer,
 * with no proxy header, and that peer must be loopback or be listed in the settings under the
 * given key.
 */
#include "processing/OperatorAccess.h"

#include <string>

#include "processing/ClientAddress.h"

namespace kivra::processing {

namespace {

// The listener writes IPv4 peers, mapped ones included, in dotted form.
bool isLoopback(std::string_view address)
{
    return address.starts_with("127.") || address == "::1";
}

}  // namespace

bool isForwarded(const Request& request)
{
    for (const char* name : {"X-Forwarded-For", "Forwarded", "X-Real-IP"})
        if (request.hasHeader(name))
            return true;
    return false;
}

bool isOperatorPeer(const Request& request, std::string_view listKey)
{
    // An empty peer address cannot be compared with anything, so it is refused.
    if (isForwarded(request) || request.peerAddress.empty())
        return false;
    const RequestSettings& settings = hostServices().requestSettings();
    // Any key other than "metrics_from" reads the restart list.
    const std::vector<std::string>& listed = listKey == "metrics_from" ? settings.metricsFrom : settings.restartFrom;
    return isLoopback(request.peerAddress) || isListedAddress(listed, request.peerAddress);
}

bool metricsAllowed(const Request& request)
{
    return isOperatorPeer(request, "metrics_from");
}

}  // namespace kivra::processing
