#pragma once
// How a control plug-in writes its lines: each slot of a ControlPlugin (hosting/Sdk.h) is
// handed a Writer and writes its lines through it, one after the other. The host takes them
// as they end (kyGetLines), or the slot's JSON export gathers them into its answer.

#include <charconv>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "hosting/Contracts.h"
#include "hosting/ScriptString.h"
#include "hosting/Vcl.h"

namespace kivra::sdk {

using kivra::hosting::TColor;
using kivra::hosting::TComponent;
using kivra::hosting::TControl;
using kivra::hosting::TFont;

struct WriterBuffers;

// The lines of one slot for one component, handed to the host as each ends. A line is written
// into one buffer kept from line to line and slot to slot, numbers and quoted text are
// appended in place, and the page name is worked out once per slot.
//
//     (w << "<div ").boxAttributes() << '>';   // <div id="button1" :style=... v-show=...>
//     w.end();
//     w.item("cap").text(caption).endItem();   // button1__cap:"OK",  or  this.button1__cap="OK";
class KY_VCL_API Writer {
public:
    // How item lines read: data items ("<name>:<value>,") or update statements
    // ("this.<name>=<value>;"). The data slot writes the first, the action slot the second.
    enum class ItemForm { data, action };

    Writer(const TComponent& c, TKyLineSink sink, void* context, ItemForm form = ItemForm::data);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The component the lines are written for.
    const TComponent& component() const { return m_component; }

    Writer& operator<<(std::string_view text)
    {
        m_line.append(text);
        return *this;
    }
    // A character, exactly: a number or a property is not taken for one.
    template <class Char>
        requires std::is_same_v<Char, char>
    Writer& operator<<(Char ch)
    {
        m_line += ch;
        return *this;
    }
    template <class Number>
        requires std::is_integral_v<Number> && (!std::is_same_v<Number, char>) && (!std::is_same_v<Number, bool>)
    Writer& operator<<(Number number)
    {
        char digits[24];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
        m_line.append(digits, end);
        return *this;
    }
    // A property's value: Button1->Left, Label1->Caption.
    template <class Value>
    Writer& operator<<(const kivra::hosting::Published<Value>& value)
    {
        return *this << value.get();
    }
    // Hands the line to the host and starts the next.
    void end()
    {
        m_sink(m_context, m_line.data(), m_line.size());
        m_line.clear();
    }
    // A whole line: text, then end().
    void line(std::string_view text)
    {
        if (!m_line.empty()) {
            m_line.append(text);
            end();
        } else {
            m_sink(m_context, text.data(), text.size());
        }
    }

