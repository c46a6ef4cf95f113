// kytchecklistbox: a TCheckListBox as a bordered group of Element-UI checkboxes, one per line,
// the selected line marked. Checking or clearing a line posts its position and new state; on
// the server the line becomes ItemIndex (OnChange when it moved), takes the state, then
// OnClickCheck and OnClick run. Up and down arrows move between the lines (kivraCheckListKey).
#include <string>

#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytCheckListBox : public Plugin<TCheckListBox> {
protected:
    // Checked and selected lines keep the control's text colour: the theme's blue is too pale
    // to read on white.
    static constexpr const char* kCheckStyle =
        "<style>.kychecklistbox .el-select-dropdown__item.selected{font-weight:normal;color:inherit;}"
        ".kychecklistbox .el-checkbox{display:flex;align-items:center;margin:0;}"
        ".kychecklistbox .el-checkbox .el-checkbox__input+.el-checkbox__label{font:inherit;color:inherit;}</style>";
    void extraTo(TCheckListBox&, Writer& w) override
    {
        (w << kListStyle).end();
        (w << kCheckStyle).end();
    }
    void headTo(TCheckListBox& l, Writer& w) override
    {
        ((w << "<div ").boxAttributes() << " class=\"kylistbox kychecklistbox\" role=\"group\"").ariaLabel(l)
            << " @keydown=\"kivraCheckListKey($event)\">";
        w.end();
        (w << "<div v-for=\"(o, i) in ").name("opt") << "\" :key=\"i\" class=\"el-select-dropdown__item\" :class=\"{selected: i === ";
        w.name("idx") << "}\"";
        w.dblClick(l) << "><el-checkbox :value=\"";
        w.name("chk") << "[i]\" :disabled=\"!";
        w.name("ena") << " || !";
        w.name("ien") << "[i]\" @change=\"";
        w.name("idx") << "=i;$set(";
        w.name("chk") << ",i,$event);";
        // The value is the line and its new state, "[3,1]", which the message carries as "3,1".
        w.eventWith("'onclickcheck'", "'['+i+','+(+$event)+']'") << "\">{{o}}</el-checkbox></div>";
        w.end();
        (w << "</div>").end();
    }
    void itemsTo(TCheckListBox& l, Writer& w) override
    {
        std::string& style = w.boxStyle(l);
        if (!l.Enabled)
            style += "opacity:0.6;";
        w.boxItems(l, style);
        w.item("ena").boolean(l.Enabled).endItem();
        w.item("opt").textList(l.Items.Lines()).endItem();
        const bool chosen = l.ItemIndex >= 0 && l.ItemIndex < l.Items.Count();
        (w.item("idx") << (chosen ? l.ItemIndex.get() : -1)).endItem();
        const auto flags = [&](const char* suffix, const TItemFlags& of) {
            w.item(suffix) << '[';
            for (int i = 0; i < l.Items.Count(); ++i)
                (w << (i ? "," : "")).boolean(of[i]);
            (w << ']').endItem();
        };
        flags("chk", l.Checked);
        flags("ien", l.ItemEnabled);
    }
    void eventOf(TCheckListBox& l, const Event& event) override
    {
        if (event.name == "ondblclick")
            return l.DblClick();
        if (event.name == "onchange") {
            // A line selected without its box, as the test kit's select posts it.
            int index = -1;
            if (!readIndex(event.value, l.Items.Count(), index))
                return refuseEvent(l, event, "no line " + event.value);
            const bool moved = index != l.ItemIndex;
            l.ItemIndex = index;
            if (moved)
                l.Change();
            return l.Click();
        }
        if (event.name != "onclickcheck")
            return refuseEvent(l, event, "no such event of a check list");
        const std::string::size_type comma = event.value.find(',');
        int index = -1;
        int state = -1;
        if (comma == std::string::npos || !readIndex(std::string_view(event.value).substr(0, comma), l.Items.Count(), index)
            || !readNumber(std::string_view(event.value).substr(comma + 1), state) || (state != 0 && state != 1))
            return refuseEvent(l, event, "no line and state in \"" + event.value + "\"");
        if (!l.ItemEnabled[index])
            return refuseEvent(l, event, "line " + std::to_string(index) + " is not enabled");
        const bool moved = index != l.ItemIndex;
        l.ItemIndex = index;
        if (moved)
            l.Change();
        l.Checked[index] = state == 1;
        l.ClickCheck();
        l.Click();
    }
};

}  // namespace

KIVRA_CONTROL(KytCheckListBox)
