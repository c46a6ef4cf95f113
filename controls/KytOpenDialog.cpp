// kytopendialog: a file chooser and upload. It has nothing of its own in the page (the page's
// script makes the chooser when Execute asks for it); it takes the page's reports: a file
// stored ("uploaded"), or one the page refused for its size ("refused", "size:name").
#include <string>

#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytOpenDialog : public Plugin<TOpenDialog> {
protected:
    void headTo(TOpenDialog&, Writer&) override {}
    void itemsTo(TOpenDialog&, Writer&) override {}
    void eventOf(TOpenDialog& d, const Event& event) override
    {
        if (event.name == "uploaded") {
            d.Uploaded();
        } else if (event.name == "refused") {
            const std::size_t colon = event.value.find(':');
            int size = 0;
            readNumber(std::string_view(event.value).substr(0, colon), size);
            d.RefusedInPage(colon == std::string::npos ? std::string() : event.value.substr(colon + 1), size);
        }
    }
};

}  // namespace

KIVRA_CONTROL(KytOpenDialog)
