#pragma once
// GetHtmlHeight, the service the console lends to app instances: the height that HTML text
// takes when laid out in a box of a given width. Instances receive its address in decimal
// under the hint "gethtmlheight" and call it in-process through hosting's TGetHtmlHeight.

#include <type_traits>

#include "hosting/Contracts.h"

namespace kivra::host {

// The height in pixels of html laid out AWidth pixels wide with the font AFontName at
// AFontSize points; 100 when it cannot be measured (no application, no text given).
extern "C" int GetHtmlHeight(const char* AFontName, int AFontSize, const char* AHtml, int AWidth);

static_assert(std::is_same_v<decltype(&GetHtmlHeight), TGetHtmlHeight>);

}  // namespace kivra::host
