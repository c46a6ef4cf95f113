#pragma once
// The C-linkage exports of app libraries and control plug-ins. Text in and out is UTF-8
// and NUL-terminated; text a library returns stays valid until that library's next call.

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

// Host service lent to app instances (its address in decimal under the hint "gethtmlheight"):
// the height in pixels of AHtml laid out AWidth pixels wide with AFontName at AFontSize points.
using TGetHtmlHeight = int (*)(const char* AFontName, int AFontSize, const char* AHtml, int AWidth);

}  // extern "C"

namespace kivra::hosting {

inline constexpr const char* kAppExportLoad = "kyLoad";
inline constexpr const char* kAppExportDirect = "kyDirectInteraction";
inline constexpr const char* kExportSdkVersion = "kySdkVersion";

// The SDK version of this component model; an app library must carry the same to be loaded.
KY_VCL_API const char* sdkVersion();

}  // namespace kivra::hosting
