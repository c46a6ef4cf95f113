#pragma once
// Boost.Beast's HTTP/1.1 request parser, feeding one request's facts straight into a
// processing::Request: the request line split into method, path and query, the header
// lines in the order received. The Request's strings are reused from one request of a
// connection to the next, so a kept-alive connection parses without allocating. Body bytes
// go to a buffer the caller lends, a piece at a time, as Beast's buffer body does.

#include <boost/beast/http/basic_parser.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "processing/Request.h"

namespace kivra::host {

class RequestParser : public boost::beast::http::basic_parser<true> {
public:
    explicit RequestParser(processing::Request& request);

    boost::beast::http::verb method() const { return m_method; }
    int version() const { return m_version; }
    // How many Host lines the header holds.
    int hostCount() const { return m_hostCount; }
    // The request the parser fills.
    const processing::Request& request() const { return m_request; }

    // Parses header bytes as put does; once the header is complete, notes whether it held a
    // line that continues the one before it (obs-fold).
    std::size_t putHeader(std::string_view bytes, boost::beast::error_code& ec);
    bool foldedHeader() const { return m_folded; }

    // Lends the buffer that the next body bytes are copied to; parsing stops once it is full.
    void lendBody(char* data, std::size_t size);
    // Bytes of the lent buffer not filled yet.
    std::size_t bodyRoom() const { return m_bodySize; }

private:
    using error_code = boost::beast::error_code;
    using string_view = boost::beast::string_view;
    using verb = boost::beast::http::verb;
    using field = boost::beast::http::field;

    void on_request_impl(verb method, string_view methodText, string_view target, int version,
                         error_code& ec) override;
    void on_response_impl(int, string_view, int, error_code& ec) override;
    void on_field_impl(field name, string_view nameText, string_view value, error_code& ec) override;
    void on_header_impl(error_code& ec) override;
    void on_body_init_impl(boost::optional<std::uint64_t> const& length, error_code& ec) override;
    std::size_t on_body_impl(string_view body, error_code& ec) override;
    void on_chunk_header_impl(std::uint64_t size, string_view extensions, error_code& ec) override;
    std::size_t on_chunk_body_impl(std::uint64_t remain, string_view body, error_code& ec) override;
    void on_finish_impl(error_code& ec) override;

    std::size_t takeBody(string_view body, error_code& ec);

    processing::Request& m_request;
    std::size_t m_fields = 0;
    verb m_method = verb::unknown;
    int m_version = 11;
    int m_hostCount = 0;
    bool m_folded = false;
    char* m_body = nullptr;
    std::size_t m_bodySize = 0;
};

// A complete header that a proxy in front may read otherwise than this parser did, and so
// route or frame the request by its own reading: the log's cause word, what was found, and
// the status that refuses it.
struct AmbiguousHeader {
    std::string_view cause;
    std::string found;
    int status = 400;
};
std::optional<AmbiguousHeader> ambiguousHeader(const RequestParser& parser);

}  // namespace kivra::host
