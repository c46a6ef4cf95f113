#include "hosting/HandedMessage.h"

namespace kivra::hosting {

namespace {

const HandedMessage* handed = nullptr;

}  // namespace

HandedMessage::HandedMessage(const std::string& text, const Json& parsed)
    : m_text(text), m_parsed(parsed), m_outer(handed)
{
    handed = this;
}

HandedMessage::~HandedMessage()
{
    handed = m_outer;
}

const Json* HandedMessage::parsedOf(std::string_view text)
{
    // Equal text reads as the same message, whoever copied it on the way.
    if (!handed || handed->m_text != text)
        return nullptr;
    return &handed->m_parsed;
}

}  // namespace kivra::hosting
