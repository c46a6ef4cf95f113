#pragma once
// The members of a JSON object, held by the component model with the document.

#include "hosting/JsonMembers.h"

namespace kivra::pagegen {

using kivra::hosting::JsonMembers;

}  // namespace kivra::pagegen
