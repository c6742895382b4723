/*
 * Builds and keeps a tree of labelled nodes for a tree view model: category nodes without data,
 * and leaf nodes that carry a data pointer. Nodes are added by path or by splitting a label at a
 * separator; each node owns and deletes its children, and a new child takes model, checkable and
 * button from the node it is added under. Row order comes from the model's rowOrder comparator and
 * is cached in sortedChildren, rebuilt whenever its size differs from children. Check states
 * spread down to children and derived states climb to parents, while scale, times and bounds
 * aggregate upward. Expansion is saved to and restored from TreeOutlineNode trees.
 */
#include "core/treeviewnode.h"

#include "core/TreeOutlineNode.h"
#include "core/utils.h"

#include <algorithm>
#include <set>

namespace {

// Splits a segment path at its first separator; both parts trimmed.
void splitHead(const std::string &path, char separator, std::string &head, std::string &rest)
{
    // Example: "a : b : c" with ':' gives head "a" and rest "b : c"; with no separator, rest is
    // empty.
    const size_t cut = path.find(separator);
    if (cut == std::string::npos) {
        head = trimSpaces(path);
        rest.clear();
    } else {
        head = trimSpaces(path.substr(0, cut));
        rest = trimSpaces(path.substr(cut + 1));
    }
}

// Role passed to the model's nodeChanged when a node's appearance changes.
constexpr int kAppearanceRole = 262;
// Restoring or updating expansion does not descend into nodes with more than this many children.
constexpr int kMaxRestoredChildren = 100;

} // namespace

// Deletes the whole subtree, since each child's destructor clears its own children.
TreeViewNode::~TreeViewNode() { clear(); }

// ---- Structure ----------------------------------------------------------------

TreeViewNode *TreeViewNode::appendNew(const std::string &text)
{
    // The parent owns the new node. sortedChildren is left as is; its size no longer matches, so
    // the next ordered access re-sorts.
    auto *node = new TreeViewNode(text);
    node->model = model;
    node->checkable = checkable;
    node->button = button;
    node->parent = this;
    children.push_back(node);
    return node;
}

TreeViewNode *TreeViewNode::addChild(const std::string &text) { return appendNew(text); }

// Category components reuse the first child with the same label, while a leaf with data is always
// appended, even beside one of the same label. Trace for {"A","B","C"} with an item from level 0:
// A and B are found or created, then a new leaf C holding the item is appended under B. With a
// null item, the last component is found or created and returned.
TreeViewNode *TreeViewNode::InsertPath(const std::vector<std::string> &path, void *item, size_t level)
{
    if (level >= path.size())
        return this;
    if (item && level + 1 == path.size()) {
        TreeViewNode *leaf = appendNew(path[level]);
        leaf->data = item;
        return leaf;
    }
    TreeViewNode *at = this;
    for (size_t i = level; i < path.size(); ++i) {
        TreeViewNode *next = nullptr;
        for (TreeViewNode *c : at->children)
            if (c->label == path[i]) {
                next = c;
                break;
            }
        if (!next)
            next = at->appendNew(path[i]);
        if (i + 1 == path.size())
            return next; // only with null data
        at = next;
        if (item && i + 2 == path.size()) {
            TreeViewNode *leaf = at->appendNew(path[i + 1]);
            leaf->data = item;
            return leaf;
        }
    }
    return at;
}

// Takes ownership of node and files it under the category chain named by its label. Example with
// ':': "Roads: Main: N1" finds or creates the data-less child "Roads", then "Main", and is
// appended there labelled "N1". A separator of 0, or a label with an empty head such as ": x",
// attaches the node here.
void TreeViewNode::InsertSegmented(TreeViewNode *node, char separator)
{
    std::string head, rest;
    const size_t cut = separator ? node->label.find(separator) : std::string::npos;
    if (cut != std::string::npos) {
        head = trimSpaces(node->label.substr(0, cut));
        rest = trimSpaces(node->label.substr(cut + 1));
    } else {
        rest = trimSpaces(node->label);
    }
    node->label = rest;
    if (!head.empty()) {
        for (TreeViewNode *c : children)
            if (!c->data && c->label == head) {
                c->InsertSegmented(node, separator);
                return;
            }
        appendNew(head)->InsertSegmented(node, separator);
        return;
    }
    node->model = model;
    node->checkable = checkable;
    node->button = button;
    node->parent = this;
    children.push_back(node);
}

void TreeViewNode::clear()
{
    for (TreeViewNode *c : children)
        delete c;
    children.clear();
    sortedChildren.clear();
}

// Rows count in sorted order; an out-of-range row gives null.
TreeViewNode *TreeViewNode::childNode(int row) const
{
    if (row < 0 || row >= count())
        return nullptr;
    sortChildrenIfNeeded();
    return sortedChildren[size_t(row)];
}

// Index in the parent's sorted order; a root, or a node its parent does not list, gives 0.
int TreeViewNode::pos() const
{
    if (!parent)
        return 0;
    parent->sortChildrenIfNeeded();
    const auto &order = parent->sortedChildren;
    const auto it = std::find(order.begin(), order.end(), this);
    return it == order.end() ? 0 : int(it - order.begin());
}

