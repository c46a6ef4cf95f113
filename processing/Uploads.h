#pragma once
// File uploads and the form handler: what the listener does with a complete POST body that
// is neither a browser message nor a direct call.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "processing/Request.h"

namespace kivra::processing {

// An answer of the upload handlers; status 403 asks the listener for its Forbidden page.
struct UploadAnswer {
    int status = 200;
    std::string body;
};

// Chooses the handler by content type; name is the URL-decoded path from its tenth
// character on. Raises where a handler does (an unwritable binary file, a bad form body).
UploadAnswer ProcessPostedData_FileUpload(const Request& connection);
// Stores the part "file" of a multipart body under a time-stamped name and marks the
// instance named by the "clientid" header.
UploadAnswer ProcessPosteData_FileUploadMultipartFormData(const Request& connection, const std::string& name);
// Stores the whole body as the upload folder's file name, replacing an existing one.
UploadAnswer ProcessPosteData_FileUploadBinaryData(const Request& connection, const std::string& name);
// Appends "FirstName.LastName@peer" with a time stamp to FormHandler.txt.
UploadAnswer ProcessPostedData_FormHandler(const Request& connection, std::string_view postedDataBuffer);

// The "destdir" header as a folder relative to the program folder, ending in "/"; empty
// when none is given; nothing when it leads out of the program folder or into a folder
// whose libraries the server loads.
std::optional<std::string> uploadDestDir(const Request& connection);
// "YYYYMMDD_hhmmsszzz_" + the random number as three digits + ext.
std::string uploadStoredName(std::chrono::system_clock::time_point when, int random, std::string_view ext);
// Writes data to folder + stored, or to the first free collision name stored-without-ext +
// "___" + n + ext; answers the path written, empty when all names are taken.
std::string saveUploadedFile(const std::string& folder, const std::string& stored, std::string_view data);
// The sent file name with character references resolved and any folder part removed.
std::string uploadSourceName(std::string_view sentName);
// Text as HTML: markup characters, blanks after blanks, tabs, line ends and characters
// from code 160 up are written as references.
std::string kyTextToHtml(std::string_view text);

}  // namespace kivra::processing
