#pragma once
// The JSON document, which the component model holds so that apps and plug-ins read hint
// properties with the same rules as the server.

#include "hosting/Json.h"

namespace kivra::pagegen {

using kivra::hosting::Json;
using kivra::hosting::JsonError;
using kivra::hosting::jsonEscape;

}  // namespace kivra::pagegen
