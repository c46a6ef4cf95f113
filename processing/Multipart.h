#pragma once
// A decoder for multipart/form-data bodies (the subset of RFC 7578 that browsers send):
// parts with their names, file names and the position of their data in the body.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kivra::processing {

class MultipartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MultipartPart {
    std::string name;
    // The "filename" parameter as sent (may hold a folder part or character references).
    std::string fileName;
    std::string contentType;
    std::size_t dataOffset = 0;
    std::size_t dataLength = 0;

    std::string_view data(std::string_view body) const { return body.substr(dataOffset, dataLength); }
};

// The boundary parameter of a multipart content type; empty when there is none.
std::string multipartBoundary(std::string_view contentType);
// Splits body into its parts. Raises MultipartError when the boundary is unusable or the
// body is not a complete multipart body.
std::vector<MultipartPart> decodeMultipart(std::string_view body, std::string_view boundary);
// The first part of that name, matched without regard to case; nullptr when none.
const MultipartPart* findPart(const std::vector<MultipartPart>& parts, std::string_view name);

}  // namespace kivra::processing
