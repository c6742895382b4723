#pragma once
// The two walks that the catalogue's tree (CChartList) and the map shop's
// tree (COnlineMapList) share: selecting the node of a chart, and writing the
// expanded map types back into CSelectMapTypes::map_types_selected. The
// trees differ only in what their data nodes carry, so each walk is handed a
// function that reads it. GUI thread only.
#include <functional>
#include <string>

class TreeViewNode;

namespace typetree {

// Marks selected every node (depth first) whose data `matches`, and expands
// its ancestors; below a matching node nothing more is searched. Null data
// is never offered to `matches`; a null node does nothing.
void selectMatching(TreeViewNode *node, const std::function<bool(const void *data)> &matches);

// For every data node with a map type (`typeOf` gives it, or null): the type
// is added to the selection when `open` holds for the node, else every entry
// equal to it is removed. The children are visited with `open` and the
// node's own expanded flag, so a type ends up selected when the last node of
// it visited lies under expanded nodes only. Every child is visited, so
// that no map type's choice is forgotten.
void saveExpandedTypes(TreeViewNode *node, bool open,
                       const std::function<const std::string *(const void *data)> &typeOf);

} // namespace typetree
