#pragma once
// The text plug-ins: an Element-UI input bound to the control's Text. A change posts the
// new text; on the server it becomes Text and then OnChange runs.

#include <string>

#include "controls/ControlMarkup.h"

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
    Lines extraOf(T&) override { return {kInputStyle}; }
    Lines headOf(T& e) override
    {
        const std::string text = itemName(e, "txt");
        std::string type = m_type.empty() ? ":type=\"" + itemName(e, "pwd") + " ? 'password' : 'text'\""
                                          : "type=\"" + m_type + "\"";
        return {"<el-input " + boxAttributes(e) + " class=\"kyinput\" " + type + " v-model=\"" + text
                + "\" :disabled=\"!" + itemName(e, "ena") + "\" :readonly=\"" + itemName(e, "ro") + "\" @change=\""
                + eventCall(e, "onchange", "this." + text) + "\"></el-input>"};
    }
    Items itemsOf(T& e) override
    {
        Items items = boxItems(e);
        items.push_back({"ena", jsBool(e.Enabled)});
        items.push_back({"ro", jsBool(e.ReadOnly)});
        items.push_back({"pwd", jsBool(e.Password)});
        items.push_back({"txt", jsText(e.Text)});
        return items;
    }
    void eventOf(T& e, const Event& event) override
    {
        if (!event.hasValue)
            return;
        e.Text = event.value;
        e.Change();
    }

private:
    std::string m_type;
};

}  // namespace kivra::controls
