#include "processing/OperatorAccess.h"

#include <string>

#include "pagegen/Globals.h"

namespace kivra::processing {

namespace {

// The listener writes IPv4 peers, mapped ones included, in dotted form.
bool isLoopback(std::string_view address)
{
    return address.starts_with("127.") || address == "::1";
}

bool isListed(const pagegen::Json& value, const std::string& address)
{
    if (value.isString())
        return value.str() == address;
    for (std::size_t i = 0; value.isArray() && i < value.count(); ++i)
        if (value[i].isString() && value[i].str() == address)
            return true;
    return false;
}

}  // namespace

bool isOperatorPeer(const Request& request, std::string_view listKey)
{
    for (const char* name : {"X-Forwarded-For", "Forwarded", "X-Real-IP"})
        if (!request.header(name).empty())
            return false;
    if (request.peerAddress.empty())
        return false;
    return isLoopback(request.peerAddress) || isListed(pagegen::gjoConfig[listKey], request.peerAddress);
}

}  // namespace kivra::processing
