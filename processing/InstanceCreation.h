#pragma once
// App instance creation: the three routes that load an app library, create its form for
// one page and answer with the page. Each raises Refusal (429, 503) instead when the client
// holds max_pages_per_client instances or the server instanceLimit().

#include <cstdint>
#include <string>

#include "hosting/Vcl.h"
#include "pagegen/Json.h"
#include "processing/Request.h"

namespace kivra::processing {

// A message {"m":"init",...}: answers {"m":"html","o":page}.
std::string createByInit(const kivra::pagegen::Json& message, const Request& request);
// A page request for the app appName (the path without ".ky"): answers the page itself.
std::string createBySeoPage(const std::string& appName, const Request& request);
// An "onmouseup" message whose instance is gone: answers {"m":"recreate","o":page}.
std::string createByRecreate(const kivra::pagegen::Json& message, const Request& request);

// The app named by a page address: its last segment with the extension made ".ky", less
// those three characters ("http://h/demo.ky?x=1" names demo).
std::string appNameOfUrl(const std::string& fullUrl);

// The os code of a client report: its "os" as an integer, 1 when it has none.
int osCodeOf(const kivra::pagegen::Json& message);
// Tells the form the size of the client's screen through its OnMouseUp, when assigned: the
// right button for an orientation other than 0 and 180, the shift state of the os code,
// X and Y the screen's width and height.
void notifyClientSize(kivra::hosting::TForm& form, int osCode, std::int64_t width, std::int64_t height,
                      const std::string& orientation);
// size × ratio as the hint properties keep it ("1081.5" for 412 × 2.625). Raises when
// either is not a number.
std::string trueSizeText(const kivra::pagegen::Json& size, const kivra::pagegen::Json& ratio);

}  // namespace kivra::processing
