#pragma once
// Whether a file lies directly in the program folder or its apps folder, answered once per
// name until either folder's entries change. Every new page asks both (is the request's name
// a file of the program folder, is the app's library there); the kernel reports a change of
// the folders' entries as it is made, so a page costs one read of that report instead of a
// lookup of each name.

#include <cstdint>
#include <string>

namespace kivra::processing {

// isFile(file), from the answers kept for the program folder and its apps folder where file
// names an entry of one of them; any other file is looked up as it stands.
bool isWatchedFile(const std::string& file);

// A number that changes whenever an entry of the program folder or its apps folder may have
// been made, removed or renamed since it was last read; 0 when the folders are not watched
// (the caller looks for itself then). Read it before looking at the folder.
std::uint64_t folderGeneration();

}  // namespace kivra::processing