bool TreeViewNode::isTopLevel() const { return model && parent == model->rootNode(); }

// The cache counts as current while its size equals children's, so any change to children that
// keeps their number must clear sortedChildren.
void TreeViewNode::sortChildrenIfNeeded() const
{
    if (sortedChildren.size() == children.size())
        return;
    sortedChildren.clear();
    sortedChildren.reserve(children.size());
    // Without a model or comparator, rows stay in insertion order.
    if (!model || !model->rowOrder()) {
        sortedChildren = children;
        return;
    }
    // A multiset keeps equivalent children in insertion order.
    std::multiset<TreeViewNode *, std::function<bool(TreeViewNode *, TreeViewNode *)>> order(model->rowOrder());
    for (TreeViewNode *c : children)
        order.insert(c);
    sortedChildren.assign(order.begin(), order.end());
}

void TreeViewNode::setModel(ITreeNodeModel *m)
{
    model = m;
    for (TreeViewNode *c : children)
        c->setModel(m);
}

// A node whose only child has children of its own absorbs that child, repeatedly. Example with
// '/': "A" over the single child "B" (which has children) becomes "A/B", takes B's children, and B
// is deleted. A single leaf child is kept.
void TreeViewNode::flatten_tree(char separator)
{
    sortedChildren.clear();
    while (children.size() == 1 && !children.front()->children.empty()) {
        TreeViewNode *only = children.front();
        label += separator;
        label += only->label;
        children = std::move(only->children);
        only->children.clear();
        delete only;
    }
    for (TreeViewNode *c : children)
        c->flatten_tree(separator);
    // Moved children still point at the deleted node, so they are repointed here.
    for (TreeViewNode *c : children)
        c->parent = this;
}

// Visits this node, then its descendants depth-first in insertion order.
void TreeViewNode::forEachChildWithData(const std::function<void(void *)> &fn)
{
    if (data)
        fn(data);
    for (TreeViewNode *c : children)
        c->forEachChildWithData(fn);
}

// ---- Paths ----------------------------------------------------------------------

std::string TreeViewNode::getSegmentedPath() const
{
    // Always joins with ':', whatever separator built the tree; an ancestor path that comes out
    // empty adds no leading ':'. Example: root "" over "A" over "B" gives "A:B".
    if (!parent)
        return label;
    const std::string above = parent->getSegmentedPath();
    return above.empty() ? label : above + ":" + label;
}

void TreeViewNode::ExpandSegmented(const std::string &path, char separator)
{
    if (path.empty())
        return;
    std::string head, rest;
    splitHead(path, separator, head, rest);
    // An empty segment names the " - " category.
    if (head.empty())
        head = " - ";
    // Every child with that label is expanded, not only the first.
    for (TreeViewNode *c : children)
        if (c->label == head) {
            c->expanded = true;
            c->ExpandSegmented(rest, separator);
        }
}

// Returns the category node for the path, or this node for an empty path; it descends only into
// data-less children and tries the next same-labelled one when a branch fails.
TreeViewNode *TreeViewNode::FindSegmentedCategory(const std::string &path, char separator)
{
    if (path.empty())
        return this;
    std::string head, rest;
    splitHead(path, separator, head, rest);
    if (head.empty())
        head = " - ";
    for (TreeViewNode *c : children)
        if (!c->data && c->label == head)
            if (TreeViewNode *found = c->FindSegmentedCategory(rest, separator))
                return found;
    return nullptr;
}

// ---- Aggregates -----------------------------------------------------------------

void TreeViewNode::set_scale(double s)
{
    // Lowers scale up the chain and stops at the first node already at or below s. Example: leaf
    // 5, parent 3, s = 4 leaves 4 and 3.
    for (TreeViewNode *n = this; n && s < n->scale; n = n->parent)
        n->scale = s;
}

void TreeViewNode::set_creation_time(double t)
{
    for (TreeViewNode *n = this; n && t < n->creationTime; n = n->parent)
        n->creationTime = t;
}

void TreeViewNode::set_modification_time(double t)
{
    // Raises modification time upward, the opposite of creation time.
    for (TreeViewNode *n = this; n && t > n->modificationTime; n = n->parent)
        n->modificationTime = t;
}

void TreeViewNode::setBounds(const CBounds &b)
{
    // The node's own bounds are replaced, while ancestors only grow and never shrink.
    bounds = b;
    for (TreeViewNode *n = parent; n; n = n->parent) {
        n->bounds.min_x = std::min(n->bounds.min_x, b.min_x);
        n->bounds.max_x = std::max(n->bounds.max_x, b.max_x);
        n->bounds.min_y = std::min(n->bounds.min_y, b.min_y);
        n->bounds.max_y = std::max(n->bounds.max_y, b.max_y);
    }
}

// ---- Check states ----------------------------------------------------------------

