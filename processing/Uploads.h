#pragma once
// File uploads and the form handler: what the listener does with a complete POST body that
// is neither a browser message nor a direct call.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "processing/Request.h"

namespace kivra::processing {

// An open file or folder, closed with its owner.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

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
};

// What the dispatcher makes of a request once its header is in: a stream for the body, or
// a refusal (403) to send at once.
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
// A binary body: stored as the upload folder's file name, replacing an existing one.
UploadStart ProcessPosteData_FileUploadBinaryData(const Request& connection, const std::string& name);
// The same for a body already in connection.body: begins, writes it whole, finishes.
UploadAnswer ProcessPostedData_FileUpload(const Request& connection);
// Appends "FirstName.LastName@peer" with a time stamp to FormHandler.txt.
UploadAnswer ProcessPostedData_FormHandler(const Request& connection, std::string_view postedDataBuffer);

// The "destdir" header as a folder relative to the program folder, ending in "/"; empty
// when none is given; nothing when it leads out of the program folder or into a folder
// whose libraries the server loads.
std::optional<std::string> uploadDestDir(const Request& connection);
// "YYYYMMDD_hhmmsszzz_" + the random number as three digits + ext.
std::string uploadStoredName(std::chrono::system_clock::time_point when, int random, std::string_view ext);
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
