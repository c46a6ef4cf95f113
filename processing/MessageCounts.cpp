/*
 * Counts messages by kind in one fixed table that counts() keeps for the life of the process.
 * countMessage finds the kind's slot and increments it, and messageCounts copies every slot out
 * with its name.
 */
#include "processing/MessageCounts.h"

#include <array>

namespace kivra::processing {

namespace {

constexpr std::array<std::string_view, 10> kKinds = {"direct", "onbeforeunload", "reload", "init", "heart",
                                                     "mounted", "event", "interaction", "onmouseup", "other"};

std::array<std::uint64_t, kKinds.size()>& counts()
{
    static std::array<std::uint64_t, kKinds.size()> values{};
    return values;
}

}  // namespace

void countMessage(std::string_view kind)
{
    // An unmatched kind falls to the last slot, "other". The loop stops before that slot, so
    // "ping" lands at index 9, as does a kind literally sent as "other".
    std::size_t at = kKinds.size() - 1;
    for (std::size_t i = 0; i + 1 < kKinds.size(); ++i)
        if (kKinds[i] == kind)
            at = i;
    ++counts()[at];
}

std::vector<std::pair<std::string_view, std::uint64_t>> messageCounts()
{
    std::vector<std::pair<std::string_view, std::uint64_t>> list;
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        list.emplace_back(kKinds[i], counts()[i]);
    return list;
}

}  // namespace kivra::processing
