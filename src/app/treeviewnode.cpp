/*
 * Tree nodes that own their children through raw pointers. InsertSegmented builds category paths
 * with FindChild and AddChild, and clear, also run by the destructor, deletes the whole subtree.
 */
#include "app/treeviewnode.h"

namespace {
// Strips spaces and tabs at both ends; a label that is all blank gives an empty string.
std::string trimmed(const std::string &s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}
} // namespace

TreeViewNode::~TreeViewNode() { clear(); }

TreeViewNode *TreeViewNode::AddChild(TreeViewNode *child)
{
    child->parent = this;
    children.push_back(child);
    return child;
}

TreeViewNode *TreeViewNode::FindChild(const std::string &wanted) const
{
    for (TreeViewNode *c : children)
        if (c->label == wanted)
            return c;
    return nullptr;
}

TreeViewNode *TreeViewNode::InsertSegmented(TreeViewNode *item, char separator)
{
    TreeViewNode *at = this;
    std::string rest = item->label;
    // With '/', "Charts / Europe / Baltic" finds or makes "Charts", then "Europe" under it, and
    // adds the item labelled "Baltic". An empty segment, as in "a//b", gives a category with an
    // empty label.
    for (size_t cut; (cut = rest.find(separator)) != std::string::npos;) {
        const std::string category = trimmed(rest.substr(0, cut));
        rest.erase(0, cut + 1);
        TreeViewNode *next = at->FindChild(category);
        if (!next)
            next = at->AddChild(new TreeViewNode(category));
        at = next;
    }
    item->label = trimmed(rest);
    return at->AddChild(item);
}

void TreeViewNode::clear()
{
    for (TreeViewNode *c : children)
        delete c;
    children.clear();
}
