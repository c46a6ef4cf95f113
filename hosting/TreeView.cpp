/*
 * Holds a tree of nodes. Each parent owns its children, and TTreeNodes owns the top level, through
 * unique_ptr vectors. m_byId maps each live node's id to the node, and ids come from the
 * increasing m_nextId. Callers can use it to tell a live node from a removed one and to find a
 * node by id. Every structural change ends with the view's Changed(). Before a subtree is
 * destroyed, a deletion first drops its ids and clears the selection if the selection lies inside
 * it. TTreeView holds the selection and passes change, expand and collapse events to their
 * optional handlers.
 */
#include "hosting/TreeView.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kivra::hosting {

namespace {

std::out_of_range outOfRange(const char* what, int index)
{
    return std::out_of_range(std::string(what) + " index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

TTreeNode::TTreeNode(TTreeView* tree, TTreeNode* parent, int id)
    : Text(tree)
    , Expanded(tree, false)
    , m_tree(tree)
    , m_parent(parent)
    , m_id(id)
{
}

TTreeNode::~TTreeNode() = default;

TTreeNode* TTreeNode::Item(int index) const
{
    if (index < 0 || index >= Count())
        throw outOfRange("Tree node", index);
    return m_children[static_cast<std::size_t>(index)].get();
}

int TTreeNode::Index() const
{
    // Top-level nodes have no parent; their siblings are the tree's top list.
    const auto& siblings = m_parent ? m_parent->m_children : m_tree->Items.m_top;
    const auto at = std::find_if(siblings.begin(), siblings.end(), [this](const auto& n) { return n.get() == this; });
    return static_cast<int>(at - siblings.begin());
}

int TTreeNode::Level() const
{
    // A top-level node is level 0 and its children are level 1.
    int level = 0;
    for (const TTreeNode* p = m_parent; p; p = p->m_parent)
        ++level;
    return level;
}

bool TTreeNode::Selected() const
{
    return m_tree->Selected() == this;
}

bool TTreeNode::IsVisible() const
{
    // A node is visible when every ancestor is expanded; its own flag does not count, so a
    // top-level node is always visible.
    for (const TTreeNode* p = m_parent; p; p = p->m_parent)
        if (!p->Expanded)
            return false;
    return true;
}

void TTreeNode::Expand(bool recurse)
{
    // A node without children has nothing to show; its flag stays as it was.
    if (HasChildren())
        Expanded = true;
    if (recurse)
        for (const auto& child : m_children)
            child->Expand(true);
}

void TTreeNode::Collapse(bool recurse)
{
    // Unlike Expand, this clears the flag even on a node without children.
    Expanded = false;
    if (recurse)
        for (const auto& child : m_children)
            child->Collapse(true);
}

void TTreeNode::Delete()
{
    m_tree->Items.Delete(this);
}

TTreeNodes::TTreeNodes(TTreeView* tree)
    : m_tree(tree)
{
}

TTreeNodes::~TTreeNodes()
{
    // The nodes go before the tree they name as their properties' component.
    m_byId.clear();
    m_top.clear();
}

std::vector<std::unique_ptr<TTreeNode>>& TTreeNodes::siblingsOf(TTreeNode* parent)
{
    return parent ? parent->m_children : m_top;
}

TTreeNode* TTreeNodes::insert(TTreeNode* parent, const std::string& text, void* data)
{
    if (parent && parent->m_tree != m_tree)
        throw std::invalid_argument("the node belongs to another tree");
    // Ids only ever grow and are not reused, so a removed node's id cannot match a newer node.
    std::unique_ptr<TTreeNode> node(new TTreeNode(m_tree, parent, m_nextId++));
    node->Text = text;
    node->Data = data;
    // The raw pointer is taken before ownership moves into the sibling vector.
    TTreeNode* made = node.get();
    siblingsOf(parent).push_back(std::move(node));
    m_byId.emplace(made->m_id, made);
    m_tree->Changed();
    return made;
}

TTreeNode* TTreeNodes::Add(TTreeNode* sibling, const std::string& text)
{
    // New nodes go to the end of the sibling's list; a null or top-level sibling adds at the top
    // level.
    return insert(sibling ? sibling->m_parent : nullptr, text, nullptr);
}

TTreeNode* TTreeNodes::AddObject(TTreeNode* sibling, const std::string& text, void* data)
{
    return insert(sibling ? sibling->m_parent : nullptr, text, data);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* parent, const std::string& text)
{
    return insert(parent, text, nullptr);
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, const std::string& text, void* data)
{
    return insert(parent, text, data);
}

void TTreeNodes::forget(TTreeNode& node)
{
    // Walks the subtree children-first, clearing the tree's selection if it lies anywhere inside
    // and dropping every id.
    for (const auto& child : node.m_children)
        forget(*child);
    if (m_tree->m_selected == &node)
        m_tree->m_selected = nullptr;
    m_byId.erase(node.m_id);
}

void TTreeNodes::Delete(TTreeNode* node)
{
    // A null node, a node of another tree, or one whose id no longer maps to it is ignored.
    if (!node || node->m_tree != m_tree || FindById(node->m_id) != node)
        return;
    // Must come before the erase, which destroys the node and its whole subtree; node must not be
    // used after it.
    forget(*node);
    auto& siblings = siblingsOf(node->m_parent);
    const auto at = std::find_if(siblings.begin(), siblings.end(), [node](const auto& n) { return n.get() == node; });
    siblings.erase(at);
    m_tree->Changed();
}

void TTreeNodes::Clear()
{
    if (m_top.empty())
        return;
    // The selection is cleared because every node it could point to is about to be destroyed.
    m_tree->m_selected = nullptr;
    m_byId.clear();
    m_top.clear();
    m_tree->Changed();
}

void TTreeNodes::ForEach(const std::function<void(TTreeNode&)>& visit, bool shownOnly) const
{
    // Held in a std::function so the lambda can call itself. Visits in pre-order: a node comes
    // before its children, and with shownOnly a collapsed node is visited but its children are
    // not.
    const std::function<void(const std::vector<std::unique_ptr<TTreeNode>>&)> walk =
        [&](const std::vector<std::unique_ptr<TTreeNode>>& nodes) {
            for (const auto& node : nodes) {
                visit(*node);
                if (!shownOnly || node->Expanded)
                    walk(node->m_children);
            }
        };
    walk(m_top);
}

TTreeNode* TTreeNodes::Item(int index) const
{
    if (index < 0 || index >= Count())
        throw outOfRange("Tree node", index);
    TTreeNode* found = nullptr;
    int at = 0;
    // Counts positions in ForEach's pre-order: with A holding child B, followed by top-level C,
    // index 1 is B when B is walked. The walk always runs to the end.
    ForEach([&](TTreeNode& node) {
        if (at++ == index)
            found = &node;
    });
    return found;
}

TTreeNode* TTreeNodes::GetFirstNode() const
{
    return m_top.empty() ? nullptr : m_top.front().get();
}

TTreeNode* TTreeNodes::TopItem(int index) const
{
    if (index < 0 || index >= TopCount())
        throw outOfRange("Tree node", index);
    return m_top[static_cast<std::size_t>(index)].get();
}

TTreeNode* TTreeNodes::FindById(int id) const
{
    const auto found = m_byId.find(id);
    return found == m_byId.end() ? nullptr : found->second;
}

TTreeView::TTreeView(TComponent* AOwner)
    : TWinControl(AOwner, 121, 97, clWindow)
{
}

TTreeView::~TTreeView()
{
    Items.Clear();
}

void TTreeView::SetSelected(TTreeNode* node)
{
    // A node from another tree, or one no longer in the id map, leaves the selection unchanged.
    if (node && (node->TreeView() != this || Items.FindById(node->ItemId()) != node))
        return;
    // Every ancestor is expanded so the chosen node shows, even when it is already selected.
    for (TTreeNode* p = node ? node->Parent() : nullptr; p; p = p->Parent())
        p->Expanded = true;
    if (m_selected == node)
        return;
    m_selected = node;
    Changed();
}

void TTreeView::Change(TTreeNode* node)
{
    if (OnChange)
        OnChange(this, node);
}

bool TTreeView::CanExpand(TTreeNode* node)
{
    bool allow = true;
    // A handler can veto by setting allow to false through its reference; without a handler the
    // answer is true.
    if (OnExpanding)
        OnExpanding(this, node, allow);
    return allow;
}

bool TTreeView::CanCollapse(TTreeNode* node)
{
    bool allow = true;
    if (OnCollapsing)
        OnCollapsing(this, node, allow);
    return allow;
}

void TTreeView::AddPublished(std::vector<std::string_view>& out) const
{
    TWinControl::AddPublished(out);
    // These names follow the base class's names.
    out.insert(out.end(), {"Items", "OnChange", "OnExpanding", "OnCollapsing"});
}

}  // namespace kivra::hosting
