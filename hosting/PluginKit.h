#pragma once
// What the standard control plug-ins share: the plug-in of one control class, whose data items
// carry a control's state (the same items give its data lines and its update statements), the
// reading of an event message, and the head lines of several.

#include <string>
#include <string_view>

#include "hosting/Sdk.h"

namespace kivra::controls {

using kivra::sdk::Writer;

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

// Tells the operator that the page posted an event the control does not take (a node that
// is not there, a line out of range), naming the control, the event and why; the event is
// then left undone.
KY_VCL_API void refuseEvent(const TComponent& c, const Event& event, std::string_view why);

// Runs OnDblClick for a posted double click, OnClick for anything else.
KY_VCL_API void clickOrDblClick(TControl& c, const Event& event);

// A plug-in for controls of class T: slots given a component of another class write nothing.
// Each slot is written once, through the Writer: the host takes its lines as they end, and
// the JSON exports gather the same lines. The data items and the update statements are the
// same items (itemsTo), written as data or as assignments by the slot's Writer.
template <class T>
class Plugin : public kivra::sdk::ControlPlugin {
public:
    void extra(TComponent& c, Writer& w) final { write(c, w, &Plugin::extraTo); }
    void head(TComponent& c, Writer& w) final { write(c, w, &Plugin::headTo); }
    void tail(TComponent& c, Writer& w) final { write(c, w, &Plugin::tailTo); }
    void data(TComponent& c, Writer& w) final { write(c, w, &Plugin::itemsTo); }
    // The standard plug-ins have no mounted or methods lines.
    void mounted(TComponent&, Writer&) final {}
    void methods(TComponent&, Writer&) final {}
    void action(TComponent& c, Writer& w) final { write(c, w, &Plugin::actionTo); }
    void event(TComponent& c, const std::string& message) final
    {
        if (T* t = dynamic_cast<T*>(&c))
            eventOf(*t, readEvent(message));
    }
    // The statements come from the control's own state, its parents' (box, font) and its
    // owner's (page names); a plug-in that reads other components says otherwise.
    std::uint32_t flags() const override { return kyFlagOwnStatements; }

protected:
    virtual void extraTo(T&, Writer&) {}
    virtual void headTo(T&, Writer&) = 0;
    virtual void tailTo(T&, Writer&) {}
    // The data items, each w.item(suffix), its value, w.endItem().
    virtual void itemsTo(T&, Writer&) = 0;
    // The update statements: one assignment per item.
    virtual void actionTo(T& t, Writer& w) { itemsTo(t, w); }
    virtual void eventOf(T&, const Event&) {}

private:
    void write(TComponent& c, Writer& w, void (Plugin::*slot)(T&, Writer&))
    {
        if (T* t = dynamic_cast<T*>(&c))
            (this->*slot)(*t, w);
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

// The head line of bordered lists of rows, the selected one marked (list boxes, check lists).
inline constexpr const char* kListStyle =
    "<style>.kylistbox{border:1px solid #dcdfe6;border-radius:4px;overflow-y:auto;}"
    ".kylistbox .el-select-dropdown__item{height:auto;line-height:1.6;padding:0 8px;font:inherit;}"
    ".kylistbox .el-select-dropdown__item.selected{background-color:#f5f7fa;}</style>";

// The head line of frames whose caption sits in their top border (group boxes, radio groups).
inline constexpr const char* kFrameStyle =
    "<style>.kyframe{margin:0;padding:2px 8px;border:1px solid #dcdfe6;border-radius:4px;min-width:0;}"
    ".kyframe>legend{padding:0 4px;}</style>";

}  // namespace kivra::controls
