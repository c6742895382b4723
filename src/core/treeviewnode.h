#pragma once
// TreeViewNode: a node of every tree list and every popup menu. One node is
// one row: what it shows (label, second line, icon, trailing button, check
// box, appearance), what it stands for (`data`, null on a category), its place
// in the tree and its view state, and aggregates of its subtree (bounds,
// earliest creation, latest modification, smallest chart scale) that the
// row comparators read. A node owns its children and deletes them with
// itself. Category levels are built from paths or from separator-joined
// labels; open branches survive a rebuild as a TreeOutlineNode outline.
// GUI thread only.
#include "core/Geometry.h"

#include <QString>
#include <Qt>

#include <functional>
#include <string>
#include <vector>

class TreeOutlineNode;
class TreeViewNode;

// The model that shows a tree of nodes in a tree view or a popup menu (the
// item model of the interface, CTreeModel): the parent of its top-level rows,
// the order of every node's children, and the notice that a row changed.
class ITreeNodeModel
{
public:
    virtual ~ITreeNodeModel() = default;
    virtual TreeViewNode *rootNode() = 0;
    // Less-than over two children; empty keeps insertion order.
    virtual const std::function<bool(TreeViewNode *, TreeViewNode *)> &rowOrder() const = 0;
    virtual void nodeChanged(TreeViewNode *node, int role) = 0;
};

// What one row shows and stands for, apart from its place in the tree and
// its view state: a rebuilt list hands a kept row its new contents whole.
struct TreeViewRow
{
    int kind = 0;
    void *data = nullptr; // the row's object; null marks a category
    std::string label;
    std::string subtext;
    std::string icon; // image source; empty shows none
    bool checkable = false;
    int checkState = 0; // Qt::CheckState
    QString button;      // trailing button icon; empty shows none
    bool selected = false;
    int appearance = 0; // 5 shows the row as the current choice
    CBounds bounds;
    double creationTime = 1e300;
    double modificationTime = 0;
    double scale = 1e300;

    // Whether `other` looks the same on screen (the fields a view shows).
    bool looksLike(const TreeViewRow &other) const
    {
        return label == other.label && subtext == other.subtext && icon == other.icon &&
               checkable == other.checkable && checkState == other.checkState && button == other.button &&
               appearance == other.appearance;
    }
};

class TreeViewNode : public TreeViewRow
{
public:
    TreeViewNode() = default;
    explicit TreeViewNode(std::string label) { this->label = std::move(label); }
    virtual ~TreeViewNode();
    TreeViewNode(const TreeViewNode &) = delete;
    TreeViewNode &operator=(const TreeViewNode &) = delete;

    // ---- Structure and creation ----
    // Appends a new node labelled `label` as the last child.
    TreeViewNode *addChild(const std::string &label);
    // Inserts along `path` from element `level`: categories are reused by
    // exact label (data nodes included) or appended; the last element becomes
    // a new node carrying `data`. With null `data` the category of the last
    // element is returned. The path holds at least one more element than
    // `level`.
    TreeViewNode *InsertPath(const std::vector<std::string> &path, void *data, size_t level);
    // Takes a ready-made node (often a menu entry) whose label holds
    // separator-joined category names; categories (never data nodes) are
    // reused or made for all but the last segment, which stays its label.
    void InsertSegmented(TreeViewNode *node, char separator);
    void clear();
    int count() const { return int(children.size()); }
    // The child at `row` of the display order; null outside it.
    TreeViewNode *childNode(int row) const;
    // This node's row in its parent's display order; 0 without a parent.
    int pos() const;
    bool isTopLevel() const;
    void sortChildrenIfNeeded() const;
    void setModel(ITreeNodeModel *model);
    // Merges every chain of single-child categories into one node labelled
    // with the labels joined by `separator`.
    void flatten_tree(char separator);
    void forEachChildWithData(const std::function<void(void *)> &fn);

    // ---- Paths ----
    std::string getSegmentedPath() const;
    void ExpandSegmented(const std::string &path, char separator);
    TreeViewNode *FindSegmentedCategory(const std::string &path, char separator);

    // ---- Subtree aggregates: ancestors move only towards the extreme ----
    void set_scale(double s);
    void set_creation_time(double t);
    void set_modification_time(double t);
    void setBounds(const CBounds &b);

    // ---- Check states ----
    void changedChecked(Qt::CheckState state);
    void childChangedState(Qt::CheckState state);
    void setCheckedFromChildren();

    // ---- Selection ----
    void select();
    void toggleSelection();
    void deSelectAll();

    // ---- Expansion ----
    void expandParents();
    void expandParentsOfSelected();
    // A new outline of the open branches (the caller owns it), or null when
    // this node is closed or has no children.
    TreeOutlineNode *getExpandedTree() const;
    void getExpandedTree(TreeOutlineNode &out) const;
    // Opens the branches of `outline`; the number of nodes opened.
    int setExpandedTree(TreeOutlineNode *outline);
    // Merges this tree's open branches into `outline`, keeping branches that
    // are not in the tree now.
    void updateExpandedTree(TreeOutlineNode *outline);

    ITreeNodeModel *model = nullptr;
    bool expanded = false;
    std::vector<TreeViewNode *> children;                // insertion order, owned
    mutable std::vector<TreeViewNode *> sortedChildren; // display order
    TreeViewNode *parent = nullptr;

private:
    // A new child of this node with the values it inherits.
    TreeViewNode *appendNew(const std::string &label);
    Qt::CheckState stateFromChildren() const;
    void notifyAppearance();
};
