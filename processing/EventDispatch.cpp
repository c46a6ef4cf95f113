#include "processing/EventDispatch.h"

#include <cstdint>

#include "pagegen/Log.h"
#include "processing/InstanceCreation.h"

namespace kivra::processing {

using kivra::pagegen::AddMsg;
using kivra::pagegen::Json;

// Live instances arrive with the live-instances work, which fills in the branches for a
// found instance. Until then no message finds one, and each answers as for a vanished
// instance. "i" is still read, so a message without it fails as it always will.

namespace {

std::int64_t instanceHandle(const Json& message)
{
    return message["i"].toInt();
}

}  // namespace

std::string answerHeart(const Json& message, const Request& /*request*/)
{
    instanceHandle(message);
    AddMsg(" -> No Form");
    std::string answer = R"({"m":"update","o":"location.reload();"})";
    AddMsg(" -> Response kyreload");
    return answer;
}

std::string answerMounted(const Json& message, const Request& /*request*/)
{
    AddMsg(" -> Enter mounted");
    instanceHandle(message);
    AddMsg(" -> No event's Form ");
    return R"({"m":"no form"})";
}

std::string answerEvent(const Json& message, const Request& /*request*/)
{
    AddMsg(" -> Enter event");
    instanceHandle(message);
    AddMsg(" -> No event's Form ");
    std::string answer = R"({"m":"update","o":""})";
    AddMsg(" -> Response kyreload");
    return answer;
}

std::string answerInteraction(const Json& message, const Request& /*request*/)
{
    instanceHandle(message);
    return {};
}

std::string answerOnMouseUp(const Json& message, const Request& request)
{
    AddMsg(" -> Enter onmouseup");
    instanceHandle(message);
    AddMsg(" -> Form geted");
    return createByRecreate(message, request);
}

}  // namespace kivra::processing
