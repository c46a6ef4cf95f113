/*
 * Reads the limits from the request settings that hostServices() hands to request processing.
 */
#include "processing/Limits.h"

#include "processing/Request.h"

namespace kivra::processing {

const Limits& limits()
{
    return hostServices().requestSettings().limits;
}

}  // namespace kivra::processing
