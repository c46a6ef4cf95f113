#include "processing/Refusal.h"

namespace kivra::processing {

std::string refusalStatusLine(int status)
{
    switch (status) {
    case 403: return "403 Forbidden";
    case 409: return "409 Conflict";
    case 413: return "413 Content Too Large";
    case 429: return "429 Too Many Requests";
    case 503: return "503 Service Unavailable";
    case 507: return "507 Insufficient Storage";
    default: return std::to_string(status) + " Error";
    }
}

}  // namespace kivra::processing
