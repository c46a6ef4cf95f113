#pragma once
// What pages are written with: the resource base, the locale and the notice, as the server
// makes them from its checked settings. Nothing here changes while the server runs; what a
// client may make the server spend is in processing/Limits.h.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "pagegen/DateTime.h"
#include "pagegen/Json.h"

namespace kivra::pagegen {

// The public resource endpoint: an absolute address whose path ends in "/dist".
extern const char* const kPublicResourceBase;

// The language of the pages: their lang attribute, Element-UI's texts and the script's prompts.
enum class PageLocale { en, zhCN };
// The locale a "locale" setting names ("en", "zh-CN", in any letter case); nothing for
// another text.
std::optional<PageLocale> localeNamed(std::string_view name);

// What a page is written with. The server makes it from its settings and the console's
// choices; a page made with a bare shunt flag has every other default.
struct PageSettings {
    PageSettings() = default;
    PageSettings(int shunt) : shuntFlag(shunt) {}

    // The base that replaces "[!resource!]": "dist" (the program folder's), the public
    // endpoint or the "third" setting.
    std::string resourceBase = "dist";
    // Without a "locale" setting the pages are the plain Chinese ones.
    PageLocale locale = PageLocale::zhCN;
    // The notice a page shows when its heartbeat fails, or when the server stays away past
    // the reconnect window.
    std::string disconnect = "Network is disconnected!";
    // The reconnect window: milliseconds a page waits for the server to answer (trying again
    // meanwhile) before it shows the notice.
    int disconnectAfterMs = 30000;
    // Written into every page and sent back by it.
    int shuntFlag = 0;
};

}  // namespace kivra::pagegen
