#pragma once
// What the generator, the update collector and the update answer ask of any component:
// its plug-in's answer as lines, and whether its class counts as a form class.

#include <string>
#include <string_view>
#include <vector>

#include "hosting/Contracts.h"
#include "hosting/VclDlls.h"
#include "pagegen/Json.h"

namespace kivra::pagegen {

// The lines of a plug-in slot's answer for c: a missing slot, or an answer that is not a
// JSON array or object, gives none. Raises what the plug-in raises.
std::vector<std::string> kyPluginLines(TKyGetSlot slot, kivra::hosting::TComponent& c);
// The same lines of dll's slot for c, through its kyGetLines export when it has one (no JSON
// written and read), else through the slot's JSON export. Raises what the plug-in raises.
std::vector<std::string> kyPluginLines(const kivra::hosting::TKYVclDLL& dll, kivra::hosting::TKySlot slot,
                                       kivra::hosting::TComponent& c);
// An element of a JSON list as one line: a string as it is, anything else as compact JSON,
// null as nothing.
std::string kyLineOf(const Json& element);
// True when the first five letters of the class name, lower-cased, are "tform".
bool kyIsFormClass(const kivra::hosting::TComponent& c);
// Cuts characters of code 32 and below from both ends.
std::string kyTrim(std::string_view text);
// Lower-cases ASCII letters.
std::string kyLower(std::string text);

}  // namespace kivra::pagegen
