#pragma once
// The long key names that pages may send instead of the short ones.

#include <string>
#include <string_view>

namespace kivra::processing {

// True when the message text carries the key "mode", which asks for the rewriting.
bool hasLongKeys(std::string_view text);
// Replaces the first occurrence of each long key ("mode": ... "class":) by its short form,
// in a fixed order, as plain text; later occurrences stay long.
std::string kyRewriteLongKeys(std::string text);

}  // namespace kivra::processing