Qt::CheckState TreeViewNode::stateFromChildren() const
{
    // Non-checkable children are ignored, and none counted gives Unchecked. Example: two checked
    // and one unchecked gives PartiallyChecked.
    int counted = 0, checked = 0, some = 0;
    for (const TreeViewNode *c : children) {
        if (!c->checkable)
            continue;
        ++counted;
        if (c->checkState == Qt::Checked)
            ++checked;
        if (c->checkState != Qt::Unchecked)
            ++some;
    }
    if (counted > 0 && checked == counted)
        return Qt::Checked;
    if (some == 0)
        return Qt::Unchecked;
    return Qt::PartiallyChecked;
}

void TreeViewNode::changedChecked(Qt::CheckState state)
{
    // Stops recursion at nodes already in this state; the children's calls to childChangedState
    // then end at once, since this node already holds the state.
    if (checkState == int(state))
        return;
    checkState = int(state);
    for (TreeViewNode *c : children)
        c->changedChecked(state);
    if (parent)
        parent->childChangedState(state);
}

void TreeViewNode::childChangedState(Qt::CheckState state)
{
    TreeViewNode *n = this;
    // Climbs while each ancestor's derived state changes, and stops at the first one that keeps
    // its state.
    while (n && int(state) != n->checkState) {
        const Qt::CheckState derived = n->stateFromChildren();
        if (int(derived) == n->checkState)
            return;
        n->checkState = int(derived);
        state = derived;
        n = n->parent;
    }
}

// Bottom-up, so each parent reads its children's final states; leaves keep their own.
void TreeViewNode::setCheckedFromChildren()
{
    for (TreeViewNode *c : children)
        c->setCheckedFromChildren();
    if (!children.empty())
        checkState = int(stateFromChildren());
}

// ---- Selection -------------------------------------------------------------------

void TreeViewNode::notifyAppearance()
{
    if (!model)
        return;
    model->nodeChanged(this, kAppearanceRole);
}

void TreeViewNode::select()
{
    selected = true;
    // Appearance 5 goes with selection: deSelectAll resets and notifies only nodes at 5.
    appearance = 5;
    notifyAppearance();
}

void TreeViewNode::toggleSelection()
{
    selected = !selected;
    appearance = selected ? 5 : 0;
    notifyAppearance();
}

void TreeViewNode::deSelectAll()
{
    selected = false;
    if (appearance == 5) {
        appearance = 0;
        notifyAppearance();
    }
    for (TreeViewNode *c : children)
        c->deSelectAll();
}

// ---- Expansion -------------------------------------------------------------------

void TreeViewNode::expandParents()
{
    for (TreeViewNode *n = parent; n; n = n->parent)
        n->expanded = true;
}

// Expands every ancestor of each selected node in the subtree.
void TreeViewNode::expandParentsOfSelected()
{
    for (TreeViewNode *c : children)
        c->expandParentsOfSelected();
    if (selected)
        expandParents();
}

// Returns a new tree owned by the caller, or null for a collapsed node or a leaf; collapsed and
// leaf children are left out.
TreeOutlineNode *TreeViewNode::getExpandedTree() const
{
    if (children.empty() || !expanded)
        return nullptr;
    auto *outline = new TreeOutlineNode;
    outline->label = label;
    for (const TreeViewNode *c : children)
        if (TreeOutlineNode *o = c->getExpandedTree())
            outline->children.push_back(o);
    return outline;
}

void TreeViewNode::getExpandedTree(TreeOutlineNode &out) const
{
    // Cleared first, so a collapsed node leaves out with no children and its old label.
    out.clearChildren();
    if (children.empty() || !expanded)
        return;
    out.label = label;
    for (const TreeViewNode *c : children)
        if (TreeOutlineNode *o = c->getExpandedTree())
            out.children.push_back(o);
}

// Returns the number of nodes expanded, this one included. Only the first data-less child with a
// matching label is restored, and a node with too many children is expanded without restoring
// below it.
int TreeViewNode::setExpandedTree(TreeOutlineNode *outline)
{
    if (!outline)
        return 0;
    expanded = true;
    if (children.size() > size_t(kMaxRestoredChildren) || outline->children.empty())
        return 1;
    int opened = 1;
    for (TreeOutlineNode *o : outline->children)
        for (TreeViewNode *c : children)
            if (!c->data && c->label == o->label) {
                opened += c->setExpandedTree(o);
                break;
            }
    return opened;
}

// Merges the current state into a saved outline: entries of collapsed children are deleted, newly
// expanded children are added, and expanded matches recurse. Entries whose label no child has are
// kept.
void TreeViewNode::updateExpandedTree(TreeOutlineNode *outline)
{
    if (!outline || children.size() > size_t(kMaxRestoredChildren))
        return;
    for (TreeViewNode *c : children) {
        if (c->data)
            continue;
        auto it = std::find_if(outline->children.begin(), outline->children.end(),
                               [c](const TreeOutlineNode *o) { return o->label == c->label; });
        if (it != outline->children.end()) {
            if (c->expanded) {
                c->updateExpandedTree(*it);
            } else {
                delete *it;
                outline->children.erase(it);
            }
        } else if (c->expanded) {
            if (TreeOutlineNode *o = c->getExpandedTree())
                outline->children.push_back(o);
        }
    }
}
