#include "pagegen/Globals.h"

#include "pagegen/TextCoding.h"

namespace kivra::pagegen {

const char* const kPublicResourceBase = "https://cdn.kivra.dev/dist";

std::string gsMainDir;
int giPort = 80;
int giExpire = 600;
std::string gsUploadDir = "upload/";
std::string gsErrorHtml = "<html><body><br/><p style=\"text-align:center\">kivra web not exist !</p></body></html>";
std::array<std::string, 3> gaResourceBase = {"dist", kPublicResourceBase, kPublicResourceBase};
std::string& gsThird = gaResourceBase[2];
int giResourceMode = 0;
int giShuntFlag = 0;
Json gjoConfig = Json::object();
TDateTime gdStartTime = 0;
std::string gsBroadcast = "255.255.255.255";

std::string disconnectText()
{
    const Json& text = gjoConfig["disconnect"];
    return text.isString() ? text.str() : std::string("Network is disconnected!");
}

int disconnectAfterMs()
{
    const Json& seconds = gjoConfig["disconnect_after"];
    if (seconds.isNumber() && seconds.toDouble() >= 1 && seconds.toDouble() <= 3600)
        return static_cast<int>(seconds.toDouble() * 1000);
    return 30000;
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
