/*
 * Defines the public resource endpoint and maps a locale setting's text to a PageLocale, ignoring
 * ASCII letter case.
 */
#include "pagegen/Globals.h"

#include "pagegen/TextCoding.h"

namespace kivra::pagegen {

const char* const kPublicResourceBase = "https://cdn.kivra.dev/dist";

std::optional<PageLocale> localeNamed(std::string_view name)
{
    if (asciiEqualNoCase(name, "en"))
        return PageLocale::en;
    if (asciiEqualNoCase(name, "zh-CN"))
        return PageLocale::zhCN;
    return std::nullopt;
}

}  // namespace kivra::pagegen
