// kytform: a form. An embedded form is a box holding its controls, and one shown with
// ShowModal a dialog over its page; the page's own form is never drawn by its plug-in, but
// takes its events here: the start and the end of a file upload of its page, and clicks.
#include <string>

#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

// The dialog's body pads its content by 20 pixels on either side.
constexpr int kDialogPadding = 40;

class KytForm : public Plugin<TForm> {
protected:
    void headTo(TForm& f, Writer& w) override
    {
        if (!f.Modal()) {
            ((w << "<div ").boxAttributes() << '>').end();
            return;
        }
        // The close box and Esc ask the server, which closes the dialog with mrCancel; the
        // page never hides it on its own, so that page and server agree on what is shown.
        (w << "<el-dialog :visible=\"").name("vis") << "\" :title=\"";
        w.name("cap") << "\" width=\"" << (f.Width + kDialogPadding) << "px\" :close-on-click-modal=\"false\" "
                      << ":before-close=\"($event)=>";
        w.eventCall("onmodalclose", "0") << "\">";
        w.end();
        (w << "<div id=\"").id() << "\" :style=\"";
        w.name("sty") << "\">";
        w.end();
    }
    void tailTo(TForm& f, Writer& w) override { (w << (f.Modal() ? "</div></el-dialog>" : "</div>")).end(); }
    void itemsTo(TForm& f, Writer& w) override
    {
        std::string& style = w.boxStyle(f);
        style += "overflow:hidden;";
        if (f.Modal()) {
            // Inside the dialog the form keeps its size; the dialog places it.
            const std::size_t size = style.find("width:");
            style.replace(0, size == std::string::npos ? 0 : size, "position:relative;");
            w.item("cap").caption(f.Caption).endItem();
        }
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
        } else if (event.name == "onmodalclose") {
            if (f.ModalShowing())
                f.ModalResult = mrCancel;
        } else if (event.name == "onclick") {
            f.Click();
        }
    }
};

}  // namespace

KIVRA_CONTROL(KytForm)
