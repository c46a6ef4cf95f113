// kyttreeview: a TTreeView as a tree of Element-UI tree rows, one per node whose parents are
// all expanded, indented by level. A click on a row posts the node's key and selects it on the
// server (OnChange when it moved, then OnClick); a click on the arrow posts an expand or a
// collapse, which the server makes (OnExpanding, OnCollapsing may keep it). The page shows
// what the server answers, so a refused expand leaves the page as it was. Arrow keys move
// the focus between rows and open and close them, Space and Enter select (kivraTreeKey).
#include <string>

#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytTreeView : public Plugin<TTreeView> {
protected:
    static constexpr const char* kStyle =
        "<style>.kytreeview{border:1px solid #dcdfe6;border-radius:4px;overflow:auto;padding:2px 0;}"
        ".kytreeview .el-tree-node__content,.kytreeview .el-tree-node__label{font:inherit;color:inherit;}"
        ".kytreeview .el-tree-node__content.is-current{background-color:#ecf5ff;}"
        ".kytreeview .el-tree-node__content:focus{outline:2px solid #409eff;outline-offset:-2px;}"
        ".kytreeview .el-tree-node__expand-icon.expanded{transform:rotate(90deg);}</style>";
    void extraTo(TTreeView&, Writer& w) override { (w << kStyle).end(); }
    void headTo(TTreeView& t, Writer& w) override
    {
        ((w << "<div ").boxAttributes() << " class=\"kytreeview\" role=\"tree\"").ariaLabel(t) << " :aria-disabled=\"";
        w.name("ena") << "?null:'true'\" @keydown=\"kivraTreeKey($event)\">";
        w.end();
        // One row per shown node: o.k its key, o.t its text, o.l its level, o.c whether it has
        // children, o.x whether it is expanded.
        (w << "<div v-for=\"o in ").name("nod") << "\" :key=\"o.k\" role=\"treeitem\" class=\"el-tree-node__content\""
                                                  " :class=\"{'is-current': o.k === ";
        w.name("sel") << "}\" :aria-level=\"o.l + 1\" :aria-expanded=\"o.c ? (o.x ? 'true' : 'false') : null\" :aria-selected=\"String(o.k === ";
        w.name("sel") << ")\" :tabindex=\"";
        w.name("ena") << " && o.k === ";
        w.name("foc") << " ? 0 : -1\" :data-key=\"o.k\" :style=\"{paddingLeft: o.l * 18 + 'px'}\" @click=\"";
        w.name("sel") << '=';
        w.name("foc") << "=o.k;";
        w.eventWith("'onchange'", "String(o.k)") << '"';
        if (t.OnDblClick) {
            w << " @dblclick=\"";
            w.eventWith("'ondblclick'", "String(o.k)") << '"';
        }
        w << "><span class=\"el-tree-node__expand-icon el-icon-caret-right\" :class=\"{'is-leaf': !o.c, expanded: o.x}\""
             " aria-hidden=\"true\" @click.stop=\"o.c && ";
        w.eventWith("o.x ? 'oncollapse' : 'onexpand'", "String(o.k)") << "\"></span>";
        w << "<span class=\"el-tree-node__label\">{{o.t}}</span></div>";
        w.end();
        (w << "</div>").end();
    }
    void itemsTo(TTreeView& t, Writer& w) override
    {
        std::string& style = w.boxStyle(t);
        if (!t.Enabled)
            style += "pointer-events:none;opacity:0.6;";
        w.boxItems(t, style);
        w.item("ena").boolean(t.Enabled).endItem();
        TTreeNode* selected = t.Selected();
        int focused = selected && selected->IsVisible() ? selected->ItemId() : -1;
        w.item("nod") << '[';
        bool first = true;
        t.Items.ForEach(
            [&](TTreeNode& node) {
                if (focused < 0)
                    focused = node.ItemId();
                w << (first ? "{k:" : ",{k:") << node.ItemId() << ",t:";
                w.text(node.Text) << ",l:" << node.Level() << ",c:" << (node.HasChildren() ? 1 : 0) << ",x:"
                                  << (node.Expanded && node.HasChildren() ? 1 : 0) << '}';
                first = false;
            },
            true);
        (w << ']').endItem();
        (w.item("sel") << (selected ? selected->ItemId() : -1)).endItem();
        (w.item("foc") << focused).endItem();
    }
    void eventOf(TTreeView& t, const Event& event) override
    {
        const bool select = event.name == "onchange";
        const bool expand = event.name == "onexpand";
        const bool collapse = event.name == "oncollapse";
        const bool dblClick = event.name == "ondblclick";
        if (!select && !expand && !collapse && !dblClick)
            return refuseEvent(t, event, "no such event of a tree");
        int key = 0;
        TTreeNode* node = readNumber(event.value, key) ? t.Items.FindById(key) : nullptr;
        if (!node)
            return refuseEvent(t, event, "no node " + event.value);
        if (!node->IsVisible())
            return refuseEvent(t, event, "node " + event.value + " is not shown");
        if (dblClick)
            return t.DblClick();
        if (select) {
            if (node != t.Selected()) {
                t.SetSelected(node);
                t.Change(node);
            }
            return t.Click();
        }
        if (!node->HasChildren())
            return refuseEvent(t, event, "node " + event.value + " has no children");
        if (expand && !node->Expanded && t.CanExpand(node))
            node->Expanded = true;
        if (collapse && node->Expanded && t.CanCollapse(node)) {
            node->Expanded = false;
            // A selection inside goes to the node that hid it, as on the desktop.
            TTreeNode* selected = t.Selected();
            if (selected && !selected->IsVisible()) {
                t.SetSelected(node);
                t.Change(node);
            }
        }
    }
};

}  // namespace

KIVRA_CONTROL(KytTreeView)
