// kytedit: a TEdit as a one-line Element-UI input.
#include "controls/EditPlugin.h"

namespace {

class KytEdit : public kivra::controls::EditPlugin<TEdit> {
public:
    KytEdit()
        : EditPlugin("")
    {
    }
};

}  // namespace

KIVRA_CONTROL(KytEdit)
