#pragma once
// The text plug-ins: an Element-UI input bound to the control's Text. A change posts the
// new text; on the server it becomes Text and then OnChange runs, unless the control is
// ReadOnly. Focus changes and double
// clicks are posted only for a control with a handler for them.

#include <string>

#include "hosting/PluginKit.h"

namespace kivra::controls {

template <class T>
class EditPlugin : public Plugin<T> {
public:
    // type: the el-input's type attribute ("textarea" for memos), empty for one line.
    explicit EditPlugin(std::string type)
        : m_type(std::move(type))
    {
    }

protected:
    void extraTo(T&, Writer& w) override { (w << kInputStyle).end(); }
    void headTo(T& e, Writer& w) override
    {
        w.labelLine(e);
        (w << "<el-input ").boxAttributes() << " class=\"kyinput\" ";
        if (m_type.empty())
            (w << ":type=\"").name("pwd") << " ? 'password' : 'text'\"";
        else
            w << "type=\"" << m_type << '"';
        w << " v-model=\"";
        w.name("txt") << "\" :disabled=\"!";
        w.name("ena") << "\" :readonly=\"";
        w.name("ro") << "\" @change=\"";
        w.eventOnItem("onchange", "txt") << '"';
        w.handler(bool(e.OnEnter), "focus", "onenter").handler(bool(e.OnExit), "blur", "onexit");
        w.handler(bool(e.OnDblClick), "dblclick.native", "ondblclick") << "></el-input>";
        w.end();
    }
    void itemsTo(T& e, Writer& w) override
    {
        w.boxItems(e);
        w.item("ena").boolean(e.Enabled).endItem();
        w.item("ro").boolean(e.ReadOnly).endItem();
        w.item("pwd").boolean(e.Password).endItem();
        // Bound to a reference: a memo makes its Text, an edit holds it.
        const std::string& text = e.Text;
        w.item("txt").text(text).endItem();
    }
    void eventOf(T& e, const Event& event) override
    {
        if (event.name == "onenter")
            e.DoEnter();
        else if (event.name == "onexit")
            e.DoExit();
        else if (event.name == "ondblclick")
            e.DblClick();
        // A read-only input takes no typing in the page, so a posted text is not the user's.
        else if (event.hasValue && !e.ReadOnly) {
            e.Text = event.value;
            e.Change();
        }
    }

private:
    std::string m_type;
};

}  // namespace kivra::controls
