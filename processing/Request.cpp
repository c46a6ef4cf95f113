#include "processing/Request.h"

#include <algorithm>

#include "pagegen/TextCoding.h"

namespace kivra::processing {

using kivra::pagegen::asciiEqualNoCase;

namespace {

HostServices g_noServices;
HostServices* g_services = &g_noServices;

}  // namespace

std::string Request::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (asciiEqualNoCase(key, name))
            return value;
    return {};
}

bool Request::hasHeader(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [name](const auto& header) { return asciiEqualNoCase(header.first, name); });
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
