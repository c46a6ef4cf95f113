#pragma once
// What the generator, the update collector and the update answer ask of any component:
// its plug-in's answer as lines, and whether its class counts as a form class.

#include <string>
#include <string_view>
#include <vector>

#include "hosting/Contracts.h"
#include "hosting/VclDlls.h"
#include "pagegen/Json.h"

namespace kivra::pagegen {

// What takes a plug-in's lines for one slot as they come (a part of a page, a list), and lets
// go of those it took after a mark.
class PluginLineTaker {
public:
    virtual void take(std::string_view line) = 0;
    // Where the lines taken so far end, and dropping those taken after such a mark.
    virtual std::size_t mark() const = 0;
    virtual void dropAfter(std::size_t mark) = 0;

protected:
    ~PluginLineTaker() = default;
};

// Hands the lines of dll's slot for c to taker: through the plug-in's kyGetLines when it has
// one (no JSON written and read), else read from the slot's JSON export (a missing export,
// or an answer that is not a JSON array or object, gives none). One rule for a kyGetLines
// that declines the slot (answers 0): the lines it handed before are dropped and the JSON
// export is asked. A plug-in that raises has the lines it handed dropped too, and the error
// goes on to the caller.
void kyTakePluginLines(const kivra::hosting::TKYVclDLL& dll, kivra::hosting::TKySlot slot,
                       kivra::hosting::TComponent& c, PluginLineTaker& taker);
// The same lines as a list.
std::vector<std::string> kyPluginLines(const kivra::hosting::TKYVclDLL& dll, kivra::hosting::TKySlot slot,
                                       kivra::hosting::TComponent& c);
// The lines of a JSON export's answer for c alone, read as above.
std::vector<std::string> kyPluginLines(TKyGetSlot slot, kivra::hosting::TComponent& c);
// An element of a JSON list as one line: a string as it is, anything else as compact JSON,
// null as nothing.
std::string kyLineOf(const Json& element);
// True when the first five letters of the class name, lower-cased, are "tform".
bool kyIsFormClass(const kivra::hosting::TComponent& c);
// Cuts characters of code 32 and below from both ends.
std::string kyTrim(std::string_view text);
// Lower-cases ASCII letters.
std::string kyLower(std::string text);

}  // namespace kivra::pagegen
