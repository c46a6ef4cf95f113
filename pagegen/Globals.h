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
extern int giPort;                     // 80 until start-up sets 8081
extern int giExpire;                   // seconds an instance lives without a heartbeat
extern std::string gsUploadDir;        // relative to gsMainDir, trailing "/"
extern std::string gsErrorHtml;        // page for an app that does not exist
extern std::array<std::string, 3> gaResourceBase;  // [2] is the "third" setting
extern std::string& gsThird;           // the same storage as gaResourceBase[2]
extern int giResourceMode;             // 0 local "dist", 1 public, 2 third
extern int giShuntFlag;
extern Json gjoConfig;                 // the loaded config.json (an object)
extern TDateTime gdStartTime;
extern std::string gsBroadcast;        // target of the UDP status message

// The public resource endpoint: an absolute address whose path ends in "/dist".
extern const char* const kPublicResourceBase;
// Text of the notice shown when the heartbeat fails, or the server stays away past the
// reconnect window.
std::string disconnectText();
// The reconnect window: milliseconds a page waits for the server to answer (trying again
// meanwhile) before it shows the disconnect text; config.json's "disconnect_after" in seconds,
// 1 to 3600, else 30.
int disconnectAfterMs();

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
