#pragma once
// Component naming, hint properties, plug-in keys, the container test and form lookup.

#include <cstdint>
#include <string>
#include <string_view>

#include "hosting/Vcl.h"
#include "pagegen/Json.h"

namespace kivra::pagegen {

using kivra::hosting::TComponent;
using kivra::hosting::TControl;
using kivra::hosting::TForm;

std::string kyGetPrefix(const TComponent& c);
std::string kyFullName(const TComponent& c);
bool kyHasProp(const TComponent& c, std::string_view name);
// Plug-in key; falls back to the plain class key when reading properties raises.
std::string kyGetDllName(const TComponent& c);
bool kyIsContainer(const TComponent& c);
// Hint properties; "{}" when the Hint is not JSON.
Json kyGetProps(const TComponent& c);
// One hint property as text; empty when absent or the Hint is not JSON.
std::string kyGetProp(const TComponent& c, std::string_view key);
void kySetProp(TComponent& c, std::string_view key, std::string_view value);
void kySetCookies(TComponent& c, std::string_view cookieHeader);
// The live form with that window handle, searched last to first; nullptr when none.
TForm* kyFindForm(std::int64_t handle);
kivra::hosting::TShiftState kyShiftOf(int code);

}  // namespace kivra::pagegen
