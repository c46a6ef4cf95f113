#pragma once
// JSON files and JSON texts: loading, saving, testing and joining.

#include <string>
#include <string_view>
#include <vector>

#include "pagegen/DateTime.h"
#include "pagegen/Json.h"

namespace kivra::pagegen {

// Loads a JSON file into doc: 0 when it held an object or array, -1 otherwise (never raises).
// A missing file leaves doc as it was.
int kyLoadJsonFile(Json& doc, const std::string& fileName);
// The text of a JSON file as kyLoadJsonFile reads it (a byte-order mark dropped, UTF-16
// converted). Raises std::system_error, with the reason, when the file cannot be read.
std::string kyReadJsonText(const std::string& fileName);
// The names of the members of the JSON object text holds, in their order, a repeated name as
// often as it is written (parsing keeps only the last); empty when text is not an object.
std::vector<std::string> kyMemberNames(std::string_view text);
// Writes doc as UTF-8 without byte-order mark, compact or indented, flushed to disk.
// Raises std::runtime_error when the file cannot be written.
void kySaveJsonFile(const Json& doc, const std::string& fileName, bool compact);
// True when text parses to a JSON object or array.
bool kyIsJson(std::string_view text);
// The JSON object or array text holds; null for any other text.
Json kyParseContainer(std::string_view text);
// Joins two JSON containers textually; an empty first container still gives valid JSON.
std::string kyCombineJson(std::string_view a, std::string_view b);
// Time stamp of a file as a local date-time at two-second resolution; 0 when not found.
// kind 0: creation (status change on Linux), 1: last write, other: last access.
TDateTime kyGetFileTime(const std::string& fileName, int kind);

}  // namespace kivra::pagegen
