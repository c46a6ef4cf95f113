#pragma once
// UTF-8 and UTF-16 conversions, held by the component model with the text transforms.

#include "hosting/Utf16.h"

namespace kivra::pagegen {

using kivra::hosting::kReplacementChar;
using kivra::hosting::decodeUtf8;
using kivra::hosting::appendUtf8;
using kivra::hosting::utf8ToUtf16;
using kivra::hosting::utf16ToUtf8;
using kivra::hosting::toValidUtf8;

}  // namespace kivra::pagegen
