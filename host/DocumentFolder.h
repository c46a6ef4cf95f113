#pragma once
// The listener's view of its document folder (the program folder): how a request path
// becomes the request text, which paths lead outside, and which file a GET serves.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivra::host {

// True when kyUnescape and kyUnescapeBraces leave the text as it is: ASCII without a "%".
bool unescapingKeeps(std::string_view text);
// The request path after kyUnescapeBraces and kyUnescape, without its leading "/".
std::string kyRequestText(std::string_view path);
// True when the request text, or the text request processing makes of it by unescaping it
// once more, is absolute, holds a ".." step or a zero byte: such a path could reach outside
// the document folder, or around the test of the open folders inside it.
bool isForbiddenPath(std::string_view requestText);

struct StaticFile {
    int status = 404;  // 200, 403 or 404
    std::string path;
    std::int64_t size = 0;
    std::time_t modified = 0;
    std::string mimeType;
    // The file's path with every link resolved.
    std::string realPath;
};

// The file a GET or HEAD of requestText serves: the default document for a folder, 403
// outside the folder (also through links), 404 when missing or not open to requests.
StaticFile findStaticFile(const std::string& docDir, std::string_view requestText, const std::string& defaultDoc);

// True for the types a browser only shows and never runs as part of the site: images
// other than SVG, PDF, plain text, audio and video.
bool isPassiveType(std::string_view mimeType);
// "Content-Disposition: attachment" as a header line for a file in one of the folders uploads
// store into (anyone may have put it there) whose type, as the answer sends it, is not
// passive, whatever its extension; empty for every other file.
std::string uploadDispositionHeader(const StaticFile& file, const std::vector<std::string>& uploadFolders);

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string httpDate(std::time_t when);
// Reads an HTTP date; nothing when the text is not one.
std::optional<std::time_t> parseHttpDate(std::string_view text);

}  // namespace kivra::host
