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

// What request processing answers: a body with 200, or a refusal's status (a limit was
// reached: 429, 503) with an empty body.
struct Response {
    int status = 200;
    std::string body;
};

// Answers the request text (a URL path without its leading "/", or a posted message).
// Never raises: a failure is logged and the answer as far as it was set is returned.
// An empty answer lets the listener serve the file itself.
Response answerRequest(const Request& request, std::string_view requestText);
// The same answer's body: a refusal answers empty.
std::string GetResponse(const Request& connection, std::string_view requestText);

}  // namespace kivra::processing
