// A direct-call app: it answers without any form. "ping" gets "pong", anything else comes
// back as it was sent, so the direct routes can be tried by hand.
#include <string>

#include "hosting/Sdk.h"

namespace {

std::string answer(const std::string& text)
{
    return text == "ping" ? "pong" : text;
}

}  // namespace

KIVRA_DIRECT(answer)
