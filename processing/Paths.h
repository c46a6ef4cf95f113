#pragma once
// Rules about request paths: the extension, which files may be served unchanged, and
// names that must stay inside a folder of the program folder.

#include <optional>
#include <string>
#include <string_view>

namespace kivra::processing {

// The copy of the newest page that the program folder keeps while the log is on, for the
// operator to read on disk; never served.
inline constexpr std::string_view kDebugCopyName = "_kytemp.html";

// The text from the last "." on, empty when there is none or a "\" or ":" follows it.
// A "/" does not end it: "a.b/c" has the extension ".b/c".
std::string kyExtractFileExt(std::string_view path);
// path with its extension (as above) replaced by ext.
std::string kyChangeFileExt(std::string_view path, std::string_view ext);
// True when an existing file at path may be served as it is: it lies in an open folder,
// is "favicon.ico", or has one of the extensions open everywhere. A path with a ".." step
// is never open.
bool kyMayServeFile(std::string_view path);
// True when one of path's steps is "..". Only a name holding ".." can have one, and most have
// none: those are answered without splitting the name into steps.
bool hasStepUp(std::string_view path);

// folder + relative when relative, taken as it stands, names folder itself or something
// below it; nothing for absolute names, ".." steps that climb out, and zero bytes (which
// the file system would cut the name at).
std::optional<std::string> belowFolder(const std::string& folder, std::string_view relative);
// True when the relative folder is outer or lies below it, compared step by step after
// "." and ".." steps are resolved ("upload/./a/" lies in "upload/", "upload/../dist" does not).
bool folderWithin(std::string_view folder, std::string_view outer);
// The file relative to the apps folder of the program folder; nothing when it leads out.
std::optional<std::string> appLibraryFile(std::string_view relative);
// True when file names a regular file (following links).
bool isFile(const std::string& file);
// The program folder the host's request settings name, with a trailing "/".
const std::string& programFolder();
// Makes the program folder the working folder, where the relative names that hosted code
// uses ("_kytemp.html", app libraries, an app's own files) resolve.
void enterProgramFolder();

}  // namespace kivra::processing
