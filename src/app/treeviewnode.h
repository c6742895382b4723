#pragma once
// TreeViewNode: a node of every tree list and menu. A node owns its
// children and deletes them with itself.
// GUI thread only.
#include <string>
#include <vector>

class TreeViewNode
{
public:
    TreeViewNode() = default;
    explicit TreeViewNode(std::string label) : label(std::move(label)) {}
    virtual ~TreeViewNode();
    TreeViewNode(const TreeViewNode &) = delete;
    TreeViewNode &operator=(const TreeViewNode &) = delete;

    // Appends `child` (taking ownership) and returns it.
    TreeViewNode *AddChild(TreeViewNode *child);
    // The first child whose label equals `label` byte for byte, or null.
    TreeViewNode *FindChild(const std::string &label) const;
    // Inserts a ready-made item whose label holds separator-joined category
    // names: category nodes are reused or created for all but the last
    // segment (labels trimmed) and the item keeps the last segment as its
    // label. Takes ownership of `item` and returns it.
    TreeViewNode *InsertSegmented(TreeViewNode *item, char separator);
    // Deletes every child, each with its own children.
    void clear();

    std::string label;
    std::string icon;      // a resource path, empty when none
    void *data = nullptr;  // the owner's object, null on category nodes
    int appearance = 0;    // 5 shows the entry as the current choice
    bool expanded = false;
    bool selected = false;
    TreeViewNode *parent = nullptr;
    std::vector<TreeViewNode *> children;
};
