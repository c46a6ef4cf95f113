#pragma once
// Direct requests: an app library answers one text without any form. The library is loaded
// for the call and released right after it.

#include <functional>
#include <string>

#include "pagegen/Json.h"
#include "processing/Request.h"

namespace kivra::processing {

// Sends an answer through the listener.
using SendAnswer = std::function<void(const std::string& answer)>;

inline constexpr const char* kNoLibrary = "no library";

// Loads libraryFile, hands argument to its kyDirectInteraction and copies the result.
// Raises when the library does not load or lacks the export; releases it in every case.
std::string kyCallDirect(const std::string& libraryFile, const std::string& argument);

// A message {"m":"direct","n":name,"data":text}. Raises on an absent "n" or "data".
std::string directByMessage(const kivra::pagegen::Json& message);
// A path ending ".dll": the library gets the query string.
std::string directByPath(const Request& request, const std::string& path);
// A path ending ".wx": apps/<path as .dll> gets {"data": query string}.
std::string directByWx(const Request& request, const std::string& path);
// A POST to a path ending ".dll": the library gets the body; the answer is URL-encoded
// (blanks and "+" kept) and sent before the log lines.
void directPostDll(const Request& request, const std::string& path, const SendAnswer& send);
// A POST to a path ending ".wx": the library gets {"path","params","data"}.
void directPostWx(const Request& request, const std::string& path, const SendAnswer& send);

}  // namespace kivra::processing
