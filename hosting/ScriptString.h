#pragma once
// Text placed inside a quoted JavaScript string of a page or of an update script.

#include <string>
#include <string_view>

#define KY_VCL_API __attribute__((visibility("default")))

namespace kivra::hosting {

// Escapes text for the inside of a JavaScript string literal in either quote, so that a
// quote, backslash or line break cannot end the string and "</script>" cannot end the
// page's script element. The string's value stays the text itself.
KY_VCL_API std::string kyScriptString(std::string_view text);
// The same escaped text, appended to out.
KY_VCL_API void appendScriptString(std::string& out, std::string_view text);

}  // namespace kivra::hosting
