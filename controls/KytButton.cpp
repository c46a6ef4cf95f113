// kytbutton: a TButton as an Element-UI button.
#include "controls/ButtonPlugin.h"

namespace {

class KytButton : public kivra::controls::ButtonPlugin {
public:
    KytButton()
        : ButtonPlugin("")
    {
    }
};

}  // namespace

KIVRA_CONTROL(KytButton)
