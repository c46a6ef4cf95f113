/*
 * Splits page blocks into entries and fills their "@@NAME@@" tokens. blockItems splits each block
 * once and caches the result by the block's address under a mutex. blockEntries, fillTokens,
 * appendFilled and blockText fill copies of those entries through substituteInto. substituteInto
 * looks each name up in a list of pairs and throws std::invalid_argument for a name the list
 * lacks.
 */
#include "client/PageBlocks.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

namespace kivra::client {

namespace {

// A name must be non-empty and hold only A to Z or underscore, so "@@a@@" and "@@@@" stay as plain
// text.
bool isTokenName(std::string_view name)
{
    if (name.empty())
        return false;
    for (const char c : name) {
        if (!((c >= 'A' && c <= 'Z') || c == '_'))
            return false;
    }
    return true;
}

// Appends line with each "@@NAME@@" replaced by value(NAME), which raises for a name it lacks.
template <class Value>
void substituteInto(std::string& out, std::string_view line, const Value& value)
{
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t open = line.find("@@", pos);
        const std::size_t close = open == std::string_view::npos ? open : line.find("@@", open + 2);
        // On an invalid token, the text is copied up to and including the opening "@@" and
        // scanning resumes there. For example, in "@@x@@NAME@@" the output is "@@x" followed by
        // the value of NAME.
        if (close == std::string_view::npos || !isTokenName(line.substr(open + 2, close - open - 2))) {
            const std::size_t end = open == std::string_view::npos ? line.size() : open + 2;
            out.append(line.substr(pos, end - pos));
            pos = end;
            continue;
        }
        const std::string_view name = line.substr(open + 2, close - open - 2);
        // The value is looked up before anything of this token is appended. pos then jumps past
        // the closing "@@", so replaced text is never scanned again.
        const std::string_view replacement = value(name);
        out.append(line.substr(pos, open - pos));
        out.append(replacement);
        pos = close + 2;
    }
}

[[noreturn]] void missingToken(std::string_view name)
{
    throw std::invalid_argument("page block token without a value: " + std::string(name));
}

// The value of the token name among subs.
template <class Subs>
std::string_view valueOf(const Subs& subs, std::string_view name)
{
    // A linear search in which the first pair with the name wins when a name appears twice.
    const auto it = std::find_if(subs.begin(), subs.end(), [&](const auto& s) { return s.first == name; });
    if (it == subs.end())
        missingToken(name);
    return it->second;
}

std::string substitute(std::string_view line, const Substitutions& subs)
{
    std::string out;
    substituteInto(out, line, [&](std::string_view name) { return valueOf(subs, name); });
    return out;
}

// The entries of a block: its lines, and each "@@ITEM" ... "@@END" run as one entry.
std::vector<std::string> splitBlock(std::string_view block)
{
    std::vector<std::string> entries;
    std::string item;
    bool inItem = false;
    // Counts the item's lines so that CR LF goes only between them, never before the first.
    int itemLines = 0;
    std::size_t pos = 0;
    while (pos < block.size()) {
        std::size_t end = block.find('\n', pos);
        if (end == std::string_view::npos)
            end = block.size();
        const std::string_view line = block.substr(pos, end - pos);
        // A trailing newline yields no empty last entry, and a last line without a newline is
        // still taken.
        pos = end + 1;
        if (line == "@@ITEM") {
            inItem = true;
            itemLines = 0;
            item.clear();
        } else if (line == "@@END") {
            inItem = false;
            entries.push_back(item);
        } else if (inItem) {
            if (itemLines++ > 0)
                item.append("\r\n");
            item.append(line);
        } else {
            // Each line outside an item, an empty one included, is an entry of its own.
            entries.emplace_back(line);
        }
    }
    return entries;
}

}  // namespace

std::vector<std::string> blockEntries(std::string_view block, const Substitutions& subs)
{
    std::vector<std::string> entries;
    // Each cached entry is copied and filled, so the cache keeps its tokens.
    for (const std::string& item : blockItems(block))
        entries.push_back(fillTokens(item, subs));
    return entries;
}

const std::vector<std::string>& blockItems(std::string_view block)
{
    // Every page and every rebuilt part goes through the same two dozen blocks; they are
    // split once. Keyed by address: the blocks are constants that never move.
    static std::mutex guard;
    // Keyed by pointer, not by text: two views of equal text at different addresses are split and
    // stored separately.
    static std::map<const char*, std::vector<std::string>> split;
    const std::lock_guard lock(guard);
    const auto [it, added] = split.try_emplace(block.data());
    // The block is split under the lock on first use. The returned reference stays valid because
    // std::map nodes do not move when other keys are added.
    if (added)
        it->second = splitBlock(block);
    return it->second;
}

std::string fillTokens(std::string_view entry, const Substitutions& subs)
{
    return substitute(entry, subs);
}

void appendFilled(std::string& out, std::string_view entry, TokenValues values)
{
    substituteInto(out, entry, [&](std::string_view name) { return valueOf(values, name); });
}

std::string blockText(std::string_view block, const Substitutions& subs)
{
    const std::vector<std::string> entries = blockEntries(block, subs);
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entries are joined with a single CR; the lines inside an item keep their CR LF.
        if (i > 0)
            text.push_back('\r');
        text.append(entries[i]);
    }
    return text;
}

}  // namespace kivra::client
