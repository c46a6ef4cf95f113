#pragma once
// What the standard control plug-ins share: the Vue data items that carry a control's state
// (the same items give its data lines and its update statements), its box style, the call
// that posts its events, and the reading of an event message.

#include <string>
#include <string_view>
#include <vector>

#include "hosting/Sdk.h"

namespace kivra::controls {

using Lines = std::vector<std::string>;

// One Vue data item of a control, named <full name>__<suffix>; value is script text.
struct Item {
    std::string suffix;
    std::string value;
};
using Items = std::vector<Item>;

// The page name of one of the control's data items.
KY_VCL_API std::string itemName(const TComponent& c, std::string_view suffix);
// Script text: a string literal that any text survives in, a boolean, a list of strings.
KY_VCL_API std::string jsText(std::string_view text);
KY_VCL_API std::string jsBool(bool value);
KY_VCL_API std::string jsTextList(const std::vector<std::string>& texts);

// A caption as shown: "&&" gives "&", a single "&" (the accelerator mark) is dropped.
KY_VCL_API std::string shownCaption(std::string_view caption);

// The font a control shows: its parent's while ParentFont is on, up to the form.
KY_VCL_API const TFont& shownFont(const TControl& c);

// CSS of a font's face and size, as every control writes its text.
KY_VCL_API std::string fontFace(const TFont& font);

// CSS of the control's box: absolute position and size inside its parent, its font, and a
// background in its Color unless that is defaultColor (clNone: always), clNone or clDefault.
KY_VCL_API std::string boxStyle(const TControl& c, TColor defaultColor = clNone);

// A kyevent call that posts event with the value of valueScript (evaluated when it fires).
KY_VCL_API std::string eventCall(const TComponent& c, std::string_view event, std::string_view valueScript);
// The attribute that posts clicks of an element, for a control with an OnClick handler;
// empty for one without, whose clicks need not reach the server.
KY_VCL_API std::string clickAttribute(const TControl& c);
// The attribute that posts the DOM event domEvent as event, for a control with a handler
// for it; empty otherwise, so that pages without such handlers stay as they were.
KY_VCL_API std::string handlerAttribute(const TComponent& c, bool assigned, std::string_view domEvent, std::string_view event);
// The attribute that posts double clicks ("ondblclick") for a control with OnDblClick.
KY_VCL_API std::string dblClickAttribute(const TControl& c, std::string_view domEvent = "dblclick");

// The items every visible control has: its box style ("sty") and Visible ("vis").
KY_VCL_API Items boxItems(const TControl& c, TColor defaultColor = clNone);
// The attributes that bind a control's element to its box items, with its id.
KY_VCL_API std::string boxAttributes(const TComponent& c);

// An event as the page posted it: the event's name and its value, unescaped once more
// because kyevent escapes the value before escaping the whole message.
struct Event {
    std::string name;
    std::string value;
    bool hasValue = false;
    bool uploadStart = false;
    bool uploadEnd = false;
};
// Empty fields for parts the message lacks; a message that is not JSON gives an empty event.
KY_VCL_API Event readEvent(const std::string& message);

// A posted whole number (a position, a value): false for text that is not exactly one.
KY_VCL_API bool readNumber(std::string_view text, int& number);
// A posted position among count items: false for anything else.
KY_VCL_API bool readIndex(std::string_view text, int count, int& index);

// Runs OnDblClick for a posted double click, OnClick for anything else.
KY_VCL_API void clickOrDblClick(TControl& c, const Event& event);

struct WriterBuffers;

// The lines of one slot for one component, handed to the host's sink as each ends. A line is
// written into one buffer kept from line to line and slot to slot, numbers and quoted text
// are appended in place, and the page name is worked out once per slot.
class KY_VCL_API Writer {
public:
    // How item lines read: data items ("<name>:<value>,") or update statements
    // ("this.<name>=<value>;").
    enum class ItemForm { data, action };

