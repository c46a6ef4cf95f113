#pragma once
// The C-linkage exports of app libraries and control plug-ins. Text in and out is UTF-8
// and NUL-terminated; text a library returns stays valid until that library's next call.

#include <cstddef>
#include <cstdint>

#include "hosting/Vcl.h"

extern "C" {

// App library: creates the instance form for one page. AParams is the JSON text of the
// creation parameters, AConnection the native handle of a database connection (may be null).
using TKyLoad = kivra::hosting::TForm* (*)(const char* AParams, void* AConnection,
                                            kivra::hosting::TApplication* AApplication,
                                            kivra::hosting::TScreen* AScreen);
// App library and control plug-in: the SDK version it was built against (KIVRA_SDK_VERSION).
using TKySdkVersion = const char* (*)();
// App library: answers a direct call without any form.
using TKyDirectInteraction = const char* (*)(const char* AText);

// Control plug-in slots: each returns a JSON array of strings.
using TKyGetSlot = const char* (*)(kivra::hosting::TComponent* ACtrl);
// Control plug-in: runs the event described by AData (the message's JSON text) on ACtrl.
using TKyGetEvent = const char* (*)(kivra::hosting::TComponent* ACtrl, const char* AData);

// Receives one line of a plug-in's answer: ALength bytes at ALine, valid during the call only.
using TKyLineSink = void (*)(void* AContext, const char* ALine, std::size_t ALength);
// Control plug-in, optional ("kyGetLines"): hands the lines that slot ASlot (a TKySlot) answers
// for ACtrl to ASink one by one, in order, the same lines the slot's JSON export gives, without
// writing or reading JSON. Answers 1, or 0 when it declines the slot (one it does not know):
// the host then drops the lines it was handed and asks the slot's JSON export. Raises what the
// slot raises; the host drops the lines then too.
using TKyGetLines = int (*)(int ASlot, kivra::hosting::TComponent* ACtrl, TKyLineSink ASink, void* AContext);
// Control plug-in, optional ("kyPluginFlags"): what the host may rely on, kyFlag... bits.
using TKyPluginFlags = std::uint32_t (*)();

// Host service lent to app instances (its address in decimal under the hint "gethtmlheight"):
// the height in pixels of AHtml laid out AWidth pixels wide with AFontName at AFontSize points.
using TGetHtmlHeight = int (*)(const char* AFontName, int AFontSize, const char* AHtml, int AWidth);

}  // extern "C"

namespace kivra::hosting {

inline constexpr const char* kAppExportLoad = "kyLoad";
inline constexpr const char* kAppExportDirect = "kyDirectInteraction";
inline constexpr const char* kExportSdkVersion = "kySdkVersion";
inline constexpr const char* kExportGetLines = "kyGetLines";
inline constexpr const char* kExportPluginFlags = "kyPluginFlags";
inline constexpr const char* kExportGetEvent = "kyGetEvent";

// The slots of a control plug-in, the one list of them: X(slot, JSON export, entry of the
// plug-in table TKYVclDLL, what a ControlPlugin answers for a slot it leaves alone: noLines,
// or required, a slot it must write). Their order is kyGetLines's numbering. The host takes
// no lines from a slot whose export is missing.
#define KIVRA_PLUGIN_SLOTS(X)                      \
    X(extra, kyGetExtra, GetExtra, noLines)        \
    X(head, kyGetHead, GetHead, required)          \
    X(tail, kyGetTail, GetTail, noLines)           \
    X(data, kyGetData, GetData, noLines)           \
    X(mounted, kyGetMounted, GetMount, noLines)    \
    X(methods, kyGetMethods, GetMethods, noLines)  \
    X(action, kyGetAction, GetAction, noLines)

// The slots of a control plug-in, as kyGetLines numbers them.
#define KIVRA_SLOT_ENUM_(slot, exportName, entry, byDefault) slot,
enum class TKySlot : int { KIVRA_PLUGIN_SLOTS(KIVRA_SLOT_ENUM_) };
#undef KIVRA_SLOT_ENUM_
#define KIVRA_SLOT_COUNT_(slot, exportName, entry, byDefault) +1
inline constexpr int kySlotCount = 0 KIVRA_PLUGIN_SLOTS(KIVRA_SLOT_COUNT_);
#undef KIVRA_SLOT_COUNT_

// The update statements (action) of a component depend only on the component, its parents
// (up the chain) and its owner, and asking for them again changes nothing these do not show:
// the host may keep them while none of these changed (their ChangeCount). Without the flag the
// plug-in is asked every time.
inline constexpr std::uint32_t kyFlagOwnStatements = 1;

// The SDK version of this component model; an app library must carry the same to be loaded.
KY_VCL_API const char* sdkVersion();

}  // namespace kivra::hosting
