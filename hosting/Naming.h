#pragma once
// Component naming, hint properties, plug-in keys, the container test and form lookup.

#include <cstdint>
#include <string>
#include <string_view>

#include "hosting/Vcl.h"
#include "hosting/VclDlls.h"
#include "hosting/Json.h"

namespace kivra::hosting {

KY_VCL_API std::string kyGetPrefix(const TComponent& c);
KY_VCL_API std::string kyFullName(const TComponent& c);
KY_VCL_API bool kyHasProp(const TComponent& c, std::string_view name);
// Plug-in key; falls back to the plain class key when reading properties raises.
KY_VCL_API std::string kyGetDllName(const TComponent& c);
// The plug-in loaded under c's key; nullptr when none is.
KY_VCL_API const kivra::hosting::TKYVclDLL* kyFindPlugin(const TComponent& c);
KY_VCL_API bool kyIsContainer(const TComponent& c);
// Hint properties; "{}" when the Hint is not JSON.
KY_VCL_API Json kyGetProps(const TComponent& c);
// One hint property as text; empty when absent or the Hint is not JSON.
KY_VCL_API std::string kyGetProp(const TComponent& c, std::string_view key);
KY_VCL_API void kySetProp(TComponent& c, std::string_view key, std::string_view value);
KY_VCL_API void kySetCookies(TComponent& c, std::string_view cookieHeader);

// Hint properties changed in several steps and written back once, each step as kySetProp
// and kySetCookies make it: a new page sets a dozen, and reading and writing the Hint for
// each would cost more than the rest of its start. A component that is no control keeps
// no hint properties.
class KY_VCL_API HintProps {
public:
    explicit HintProps(TComponent& c);
    // Starts from props, an object, instead of what c's Hint holds.
    HintProps(TComponent& c, Json props);
    void set(std::string_view key, std::string_view value);
    void setCookies(std::string_view cookieHeader);
    // Writes the properties into the Hint.
    void store();

private:
    kivra::hosting::TControl* m_control;
    Json m_props;
};
// The live form with that window handle, searched last to first; nullptr when none.
KY_VCL_API TForm* kyFindForm(std::int64_t handle);
KY_VCL_API kivra::hosting::TShiftState kyShiftOf(int code);

}  // namespace kivra::hosting
