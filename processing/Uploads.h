#pragma once
// File uploads and the form handler: what the listener does with a complete POST body that
// is neither a browser message nor a direct call.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "processing/FileDescriptor.h"
#include "processing/Request.h"

namespace kivra::processing {

// An answer of the upload handlers; status 403 asks the listener for its Forbidden page.
struct UploadAnswer {
    int status = 200;
    std::string body;
};

// A body on its way to its file: fed as it arrives, answered once complete. An upload is
// never held in memory. Dropped before finish(), it leaves no partial file behind.
class UploadStream {
public:
    virtual ~UploadStream() = default;
    // Raises when the file cannot be written (binary bodies); a multipart body keeps its
    // failure for the answer.
    virtual void write(std::string_view bytes) = 0;
    virtual UploadAnswer finish() = 0;
    // 507 once the body went beyond upload_quota_mb (its file is gone and the rest is not
    // stored, so the listener may stop reading); 0 before.
    int refused() const { return m_refused; }

protected:
    int m_refused = 0;
};

// What the dispatcher makes of a request once its header is in: a stream for the body, or
// a refusal to send at once: 403 for what cannot be stored, 429 beyond uploads_per_minute,
// 507 when the declared length would go beyond upload_quota_mb, 409 for a binary upload's
// name that is taken.
struct UploadStart {
    std::unique_ptr<UploadStream> stream;
    UploadAnswer refusal{403, {}};
};

// Chooses the handler by content type; name is the URL-decoded path from its tenth
// character on. Raises where a handler does (a binary file that cannot be created).
UploadStart beginFileUpload(const Request& connection);
// A multipart body: stores the part "file" under a time-stamped name and marks the instance
// named by the "clientid" header.
UploadStart ProcessPosteData_FileUploadMultipartFormData(const Request& connection, const std::string& name);
// A binary body: stored as the upload folder's file name, which must not exist yet.
UploadStart ProcessPosteData_FileUploadBinaryData(const Request& connection, const std::string& name);
// The same for a body already in connection.body: begins, writes it whole, finishes.
UploadAnswer ProcessPostedData_FileUpload(const Request& connection);
// Appends "FirstName.LastName@peer" with a time stamp to FormHandler.txt.
UploadAnswer ProcessPostedData_FormHandler(const Request& connection, std::string_view postedDataBuffer);

// The "destdir" header as a folder relative to the program folder, ending in "/"; empty
// when none is given; nothing when it does not lie in one of the upload folders.
std::optional<std::string> uploadDestDir(const Request& connection);
// "YYYYMMDD_hhmmsszzz_" + number (below 1000) as three digits + "_" + random as sixteen
// hexadecimal digits + ext: the time stamp apps may rely on, and 64 bits no one can guess.
std::string uploadStoredName(std::chrono::system_clock::time_point when, int number, std::uint64_t random,
                             std::string_view ext);
// 64 bits from the kernel's random source.
std::uint64_t kernelRandom();
// Opens the folder relative (below root, which is taken as it is), creating what is missing.
// No step may be a symbolic link or "..": a link someone placed in the upload folder or
// named as destdir would carry the writes anywhere. Raises naming relative, never root.
FileDescriptor openFolderBelow(const std::string& root, const std::string& relative);
// Creates stored, or the first free collision name stored-without-ext + "___" + n + ext, in
// the open folder, never through a link; answers the file and its name, or no file and an
// empty name when all names are taken.
std::pair<FileDescriptor, std::string> createUploadFile(const FileDescriptor& folder, const std::string& stored);
// The sent file name with character references resolved and any folder part removed.
std::string uploadSourceName(std::string_view sentName);
// Text as HTML: markup characters, blanks after blanks, tabs, line ends and characters
// from code 160 up are written as references.
std::string kyTextToHtml(std::string_view text);

}  // namespace kivra::processing
