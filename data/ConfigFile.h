#pragma once
// Writing "config.json", which holds the database password: only its owner may read it.

#include <optional>
#include <string>

#include "pagegen/Json.h"

namespace kivra::data {

// Writes doc to fileName in the readable layout, replacing the file in one step: a temporary
// file with owner-only permissions (0600) in the same folder is written, flushed to disk and
// renamed over fileName, so a crash leaves either the old or the new file, never a torn one,
// and the file is never readable by others. Raises std::runtime_error when it cannot be written.
void saveOwnerOnly(const pagegen::Json& doc, const std::string& fileName);

// The settings document with "connectionstring" set to text, written to fileName as above: the
// file as it stands now when there is one, else held (the document the server runs with).
// Nothing, and the file left alone, when it exists but holds no JSON object. Raises as
// saveOwnerOnly.
std::optional<pagegen::Json> saveConnectionString(const pagegen::Json& held, const std::string& fileName,
                                                  const std::string& text);

}  // namespace kivra::data
