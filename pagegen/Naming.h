#pragma once
// Component naming, hint properties, plug-in keys, the container test and form lookup.

#include <cstdint>
#include <string>
#include <string_view>

#include "hosting/Vcl.h"
#include "hosting/VclDlls.h"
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
// The plug-in loaded under c's key; nullptr when none is.
const kivra::hosting::TKYVclDLL* kyFindPlugin(const TComponent& c);
bool kyIsContainer(const TComponent& c);
// Hint properties; "{}" when the Hint is not JSON.
Json kyGetProps(const TComponent& c);
// One hint property as text; empty when absent or the Hint is not JSON.
std::string kyGetProp(const TComponent& c, std::string_view key);
void kySetProp(TComponent& c, std::string_view key, std::string_view value);
void kySetCookies(TComponent& c, std::string_view cookieHeader);

// Hint properties changed in several steps and written back once, each step as kySetProp
// and kySetCookies make it: a new page sets a dozen, and reading and writing the Hint for
// each would cost more than the rest of its start. A component that is no control keeps
// no hint properties.
class HintProps {
public:
    explicit HintProps(TComponent& c);
    // Starts from props, an object, instead of what c's Hint holds.
    HintProps(TComponent& c, Json props);
    void set(std::string_view key, std::string_view value);
    void setCookies(std::string_view cookieHeader);
    // Writes the properties into the Hint; the last use of the properties.
    void store();

private:
    kivra::hosting::TControl* m_control;
    Json m_props;
    // Read from the Hint (a new page's start sets its facts once and is not remembered).
    bool m_readHint = false;
    // Taken from the properties last written into this Hint, which are its own text read.
    bool m_remembered = false;
    bool m_changed = false;
};
// The live form with that window handle, searched last to first; nullptr when none.
TForm* kyFindForm(std::int64_t handle);
kivra::hosting::TShiftState kyShiftOf(int code);

}  // namespace kivra::pagegen
