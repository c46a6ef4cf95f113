/*
 * Admits a request only when it carries no forwarding header and its peer is a loopback address or
 * equals an address listed under listKey in the global config.
 */
#include "host/OperatorAccess.h"

#include <QHostAddress>
#include <QString>

#include "pagegen/Globals.h"

namespace kivra::host {

bool isOperatorPeer(const processing::Request& request, std::string_view listKey)
{
    // Checked before the loopback test, so that a proxy on this machine cannot pass remote clients
    // in under its own address.
    if (!request.header("X-Forwarded-For").empty() || !request.header("Forwarded").empty())
        return false;
    const QHostAddress peer(QString::fromStdString(request.peerAddress));
    if (peer.isLoopback())
        return true;
    const pagegen::Json& listed = pagegen::gjoConfig[listKey];
    for (std::size_t i = 0; listed.isArray() && i < listed.count(); ++i) {
        // A non-string entry becomes an empty, null address and is skipped; an IPv4-mapped IPv6
        // peer matches its plain IPv4 entry.
        const QHostAddress address(QString::fromStdString(listed[i].isString() ? listed[i].str() : std::string()));
        if (!address.isNull() && address.isEqual(peer, QHostAddress::ConvertV4MappedToIPv4))
            return true;
    }
    return false;
}

}  // namespace kivra::host
