#pragma once
// The page's side of the wire, as the test kit speaks it: values escaped as the page's script
// escapes what it posts, and the script of an update answer read as the page runs it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "testing/Testing.h"

namespace kivra::testing {

// What the page's escape() makes of text: UTF-16 code units, the unreserved ones kept.
std::string jsEscape(std::string_view text);
// A script literal at text[at]: a quoted string decoded, anything else up to the end of its
// statement or argument as written. at is left after it.
std::string scriptValue(std::string_view text, std::size_t& at);
// The message boxes a script opens, in its order.
std::vector<MessageBox> boxesOf(std::string_view script);

}  // namespace kivra::testing
