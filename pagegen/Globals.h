#pragma once
// The settings globals, read and written directly by every part of the server.
// The start-up settings step fills them; console controls change a few while running.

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
extern int giMaxUploadSize;            // megabytes
extern std::string gsUploadDir;        // relative to gsMainDir, trailing "/"
extern std::string gsErrorHtml;        // page for an app that does not exist
extern std::array<std::string, 3> gaResourceBase;  // [2] is the "third" setting
extern std::string& gsThird;           // the same storage as gaResourceBase[2]
extern int giResourceMode;             // 0 local "dist", 1 public, 2 third
extern int giShuntFlag;
extern Json gjoConfig;                 // the loaded config.json (an object)
extern TDateTime gdStartTime;
extern std::string gsBroadcast;        // target of the UDP status message
// Largest message to /kivra/post, direct-call body or form-handler body, in kilobytes.
extern int giMaxMessageSize;
// A page's cookies kept on the server: how many names, and how many bytes of names and values.
extern int giMaxCookies;
extern int giMaxCookieBytes;
// Seconds a request's header may take from its first byte ("header_timeout").
extern int giHeaderTimeout;
// Open client connections beyond which new ones get 503 ("max_connections").
extern int giMaxConnections;
// Live app instances one client address may hold ("max_pages_per_client"), beyond which a
// new page gets 429.
extern int giMaxPagesPerClient;
// Live app instances in all ("max_instances"), beyond which a new page gets 503; 0 until
// start-up works it out from the memory the machine has.
extern int giMaxInstances;
// Megabytes of unfinished request bodies held in memory in all ("max_pending_body_mb");
// a body that would go beyond gets 503.
extern int giMaxPendingBodyMb;
// Megabytes the upload folders may hold in all ("upload_quota_mb"); an upload beyond gets 507.
extern int giUploadQuotaMb;
// Uploads one client address may make in a minute ("uploads_per_minute"); beyond, 429.
extern int giUploadsPerMinute;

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
