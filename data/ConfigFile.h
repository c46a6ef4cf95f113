#pragma once
// Writing "config.json", which holds the database password: only its owner may read it.

#include <string>

#include "pagegen/Json.h"

namespace kivra::data {

// Writes doc to fileName in the readable layout, replacing the file in one step: a temporary
// file with owner-only permissions (0600) in the same folder is written, flushed to disk and
// renamed over fileName, so a crash leaves either the old or the new file, never a torn one,
// and the file is never readable by others. Raises std::runtime_error when it cannot be written.
void saveOwnerOnly(const pagegen::Json& doc, const std::string& fileName);

}  // namespace kivra::data