    Writer(const TComponent& c, TKyLineSink sink, void* context, ItemForm form = ItemForm::data);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    Writer& operator<<(std::string_view text)
    {
        m_line.append(text);
        return *this;
    }
    Writer& operator<<(char ch)
    {
        m_line += ch;
        return *this;
    }
    Writer& operator<<(int number);
    // The component's page name, and the name of its data item <page name>__<suffix>.
    Writer& id();
    Writer& name(std::string_view suffix);
    // Script values, as jsText, jsBool, jsTextList and jsText(shownCaption(...)) give them.
    Writer& text(std::string_view text);
    Writer& boolean(bool value);
    Writer& textList(const std::vector<std::string>& texts);
    Writer& caption(std::string_view caption);
    // CSS of the face and size of the font the control shows (fontFace(shownFont(c))).
    Writer& fontFace(const TControl& c);
    // What boxAttributes, eventCall and handlerAttribute give; eventOnItem's value is
    // "this.<page name>__<suffix>".
    Writer& boxAttributes();
    Writer& eventCall(std::string_view event, std::string_view valueScript);
    Writer& eventOnItem(std::string_view event, std::string_view suffix);
    Writer& handler(bool assigned, std::string_view domEvent, std::string_view event);
    Writer& click(const TControl& c) { return handler(static_cast<bool>(c.OnClick), "click", "onclick"); }
    Writer& dblClick(const TControl& c, std::string_view domEvent = "dblclick")
    {
        return handler(static_cast<bool>(c.OnDblClick), domEvent, "ondblclick");
    }
    // Hands the line to the sink and starts the next.
    void end();
    // Each of these lines, as they are.
    void lines(const Lines& lines);

    // An item line: its start, then its value, then endItem.
    Writer& item(std::string_view suffix);
    void endItem();
    // The box items (boxItems): "sty" from style, else from the box style; and "vis".
    void boxItems(const TControl& c, TColor defaultColor = clNone);
    void boxItems(const TControl& c, std::string_view style);
    // A buffer holding the control's box style (boxStyle), to add to before it is written.
    std::string& boxStyle(const TControl& c, TColor defaultColor = clNone);
    // An empty buffer for text that is made before it is written.
    std::string& scratch();

private:
    Writer(const TComponent& c, TKyLineSink sink, void* context, ItemForm form, WriterBuffers& buffers);
    const std::string& pageName();

