#include "processing/Limits.h"

namespace kivra::processing {

Limits& limits()
{
    static Limits current;
    return current;
}

}  // namespace kivra::processing
