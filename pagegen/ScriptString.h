#pragma once
// Text placed inside a quoted JavaScript string of a page or of an update script. The
// component model writes such text too (message boxes), so the one escaping lives there.

#include "hosting/ScriptString.h"

namespace kivra::pagegen {

using kivra::hosting::kyScriptString;

}  // namespace kivra::pagegen
