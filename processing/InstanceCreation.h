#pragma once
// App instance creation: the three routes that load an app library, create its form for
// one page and answer with the page.

#include <string>

#include "pagegen/Json.h"
#include "processing/Request.h"

namespace kivra::processing {

// A message {"m":"init",...}: answers {"m":"html","o":page}.
std::string createByInit(const kivra::pagegen::Json& message, const Request& request);
// A page request for the app appName (the path without ".ky"): answers the page itself.
std::string createBySeoPage(const std::string& appName, const Request& request);
// An "onmouseup" message whose instance is gone: answers {"m":"recreate","o":page}.
std::string createByRecreate(const kivra::pagegen::Json& message, const Request& request);

}  // namespace kivra::processing
