#include "processing/Request.h"

#include <algorithm>
#include <cctype>

namespace kivra::processing {

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

HostServices g_noServices;
HostServices* g_services = &g_noServices;

}  // namespace

std::string Request::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (sameName(key, name))
            return value;
    return {};
}

std::string Request::headerLine(std::size_t index) const
{
    const auto& [key, value] = headers.at(index);
    return key + ": " + value;
}

std::string_view Request::bodyText() const
{
    return body.substr(0, std::min(body.find('\0'), body.size()));
}

HostServices& hostServices()
{
    return *g_services;
}

void setHostServices(HostServices* services)
{
    g_services = services ? services : &g_noServices;
}

}  // namespace kivra::processing
