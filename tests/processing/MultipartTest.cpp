/*
 * Checks the multipart body decoder: finding the boundary in a content type, splitting a body into
 * parts, rejecting bodies that break the format, and feeding a body in pieces to the streaming
 * reader. Parts returned by decodeMultipart hold offsets into the body and no copy of it, so
 * part.data takes the same body string it was decoded from. A delimiter counts only as a whole
 * line, so boundary-like text inside file data must survive. Random and damaged input must either
 * decode inside the body's bounds or raise MultipartError.
 */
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
    // Each part ends with CRLF before the next delimiter, and the closing delimiter carries the
    // trailing "--".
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
        // The parameter name matches in any case, a quoted value keeps its spaces and semicolon,
        // and a content type with no boundary gives an empty string.
        EXPECT_EQ(multipartBoundary(c.contentType), c.boundary);
    }
}

TEST(MultipartTest, PartsWithNamesFileNamesAndData)
{
    // The explicit length keeps the zero byte; a string built from a C literal would stop at it.
    // The CRLF followed by a foreign delimiter must stay file data.
    const std::string data("bin\0ary\r\n--not-the-boundary", 27);
    // The preamble before the first delimiter and the epilogue after the closing one are skipped
    // and become no part.
    const std::string body = "preamble\r\n" + browserBody("XyZ", "C:\\Users\\me\\photo.JPG", data) + "epilogue";
    const auto parts = decodeMultipart(body, "XyZ");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "note");
    EXPECT_EQ(parts[0].data(body), "hello");
    // The file name is kept as sent, folders and backslashes included.
    EXPECT_EQ(parts[1].fileName, "C:\\Users\\me\\photo.JPG");
    EXPECT_EQ(parts[1].contentType, "application/octet-stream");
    EXPECT_EQ(parts[1].data(body), data);
    // Names are looked up in any case, and a name that is missing gives nullptr.
    EXPECT_EQ(findPart(parts, "File"), &parts[1]);
    EXPECT_EQ(findPart(parts, "other"), nullptr);
}

TEST(MultipartTest, EmptyDataAndPartsWithoutHeaders)
{
    // The first part has no header lines at all, and the second gives name and filename without
    // quotes.
    const std::string body = "--b\r\n\r\nbare\r\n--b\r\nContent-Disposition: form-data; name=file; filename=e.txt\r\n\r\n\r\n--b--";
    const auto parts = decodeMultipart(body, "b");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "");
    EXPECT_EQ(parts[0].data(body), "bare");
    EXPECT_EQ(parts[1].fileName, "e.txt");
    // An empty part still counts, with a length of zero.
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
        // Each case breaks one rule: an empty or over-long boundary, a missing opening or closing
        // delimiter, a header section with no blank line after it, a header line with no colon, or
        // text glued to a delimiter.
        EXPECT_THROW(decodeMultipart(c.body, c.boundary), MultipartError);
    }
}

TEST(MultipartTest, OnlyAWholeBoundaryLineEndsAPart)
{
    // What the file part holds, and what comes after it before the closing line.
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"boundary followed by junk", "a\r\n--XyZJUNK\r\nb"},
        {"boundary followed by junk at the end", "a\r\n--XyZJUNK"},
        {"closing boundary followed by junk", "a\r\n--XyZ--JUNK\r\nb"},
        {"boundary without a line end before it", "a--XyZ\r\nb"},
        {"boundary then blanks then junk", "a\r\n--XyZ  x\r\n"},
        {"a longer boundary", "a\r\n--XyZZ\r\n"},
        {"boundary then a CR without LF", "a\r\n--XyZ\rb\r\n"},
        {"closing boundary then a CR without LF", "a\r\n--XyZ--\rb"},
        {"boundary, blanks, then a CR without LF", "a\r\n--XyZ \r--XyZ\r"},
    };
    // Each case puts boundary-like text into the file data; because none of it is CRLF, "--", the
    // boundary, optional "--", blanks and CRLF, all of it stays data.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = browserBody("XyZ", "a.bin", c.data);
        const auto parts = decodeMultipart(body, "XyZ");
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[1].data(body), c.data);
    }
    // Blanks after the boundary are padding, and the closing line may end the body.
    const std::string padded = "--b \t\r\n\r\none\r\n--b\t\r\n\r\ntwo\r\n--b--  ";
    // Spaces and tabs after a delimiter are skipped, and the closing delimiter needs no CRLF when
    // it ends the body.
    const auto parts = decodeMultipart(padded, "b");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].data(padded), "one");
    EXPECT_EQ(parts[1].data(padded), "two");
}

TEST(MultipartTest, BoundariesUpToSeventyCharactersDecode)
{
    // The decoder accepts boundaries up to 70 characters; 71 is refused in MalformedBodiesRaise.
    for (const std::size_t length : {1u, 69u, 70u}) {
        SCOPED_TRACE(length);
        const std::string boundary(length, 'q');
        const std::string body = browserBody(boundary, "a.bin", "data");
        const auto parts = decodeMultipart(body, boundary);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[1].data(body), "data");
    }
}

TEST(MultipartTest, PiecesOfAnySizeGiveTheSameParts)
{
    // The data holds near-delimiters that become ambiguous when a piece ends inside them, so the
    // reader must hold back bytes until it can tell.
    const std::string data = "x\r\n--XyZ-\r\n--XyZJ\r\r\n--Xy\r\nend";
    const std::string body = "pre\r\n" + browserBody("XyZ", "a.bin", data) + "epilogue";
    const auto whole = decodeMultipart(body, "XyZ");
    struct Recorder : MultipartHandler {
        std::vector<std::string> parts;
        void partBegin(const MultipartPart&) override { parts.emplace_back(); }
        void partData(std::string_view bytes) override { parts.back().append(bytes); }
        // Appending "|" at each partEnd makes a missing or extra end call show up in the
        // comparison.
        void partEnd() override { parts.back() += "|"; }
    };
    for (const std::size_t piece : {1u, 2u, 3u, 7u, 64u}) {
        SCOPED_TRACE(piece);
        Recorder recorder;
        MultipartReader reader("XyZ");
        // A piece size of 1 splits every delimiter and every CRLF across feed calls.
        for (std::size_t at = 0; at < body.size(); at += piece)
            reader.feed(std::string_view(body).substr(at, piece), recorder);
        // finish is called once after the last feed so the reader can complete the closing
        // delimiter.
        reader.finish(recorder);
        ASSERT_EQ(recorder.parts.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i)
            EXPECT_EQ(recorder.parts[i], std::string(whole[i].data(body)) + "|");
    }
    EXPECT_EQ(whole[1].data(body), data);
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
            // Even rounds make up to 95 bytes drawn from delimiter and header characters, so
            // delimiter and header pieces turn up often.
            const std::size_t length = random() % 96;
            for (std::size_t i = 0; i < length; ++i)
                body += alphabet[random() % (sizeof alphabet - 1)];
        } else {
            // Odd rounds cut a valid body at a random length, possibly to nothing, and overwrite
            // up to three random bytes.
            body = valid.substr(0, random() % (valid.size() + 1));
            for (int flips = random() % 4; flips > 0 && !body.empty(); --flips)
                body[random() % body.size()] = static_cast<char>(random());
        }
        try {
            // Any exception other than MultipartError escapes the try and fails the test.
            for (const MultipartPart& part : decodeMultipart(body, "XyZ"))
                ASSERT_LE(part.dataOffset + part.dataLength, body.size());
        } catch (const MultipartError&) {
        }
    }
}

}  // namespace
}  // namespace kivra::processing
