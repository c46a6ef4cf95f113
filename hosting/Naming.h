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
// Whether the server keeps the hint property key about c (the Hint's own text aside).
KY_VCL_API bool kyKeepsProp(const TComponent& c, std::string_view key);
KY_VCL_API void kySetProp(TComponent& c, std::string_view key, std::string_view value);
KY_VCL_API void kySetCookies(TComponent& c, std::string_view cookieHeader);
// The Hint as its author gave it: what the control shows as its tooltip, while its Hint holds
// the hint properties written out.
KY_VCL_API const std::string& kyAuthorHint(const TControl& c);

// The hint properties the server keeps about a control (its page's creation parameters and
// client facts, cookies, the facts of the last event) are kept beside the control's Hint, so
// that reading one parses no text, and written into the Hint as one JSON object, so that an
// app reading its form's Hint finds them there: the Hint's own JSON object with the kept ones
// set over it in the order they were set (a set key moves to the end). The text the author
// gave the Hint is kept too, for the tooltip, until the author writes the Hint again. A
// component that is no control keeps none.
//
// Changes made through one HintProps are written into the Hint once, by store() or when it
// goes: a new page sets a dozen facts, and writing the Hint for each would cost more than the
// rest of its start. Store them before app code runs that may read the Hint.
struct KeptHintProps;
class KY_VCL_API HintProps {
public:
    explicit HintProps(TComponent& c);
    // Replaces what the server kept about c with props, an object.
    HintProps(TComponent& c, Json props);
    HintProps(const HintProps&) = delete;
    HintProps& operator=(const HintProps&) = delete;
    ~HintProps();
    void set(std::string_view key, std::string_view value);
    void setCookies(std::string_view cookieHeader);
    // The kept properties themselves, an object; nullptr for a component that is no control.
    // Whoever changes them through this says so with changed().
    Json* kept();
    // Marks the hint properties changed, to be written into the Hint.
    void changed();
    // Writes the properties changed so far into the Hint.
    void store();

private:
    TControl* m_control = nullptr;
    KeptHintProps* m_kept = nullptr;
    bool m_changed = false;
};
// The author wrote c's Hint: it is the author's text again. TControl calls it.
KY_VCL_API void kyHintWritten(const TControl& c);
// Forgets the hint properties kept about a control; a control calls it as it goes.
KY_VCL_API void kyForgetProps(const TControl& c);
// The live form with that window handle, searched last to first; nullptr when none.
KY_VCL_API TForm* kyFindForm(std::int64_t handle);
KY_VCL_API kivra::hosting::TShiftState kyShiftOf(int code);

}  // namespace kivra::hosting
