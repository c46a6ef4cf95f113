#pragma once
// A tree of texts: TTreeView shows its Items, nodes that each hold a text, the author's data
// and child nodes; the user expands, collapses and selects them (kyttreeview.dll).

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "hosting/Vcl.h"

namespace kivra::hosting {

class TTreeView;
class TTreeNodes;

// One node of a tree view. Nodes are made and freed by the tree's Items; a node's Text and
// Expanded count as changes of its tree.
class KY_VCL_API TTreeNode {
public:
    TTreeNode(const TTreeNode&) = delete;
    TTreeNode& operator=(const TTreeNode&) = delete;
    ~TTreeNode();

    Published<std::string> Text;
    // Whether its children are shown.
    Published<bool> Expanded;
    // The author's own, never looked at.
    void* Data = nullptr;

    TTreeNode* Parent() const { return m_parent; }
    TTreeView* TreeView() const { return m_tree; }
    int Count() const { return static_cast<int>(m_children.size()); }
    bool HasChildren() const { return !m_children.empty(); }
    // Raises std::out_of_range outside the children.
    TTreeNode* Item(int index) const;
    // Its position among its parent's children (or the top nodes).
    int Index() const;
    // 0 for a top node, 1 for its children, and so on.
    int Level() const;
    // The node's key in the page: unique in its tree, never given again.
    int ItemId() const { return m_id; }
    bool Selected() const;
    // Every parent above it is expanded.
    bool IsVisible() const;
    void Expand(bool recurse = false);
    void Collapse(bool recurse = false);
    // Frees the node and its children.
    void Delete();

private:
    friend class TTreeNodes;
    TTreeNode(TTreeView* tree, TTreeNode* parent, int id);

    TTreeView* m_tree;
    TTreeNode* m_parent;
    int m_id;
    std::vector<std::unique_ptr<TTreeNode>> m_children;
};

// The nodes of a tree view.
class KY_VCL_API TTreeNodes {
public:
    explicit TTreeNodes(TTreeView* tree);
    TTreeNodes(const TTreeNodes&) = delete;
    TTreeNodes& operator=(const TTreeNodes&) = delete;
    ~TTreeNodes();

    // A node after the last sibling of sibling; a top node when sibling is nullptr.
    TTreeNode* Add(TTreeNode* sibling, const std::string& text);
    TTreeNode* AddObject(TTreeNode* sibling, const std::string& text, void* data);
    // A node after the last child of parent; a top node when parent is nullptr.
    TTreeNode* AddChild(TTreeNode* parent, const std::string& text);
    TTreeNode* AddChildObject(TTreeNode* parent, const std::string& text, void* data);
    // Frees node and its children; a node of another tree is left alone.
    void Delete(TTreeNode* node);
    void Clear();

    // Every node, top to bottom as the fully expanded tree shows them.
    int Count() const { return static_cast<int>(m_byId.size()); }
    // Raises std::out_of_range outside 0..Count()-1.
    TTreeNode* Item(int index) const;
    TTreeNode* operator[](int index) const { return Item(index); }
    // The first top node, nullptr when there is none.
    TTreeNode* GetFirstNode() const;
    int TopCount() const { return static_cast<int>(m_top.size()); }
    // Raises std::out_of_range outside the top nodes.
    TTreeNode* TopItem(int index) const;
    // The node whose ItemId is id, nullptr when none is.
    TTreeNode* FindById(int id) const;

    // Calls visit for every node, top to bottom; with shownOnly, only for nodes whose
    // parents are all expanded.
    void ForEach(const std::function<void(TTreeNode&)>& visit, bool shownOnly = false) const;

private:
    friend class TTreeNode;
    TTreeNode* insert(TTreeNode* parent, const std::string& text, void* data);
    void forget(TTreeNode& node);
    std::vector<std::unique_ptr<TTreeNode>>& siblingsOf(TTreeNode* parent);

    TTreeView* m_tree;
    std::vector<std::unique_ptr<TTreeNode>> m_top;
    std::unordered_map<int, TTreeNode*> m_byId;
    int m_nextId = 1;
};

using TTVChangedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVExpandingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowExpansion)>;
using TTVCollapsingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowCollapse)>;

class KY_VCL_API TTreeView : public TWinControl {
public:
    explicit TTreeView(TComponent* AOwner);
    ~TTreeView() override;

    TTreeNodes Items{this};
    // The selected node, nullptr for none.
    TTreeNode* Selected() const { return m_selected; }
    // Selects node (nullptr: none), expanding its parents so that it is shown; a node of
    // another tree is not taken. Runs no handler.
    void SetSelected(TTreeNode* node);

    // The user selected another node; runs before OnClick.
    PublishedEvent<TTVChangedEvent> OnChange{this};
    // The user is about to expand or collapse Node; clearing the flag keeps it as it is.
    PublishedEvent<TTVExpandingEvent> OnExpanding{this};
    PublishedEvent<TTVCollapsingEvent> OnCollapsing{this};

    // Runs OnChange for node.
    void Change(TTreeNode* node);
    // Run OnExpanding or OnCollapsing and answer whether it allows.
    bool CanExpand(TTreeNode* node);
    bool CanCollapse(TTreeNode* node);

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;

private:
    friend class TTreeNodes;
    TTreeNode* m_selected = nullptr;
};

}  // namespace kivra::hosting
