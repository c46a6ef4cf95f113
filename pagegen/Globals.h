#pragma once
// The settings globals, read and written directly by every part of the server.
// The start-up settings step fills them; console controls change a few while running.
// What a client may make the server spend is not here but in processing/Limits.h.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "pagegen/DateTime.h"
#include "pagegen/Json.h"

namespace kivra::pagegen {

extern std::string gsMainDir;          // program folder, with trailing "/"
extern std::array<std::string, 3> gaResourceBase;  // [2] is the "third" setting
extern std::string& gsThird;           // the same storage as gaResourceBase[2]
extern int giResourceMode;             // 0 local "dist", 1 public, 2 third
extern Json gjoConfig;                 // the loaded config.json (an object)

// The public resource endpoint: an absolute address whose path ends in "/dist".
extern const char* const kPublicResourceBase;
// Text of the notice shown when the heartbeat fails.
std::string disconnectText();

// The language of the pages: their lang attribute, Element-UI's texts and the script's prompts.
enum class PageLocale { en, zhCN };
// The locale a "locale" setting names ("en", "zh-CN", in any letter case); nothing for
// another text.
std::optional<PageLocale> localeNamed(std::string_view name);
// The locale of config.json's "locale": "zh-CN" when the key is absent, "en" when it names
// none of the known ones.
PageLocale pageLocale();
// The base that replaces "[!resource!]" in pages.
inline const std::string& currentResourceBase() { return gaResourceBase.at(static_cast<std::size_t>(giResourceMode)); }

}  // namespace kivra::pagegen
