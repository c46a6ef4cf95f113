// kytform: a form. An embedded form is a box holding its controls; the page's own form is
// never drawn by its plug-in, but takes its events here: the start and the end of a file
// upload of its page, and clicks.
#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytForm : public Plugin<TForm> {
protected:
    void headTo(TForm& f, Writer& w) override
    {
        ((w << "<div ").boxAttributes() << kivra::sdk::defaultKeyAttributes(f) << '>').end();
    }
    void tailTo(TForm&, Writer& w) override { (w << "</div>").end(); }
    void itemsTo(TForm& f, Writer& w) override
    {
        std::string& style = w.boxStyle(f);
        style += "overflow:hidden;";
        w.boxItems(f, style);
    }
    void eventOf(TForm& f, const Event& event) override
    {
        // The server marked the start in the hint properties ("interactionmethod"); the
        // stored file's names are there when the end arrives ("__upload", "__uploadsource").
        if (event.uploadStart) {
            if (f.OnStartDock) {
                TDragDockObject* dragged = nullptr;
                f.OnStartDock(&f, dragged);
            }
        } else if (event.uploadEnd) {
            if (f.OnEndDock)
                f.OnEndDock(&f, nullptr, 0, 0);
        } else if (event.name == "onclick") {
            f.Click();
        }
    }
};

}  // namespace

KIVRA_CONTROL(KytForm)
