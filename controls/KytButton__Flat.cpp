// kytbutton__flat: a TButton whose HelpKeyword is "flat", as a borderless text button.
#include "controls/ButtonPlugin.h"

namespace {

class KytButtonFlat : public kivra::controls::ButtonPlugin {
public:
    KytButtonFlat()
        : ButtonPlugin(" type=\"text\"")
    {
    }
};

}  // namespace

KIVRA_CONTROL(KytButtonFlat)
