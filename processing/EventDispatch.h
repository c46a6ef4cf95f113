#pragma once
// The messages that address a live app instance by its handle "i".

#include <string>

#include "pagegen/Json.h"
#include "processing/Request.h"

namespace kivra::processing {

std::string answerHeart(const kivra::pagegen::Json& message, const Request& request);
std::string answerMounted(const kivra::pagegen::Json& message, const Request& request);
std::string answerEvent(const kivra::pagegen::Json& message, const Request& request);
std::string answerInteraction(const kivra::pagegen::Json& message, const Request& request);
std::string answerOnMouseUp(const kivra::pagegen::Json& message, const Request& request);

// The answer to an event whose instance is gone (the server that held it ended, or it was
// swept): the page reports itself again, and the recreate route gives it a fresh instance.
extern const char* const kVanishedEventAnswer;

}  // namespace kivra::processing