    // The component's page name (pageName), and the name of its data item <page name>__<suffix>.
    Writer& id()
    {
        m_line.append(pageName());
        return *this;
    }
    Writer& name(std::string_view suffix)
    {
        m_line.append(pageName()).append("__").append(suffix);
        return *this;
    }
    // Script values: text as a quoted string literal that any text survives in, a boolean,
    // a list of strings, and a caption as shown ("&&" gives "&", a single "&" is dropped).
    Writer& text(std::string_view text)
    {
        m_line += '"';
        kivra::hosting::appendScriptString(m_line, text);
        m_line += '"';
        return *this;
    }
    Writer& boolean(bool value)
    {
        m_line.append(value ? "true" : "false");
        return *this;
    }
    Writer& textList(const std::vector<std::string>& texts);
    Writer& caption(std::string_view caption);
    // The same of a property's text: Label1->Caption, Edit1->Text.
    Writer& text(const kivra::hosting::Published<std::string>& value) { return text(value.get()); }
    Writer& caption(const kivra::hosting::Published<std::string>& value) { return caption(value.get()); }
    // CSS of the face and size of the font the control shows (its parent's while ParentFont
    // is on, up to the form).
    Writer& fontFace(const TControl& c);
    // The attributes that bind the element to its box items, with its id:
    // id="<page name>" :style="<page name>__sty" v-show="<page name>__vis".
    Writer& boxAttributes();
    // ` tabindex="0"` for an element that the browser would not stop at by itself (a grid, a
    // list), unless boxAttributes gave it a place of its own in the tab order or none.
    Writer& tabStop(const TControl& c);
    // For a control the browser does not stop at that handles clicks (a label, an image): a
    // tab stop that is pressed as a button, Enter or Space posting its click (its double click
    // when it handles only that). Nothing for one without such a handler.
    Writer& pressKeys(const TControl& c);
    // ` aria-keyshortcuts="Alt+<letter>"` for a caption with an accelerator ("&Save": Alt+S);
    // the page's script presses the control for the keys and underlines the letter. Nothing
    // for a caption without one.
    Writer& accelerator(std::string_view caption);
    Writer& accelerator(const kivra::hosting::Published<std::string>& caption) { return accelerator(caption.get()); }
    // For an element whose shown text is not its name (an edit, a list, a picker): a line
    // with a label for it, hidden from view, that screen readers read as its name
    // (accessibleName). Nothing when the control has no name, so that pages of forms that
    // give none stay as they were. Goes before the element's own line.
    Writer& labelLine(const TControl& c);
    // ` aria-label="<name>"` for an element that takes the attribute itself (a button, a
    // progress bar), or the name under another attribute that the element hands on to its
    // input (el-input-number's "label"); nothing when the control has no name.
    Writer& ariaLabel(const TControl& c, std::string_view attribute = "aria-label");
    // A kyevent call that posts event with the value of valueScript (evaluated when it fires);
    // eventOnItem's value is "this.<page name>__<suffix>".
    Writer& eventCall(std::string_view event, std::string_view valueScript);
    Writer& eventOnItem(std::string_view event, std::string_view suffix);
    // The same where the event's name and value are script expressions evaluated where the
    // call stands (a row of a v-for: "'onchange'", "String(o.k)"); the value's text is then
    // evaluated once more as the message is made, as eventCall's is.
    Writer& eventWith(std::string_view eventScript, std::string_view valueScript);
    // The attribute that posts the DOM event domEvent as event, for a control with a handler
    // for it (assigned); nothing otherwise, so that pages without such handlers stay as they were.
    Writer& handler(bool assigned, std::string_view domEvent, std::string_view event);
    Writer& click(const TControl& c) { return handler(static_cast<bool>(c.OnClick), "click", "onclick"); }
    Writer& dblClick(const TControl& c, std::string_view domEvent = "dblclick")
    {
        return handler(static_cast<bool>(c.OnDblClick), domEvent, "ondblclick");
    }

    // An item line: its start, then its value, then endItem.
    Writer& item(std::string_view suffix)
    {
        if (m_form == ItemForm::action)
            m_line.append("this.");
        name(suffix) << (m_form == ItemForm::action ? '=' : ':');
        return *this;
    }
    void endItem()
    {
        m_line += m_form == ItemForm::action ? ';' : ',';
        end();
    }
    // The items every visible control has: its box style ("sty") and Visible ("vis"). The box
    // style is given, or boxStyle's.
    void boxItems(const TControl& c, TColor defaultColor = kivra::hosting::clNone);
    void boxItems(const TControl& c, std::string_view style);
    // A buffer holding the CSS of the control's box, to add to before it is written: absolute
    // position and size inside its parent, its font, and a background in its Color unless that
    // is defaultColor (clNone: always), clNone or clDefault.
    std::string& boxStyle(const TControl& c, TColor defaultColor = kivra::hosting::clNone);
    // An empty buffer for text that is made before it is written.
    std::string& scratch();

private:
    // Most slots (extra, tail, mounted, methods) never ask for the page name.
    const std::string& pageName()
    {
        if (m_name.empty())
            appendName();
        return m_name;
    }
    void appendName();

    const TComponent& m_component;
    TKyLineSink m_sink;
    void* m_context;
    ItemForm m_form;
    WriterBuffers& m_buffers;
    std::string& m_line;
    std::string& m_name;
};

// The font a control shows: its parent's while ParentFont is on, up to the form.
KY_VCL_API const TFont& shownFont(const TControl& c);

}  // namespace kivra::sdk
