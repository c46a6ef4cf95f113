#include "pagegen/Globals.h"

#include "pagegen/TextCoding.h"

namespace kivra::pagegen {

const char* const kPublicResourceBase = "https://cdn.kivra.dev/dist";

std::string gsMainDir;
std::array<std::string, 3> gaResourceBase = {"dist", kPublicResourceBase, kPublicResourceBase};
std::string& gsThird = gaResourceBase[2];
int giResourceMode = 0;
Json gjoConfig = Json::object();

std::string disconnectText()
{
    const Json& text = gjoConfig["disconnect"];
    return text.isString() ? text.str() : std::string("Network is disconnected!");
}

std::optional<PageLocale> localeNamed(std::string_view name)
{
    if (asciiEqualNoCase(name, "en"))
        return PageLocale::en;
    if (asciiEqualNoCase(name, "zh-CN"))
        return PageLocale::zhCN;
    return std::nullopt;
}

PageLocale pageLocale()
{
    // Without the key the page is the plain one, in Chinese as Element-UI is; a name the
    // server does not know gives English pages, as the start-up message says.
    const Json& name = gjoConfig["locale"];
    if (!gjoConfig.has("locale"))
        return PageLocale::zhCN;
    return name.isString() ? localeNamed(name.str()).value_or(PageLocale::en) : PageLocale::en;
}

}  // namespace kivra::pagegen
