#include "host/RequestParser.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <cstring>

#include "pagegen/TextCoding.h"

namespace kivra::host {

namespace http = boost::beast::http;

namespace {

// True when the header holds a line that continues the one before it (obs-fold): a proxy
// in front may read such a line as a header of its own, or ignore it.
bool hasFoldedLine(std::string_view header)
{
    for (std::size_t at = header.find("\r\n"); at != std::string_view::npos; at = header.find("\r\n", at + 2))
        if (at + 2 < header.size() && (header[at + 2] == ' ' || header[at + 2] == '\t'))
            return true;
    return false;
}

}  // namespace

RequestParser::RequestParser(processing::Request& request)
    : m_request(request)
{
}

void RequestParser::lendBody(char* data, std::size_t size)
{
    m_body = data;
    m_bodySize = size;
}

std::size_t RequestParser::putHeader(std::string_view bytes, boost::beast::error_code& ec)
{
    const std::size_t used = put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    // The parser takes a header only once it has all of it.
    if (!ec && is_header_done())
        m_folded = hasFoldedLine(bytes.substr(0, used));
    return used;
}

std::optional<AmbiguousHeader> ambiguousHeader(const RequestParser& parser)
{
    if (parser.foldedHeader())
        return AmbiguousHeader{"request", "a folded header line", 400};
    if (parser.hostCount() > 1)
        return AmbiguousHeader{"request", "two Host headers", 400};
    if (parser.version() >= 11 && parser.hostCount() == 0)
        return AmbiguousHeader{"request", "HTTP/1.1 without Host", 400};
    // Only chunks are understood: a body in any other coding would be read as the next
    // request, which a proxy in front of the server would take for this one's body.
    for (const auto& [name, value] : parser.request().headers) {
        if (!pagegen::asciiEqualNoCase(name, "Transfer-Encoding"))
            continue;
        std::string_view coding = value;
        const std::size_t first = coding.find_first_not_of(" \t");
        coding = first == std::string_view::npos ? std::string_view() : coding.substr(first);
        coding = coding.substr(0, coding.find_last_not_of(" \t") + 1);
        if (!pagegen::asciiEqualNoCase(coding, "chunked"))
            return AmbiguousHeader{"framing", "Transfer-Encoding \"" + value + "\"", 501};
    }
    return std::nullopt;
}

void RequestParser::on_request_impl(verb method, string_view methodText, string_view target, int version,
                                    error_code& ec)
{
    m_method = method;
    m_version = version;
    m_request.method.assign(methodText.data(), methodText.size());
    const std::string_view text(target.data(), target.size());
    const std::size_t question = text.find('?');
    m_request.path.assign(text.substr(0, question));
    if (question == std::string_view::npos)
        m_request.query.clear();
    else
        m_request.query.assign(text.substr(question + 1));
    m_fields = 0;
    ec = {};
}

void RequestParser::on_response_impl(int, string_view, int, error_code& ec)
{
    ec = http::error::bad_method;
}

void RequestParser::on_field_impl(field name, string_view nameText, string_view value, error_code& ec)
{
    auto& headers = m_request.headers;
    if (m_fields < headers.size()) {
        headers[m_fields].first.assign(nameText.data(), nameText.size());
        headers[m_fields].second.assign(value.data(), value.size());
    } else {
        headers.emplace_back(std::string(nameText.data(), nameText.size()), std::string(value.data(), value.size()));
    }
    ++m_fields;
    if (name == field::host)
        ++m_hostCount;
    ec = {};
}

void RequestParser::on_header_impl(error_code& ec)
{
    m_request.headers.resize(m_fields);
    ec = {};
}

void RequestParser::on_body_init_impl(boost::optional<std::uint64_t> const&, error_code& ec)
{
    ec = {};
}

std::size_t RequestParser::takeBody(string_view body, error_code& ec)
{
    const std::size_t taken = std::min(body.size(), m_bodySize);
    if (taken > 0) {
        std::memcpy(m_body, body.data(), taken);
        m_body += taken;
        m_bodySize -= taken;
    }
    // Beast stops and hands back the rest for the next lent buffer.
    ec = taken == body.size() ? error_code() : error_code(http::error::need_buffer);
    return taken;
}

std::size_t RequestParser::on_body_impl(string_view body, error_code& ec)
{
    return takeBody(body, ec);
}

void RequestParser::on_chunk_header_impl(std::uint64_t, string_view, error_code& ec)
{
    ec = {};
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec)
{
    return takeBody(body, ec);
}

void RequestParser::on_finish_impl(error_code& ec)
{
    ec = {};
}

}  // namespace kivra::host
