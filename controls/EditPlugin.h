#pragma once
// The text plug-ins: an Element-UI input bound to the control's Text. A change posts the
// new text; on the server it becomes Text and then OnChange runs, unless the control is
// ReadOnly. Focus changes, double clicks and keys are posted only for a control with a
// handler for them.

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
        w.handler(bool(e.OnDblClick), "dblclick.native", "ondblclick");
        keyHandler(e, bool(e.OnKeyDown), "keydown", w);
        keyHandler(e, bool(e.OnKeyUp), "keyup", w);
        // The character's code point; kyevent evaluates the value with the DOM event as val.
        // Enter is the one named key that types something (a carriage return, #13, as on the
        // desktop); its name's first letter is not what it types.
        if (e.OnKeyPress)
            keyCall(e, "keypress", "val.keyCode===13?13:val.key.codePointAt(0)", w);
        w << "></el-input>";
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
        else if (event.name == "onkeydown" || event.name == "onkeyup")
            keyEvent(e, event);
        else if (event.name == "onkeypress")
            keyPress(e, event);
        // A read-only input takes no typing in the page, so a posted text is not the user's.
        else if (event.hasValue && !e.ReadOnly) {
            e.Text = event.value;
            e.Change();
        }
    }

private:
    // The key's code and the state of Shift, Alt and Ctrl, as "code,shift".
    static void keyHandler(T& e, bool assigned, std::string_view domEvent, Writer& w)
    {
        if (assigned)
            keyCall(e, domEvent, "[val.keyCode,(val.shiftKey?1:0)|(val.altKey?2:0)|(val.ctrlKey?4:0)].join()", w);
    }
    // The key's fields are handed over in an object of their own: kyevent stops the
    // propagation of a DOM event, and Enter or Esc must still reach the form's buttons.
    static void keyCall(T& e, std::string_view domEvent, std::string_view valueScript, Writer& w)
    {
        std::string& call = w.scratch();
        kivra::sdk::appendEventCall(call, e, std::string("on") + std::string(domEvent), valueScript);
        constexpr std::string_view kDomEvent = "kyevent($event,";
        if (call.starts_with(kDomEvent))
            call.replace(0, kDomEvent.size(),
                         "kyevent({keyCode:$event.keyCode,key:$event.key,shiftKey:$event.shiftKey,"
                         "altKey:$event.altKey,ctrlKey:$event.ctrlKey},");
        w << " @" << domEvent << ".native=\"" << call << '"';
    }
    static void keyEvent(T& e, const Event& event)
    {
        const std::size_t comma = event.value.find(',');
        int code = -1;
        int shift = -1;
        if (comma == std::string::npos || !readIndex(event.value.substr(0, comma), 0x10000, code)
            || !readIndex(event.value.substr(comma + 1), 8, shift))
            return;
        const auto key = static_cast<std::uint16_t>(code);
        const auto state = static_cast<TShiftState>(shift);
        if (event.name == "onkeydown")
            e.KeyDown(key, state);
        else
            e.KeyUp(key, state);
    }
    static void keyPress(T& e, const Event& event)
    {
        int code = -1;
        if (readIndex(event.value, 0x110000, code))
            e.KeyPress(static_cast<char32_t>(code));
    }

    std::string m_type;
};

}  // namespace kivra::controls
