#pragma once
// The one entry of request processing: classifies a request text and builds its answer.

#include <string>
#include <string_view>

#include "processing/Request.h"

namespace kivra::processing {

inline constexpr const char* kRefreshPage = R"(<meta http-equiv="refresh" content="1;url=/">)";
inline constexpr const char* kRestartingAnswer = "   ---   restarting   ---";
inline constexpr const char* kStaticRefusal = "404";
// The answer to a HEAD whose GET would run an app's or a library's code (a page, a direct
// call) or restart the server: nothing of that runs, so a HEAD costs no instance and no call,
// and the listener answers 200 without a length.
inline constexpr std::string_view kAnswerNotGenerated = "\x01HEAD\x01";

// True when "__restart" may be honoured for this request: it comes straight from a loopback
// peer (no proxy forwarded it) or from an address listed in "restart_from".
bool restartAllowed(const Request& request);

// Answers the request text (a URL path without its leading "/", or a posted message).
// Never raises: a failure is logged and the answer as far as it was set is returned.
// An empty answer lets the listener serve the file itself.
std::string GetResponse(const Request& connection, std::string_view requestText);

}  // namespace kivra::processing
