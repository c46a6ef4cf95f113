// The event message the server hands a plug-in's kyGetEvent, kept parsed while the plug-in
// runs. The plug-in gets the message as text, as every plug-in does; the plug-in kit, given
// the very text being handed, reads the parsed message instead of parsing the text again.
#pragma once

#include <string>
#include <string_view>

#include "hosting/Json.h"

namespace kivra::hosting {

class KY_VCL_API HandedMessage {
public:
    // text is what parsed writes; both outlive this.
    HandedMessage(const std::string& text, const Json& parsed);
    ~HandedMessage();
    HandedMessage(const HandedMessage&) = delete;
    HandedMessage& operator=(const HandedMessage&) = delete;

    // The parsed message while text is the message being handed; nullptr otherwise.
    static const Json* parsedOf(std::string_view text);

private:
    const std::string& m_text;
    const Json& m_parsed;
    // The message handed when this one was: a handler may dispatch another event.
    const HandedMessage* m_outer;
};

}  // namespace kivra::hosting
