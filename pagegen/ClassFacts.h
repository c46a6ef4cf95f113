#pragma once
// What the generator asks of a component's class, worked out once per class by the component
// model, so that one table serves the server and every plug-in.

#include "hosting/ClassFacts.h"

namespace kivra::pagegen {

using kivra::hosting::ClassFacts;
using kivra::hosting::classFacts;

}  // namespace kivra::pagegen
