/*
 * Two depth-first walks over a TreeViewNode tree, each handed a function that reads a node's data.
 * One marks matching nodes selected and opens their parents. The other adds each node's map type
 * to CSelectMapTypes::map_types_selected, or removes it, depending on whether the node lies under
 * expanded nodes.
 */
#include "catalogue/TypeTreeSelection.h"

#include "core/treeviewnode.h"
#include "catalogue/SelectMapTypes.h"

namespace typetree {

void selectMatching(TreeViewNode *node, const std::function<bool(const void *data)> &matches)
{
    if (!node)
        return;
    if (node->data && matches(node->data)) {
        node->selected = true;
        node->expandParents();
        return;
    }
    for (TreeViewNode *child : node->children)
        selectMatching(child, matches);
}

void saveExpandedTypes(TreeViewNode *node, bool open,
                       const std::function<const std::string *(const void *data)> &typeOf)
{
    if (!node)
        return;
    if (const std::string *type = node->data ? typeOf(node->data) : nullptr) {
        if (open)
            CSelectMapTypes::map_types_selected.insert(*type);
        else
            CSelectMapTypes::map_types_selected.erase(*type);
    }
    for (TreeViewNode *child : node->children)
        saveExpandedTypes(child, open && node->expanded, typeOf);
}

} // namespace typetree
