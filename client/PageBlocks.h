#pragma once
// The fixed blocks of every page, held as text files in client/page and built in as
// constants (client/PageText.h). A block is a list of page entries: each line of its file
// is one entry, and the lines between "@@ITEM" and "@@END" form one entry whose inner line
// breaks are CR LF, as between the page's lines, so that trimming the page's lines keeps
// their indentation.
// "@@NAME@@" marks a place the generator fills.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/PageText.h"

namespace kivra::client {

// Token name (without the "@@") and the text that replaces it.
using Substitutions = std::vector<std::pair<std::string_view, std::string>>;

// The entries of a block with its tokens replaced; replaced text is not scanned again.
// Raises std::invalid_argument for a token that subs does not name.
std::vector<std::string> blockEntries(std::string_view block, const Substitutions& subs = {});
// The entries of a block with their tokens still in them, split once per block: block must
// be one of the constants of client/PageText.h, which live as long as the program.
const std::vector<std::string>& blockItems(std::string_view block);
// One entry with its tokens replaced, as blockEntries replaces them.
std::string fillTokens(std::string_view entry, const Substitutions& subs);
// Token names and values borrowed for one fill.
using TokenValues = std::span<const std::pair<std::string_view, std::string_view>>;
// Appends entry with its tokens replaced, as fillTokens replaces them.
void appendFilled(std::string& out, std::string_view entry, TokenValues values);
// The entries of a block joined with CR, for script that is sent as one piece of text.
std::string blockText(std::string_view block, const Substitutions& subs = {});

}  // namespace kivra::client
