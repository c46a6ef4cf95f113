// kytmemo: a TMemo as an Element-UI text area; its lines are the lines of Text.
#include "controls/EditPlugin.h"

namespace {

class KytMemo : public kivra::controls::EditPlugin<TMemo> {
public:
    KytMemo()
        : EditPlugin("textarea")
    {
    }
};

}  // namespace

KIVRA_CONTROL(KytMemo)