    const TComponent& m_component;
    TKyLineSink m_sink;
    void* m_context;
    ItemForm m_form;
    std::string& m_line;
    std::string& m_name;
    std::string& m_scratch;
    std::string& m_value;
};

// A plug-in for controls of class T: slots given a component of another class answer
// nothing, and data and update statements come from the same items.
//
// Each slot is written twice: the ...Of methods return lists (the JSON exports answer them,
// and they are the plain reference), and the ...To methods write the same lines through a
// Writer (kyGetLines, which a new page uses). A ...To method a plug-in leaves alone hands on
// its ...Of method's lines; one that overrides actionOf overrides actionTo as well.
template <class T>
class Plugin : public kivra::sdk::ControlPlugin {
public:
    int lines(int slot, TComponent& c, TKyLineSink sink, void* context) final
    {
        const auto which = static_cast<TKySlot>(slot);
        if (which < TKySlot::extra || which > TKySlot::action)
            return 0;
        // The standard plug-ins have no mounted or methods lines.
        if (which == TKySlot::mounted || which == TKySlot::methods)
            return 1;
        T* t = dynamic_cast<T*>(&c);
        if (!t)
            return 1;
        Writer w(c, sink, context, which == TKySlot::action ? Writer::ItemForm::action : Writer::ItemForm::data);
        switch (which) {
        case TKySlot::extra: extraTo(*t, w); break;
        case TKySlot::head: headTo(*t, w); break;
        case TKySlot::tail: tailTo(*t, w); break;
        case TKySlot::data: itemsTo(*t, w); break;
        case TKySlot::action: actionTo(*t, w); break;
        case TKySlot::mounted:
        case TKySlot::methods: break;
        }
        return 1;
    }
    Lines extra(TComponent& c) final { return call(c, [this](T& t) { return extraOf(t); }); }
    Lines head(TComponent& c) final { return call(c, [this](T& t) { return headOf(t); }); }
    Lines tail(TComponent& c) final { return call(c, [this](T& t) { return tailOf(t); }); }
    Lines mounted(TComponent&) final { return {}; }
    Lines methods(TComponent&) final { return {}; }
    Lines data(TComponent& c) final
    {
        return call(c, [this, &c](T& t) {
            Lines lines;
            for (const Item& item : itemsOf(t))
                lines.push_back(itemName(c, item.suffix) + ":" + item.value + ",");
            return lines;
        });
    }
    Lines action(TComponent& c) final { return call(c, [this](T& t) { return actionOf(t); }); }
    void event(TComponent& c, const std::string& message) final
    {
        if (T* t = dynamic_cast<T*>(&c))
            eventOf(*t, readEvent(message));
    }
    // The statements come from the control's own state, its parents' (box, font) and its
    // owner's (page names); a plug-in that reads other components says otherwise.
    std::uint32_t flags() const override { return kyFlagOwnStatements; }

protected:
    virtual Lines extraOf(T&) { return {}; }
    virtual Lines headOf(T&) = 0;
    virtual Lines tailOf(T&) { return {}; }
    virtual Items itemsOf(T&) = 0;
    // The update statements: one assignment per item.
    virtual Lines actionOf(T& t)
    {
        Lines lines;
        for (const Item& item : itemsOf(t))
            lines.push_back("this." + itemName(t, item.suffix) + "=" + item.value + ";");
        return lines;
    }
    virtual void eventOf(T&, const Event&) {}

    virtual void extraTo(T& t, Writer& w) { w.lines(extraOf(t)); }
    virtual void headTo(T& t, Writer& w) { w.lines(headOf(t)); }
    virtual void tailTo(T& t, Writer& w) { w.lines(tailOf(t)); }
    virtual void itemsTo(T& t, Writer& w)
    {
        for (const Item& item : itemsOf(t)) {
            w.item(item.suffix) << item.value;
            w.endItem();
        }
    }
    virtual void actionTo(T& t, Writer& w) { itemsTo(t, w); }

private:
    template <class F>
    static Lines call(TComponent& c, F&& slot)
    {
        T* t = dynamic_cast<T*>(&c);
        return t ? slot(*t) : Lines{};
    }
};

// The head line that sizes Element-UI inputs to their control's box. Style lines carry no
// double quote, so that a rebuilt page can turn them into script.
// The select's inner input takes the control's font (the theme sets 14px on it), and the
// icons inside an input sit in the middle of its box, whatever its height.
inline constexpr const char* kInputStyle =
    "<style>.kyinput .el-input,.kyinput .el-input__inner{height:100%;}.kyinput .el-input{font:inherit;color:inherit;}"
    ".kyinput .el-input__icon{display:flex;align-items:center;justify-content:center;line-height:normal;}"
    ".kyinput .el-input__inner,.kyinput .el-textarea__inner{line-height:normal;padding:0 4px;font:inherit;"
    "color:inherit;background-color:inherit;}.kyinput .el-textarea__inner{height:100%;padding:2px 4px;resize:none;}"
    "</style>";

// The head line of frames whose caption sits in their top border (group boxes, radio groups).
inline constexpr const char* kFrameStyle =
    "<style>.kyframe{margin:0;padding:2px 8px;border:1px solid #dcdfe6;border-radius:4px;min-width:0;}"
    ".kyframe>legend{padding:0 4px;}</style>";

}  // namespace kivra::controls
