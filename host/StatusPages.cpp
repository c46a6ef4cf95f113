/*
 * Maps a status to its reason phrase and builds a minimal HTML page whose title and heading both
 * read that number and phrase; for example, 404 gives "404 Not Found" in both.
 */
#include "host/StatusPages.h"

namespace kivra::host {

const char* reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    // Any status not listed, such as 500, falls back to "Error", so its page reads "500 Error".
    default: return "Error";
    }
}

std::string statusPage(int status)
{
    const std::string title = std::to_string(status) + " " + reasonOf(status);
    return "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD><BODY><H1>" + title + "</H1></BODY></HTML>";
}

}  // namespace kivra::host
