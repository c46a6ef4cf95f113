#pragma once
// How many browser messages of each kind GetResponse has dispatched, for the operators' view.
// The kinds are the protocol's own; any other "m" counts as "other", so that no client can
// add names to the list.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace kivra::processing {

void countMessage(std::string_view kind);
// Every kind with its count, in the protocol's order, "other" last.
std::vector<std::pair<std::string_view, std::uint64_t>> messageCounts();

}  // namespace kivra::processing
