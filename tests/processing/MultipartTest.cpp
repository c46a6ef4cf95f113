#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "processing/Multipart.h"

namespace kivra::processing {
namespace {

// A body as a browser sends it: a text field, then the file.
std::string browserBody(const std::string& boundary, const std::string& fileName, const std::string& data)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n--" + boundary
           + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName
           + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--" + boundary + "--\r\n";
}

TEST(MultipartTest, BoundaryFromTheContentType)
{
    const struct {
        const char* contentType;
        const char* boundary;
    } cases[] = {
        {"multipart/form-data; boundary=----abc123", "----abc123"},
        {"multipart/form-data; charset=utf-8; Boundary=\"a b;c\"", "a b;c"},
        {"multipart/form-data", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        EXPECT_EQ(multipartBoundary(c.contentType), c.boundary);
    }
}

TEST(MultipartTest, PartsWithNamesFileNamesAndData)
{
    const std::string data("bin\0ary\r\n--not-the-boundary", 27);
    const std::string body = "preamble\r\n" + browserBody("XyZ", "C:\\Users\\me\\photo.JPG", data) + "epilogue";
    const auto parts = decodeMultipart(body, "XyZ");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "note");
    EXPECT_EQ(parts[0].data(body), "hello");
    EXPECT_EQ(parts[1].fileName, "C:\\Users\\me\\photo.JPG");
    EXPECT_EQ(parts[1].contentType, "application/octet-stream");
    EXPECT_EQ(parts[1].data(body), data);
    EXPECT_EQ(findPart(parts, "File"), &parts[1]);
    EXPECT_EQ(findPart(parts, "other"), nullptr);
}

TEST(MultipartTest, EmptyDataAndPartsWithoutHeaders)
{
    const std::string body = "--b\r\n\r\nbare\r\n--b\r\nContent-Disposition: form-data; name=file; filename=e.txt\r\n\r\n\r\n--b--";
    const auto parts = decodeMultipart(body, "b");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "");
    EXPECT_EQ(parts[0].data(body), "bare");
    EXPECT_EQ(parts[1].fileName, "e.txt");
    EXPECT_EQ(parts[1].dataLength, 0u);
}

TEST(MultipartTest, MalformedBodiesRaise)
{
    const struct {
        const char* name;
        std::string body;
        std::string boundary;
    } cases[] = {
        {"no boundary", browserBody("b", "a.txt", "x"), ""},
        {"overlong boundary", browserBody("b", "a.txt", "x"), std::string(71, 'b')},
        {"no opening delimiter", "just text", "b"},
        {"unterminated header", "--b\r\nContent-Disposition: form-data", "b"},
        {"header without colon", "--b\r\nno colon here\r\n\r\nx\r\n--b--", "b"},
        {"no closing delimiter", "--b\r\nContent-Disposition: form-data; name=file\r\n\r\ndata", "b"},
        {"junk after delimiter", "--bjunk\r\n\r\nx\r\n--b--", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(decodeMultipart(c.body, c.boundary), MultipartError);
    }
}

// Random bytes and damaged real bodies either decode into parts that lie inside the body
// or raise MultipartError; nothing else may happen.
TEST(MultipartTest, ArbitraryInputNeverBreaksTheDecoder)
{
    std::mt19937 random(20240524);
    const std::string valid = browserBody("XyZ", "a.png", "payload bytes");
    static constexpr char alphabet[] = "-XyZ\r\n\";=:abc \0";  // the last letter is a zero byte
    for (int round = 0; round < 20000; ++round) {
        std::string body;
        if (round % 2 == 0) {
            const std::size_t length = random() % 96;
            for (std::size_t i = 0; i < length; ++i)
                body += alphabet[random() % (sizeof alphabet - 1)];
        } else {
            body = valid.substr(0, random() % (valid.size() + 1));
            for (int flips = random() % 4; flips > 0 && !body.empty(); --flips)
                body[random() % body.size()] = static_cast<char>(random());
        }
        try {
            for (const MultipartPart& part : decodeMultipart(body, "XyZ"))
                ASSERT_LE(part.dataOffset + part.dataLength, body.size());
        } catch (const MultipartError&) {
        }
    }
}

}  // namespace
}  // namespace kivra::processing
