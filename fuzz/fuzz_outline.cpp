// Reads arbitrary bytes as an expansion outline (the file of the category
// branches a tree list keeps open, "overlay_cats.entf"): whatever reads, in
// full or in part, nests at most TreeOutlineNode::kMaxDepth levels; an
// outline that reads opens a tree of its categories, is merged back from it
// and written, and what was written reads and writes again to the same
// bytes.
#include "core/TreeOutlineNode.h"
#include "core/treeviewnode.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

const bool g_quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return true;
}();

bool readOutline(TreeOutlineNode &outline, const uint8_t *data, size_t size)
{
    CSerializable::InStream in;
    if (!in.Open(data, size))
        return false;
    return outline.Serialize(in) && in.good() && !in.cutShort();
}

std::vector<uint8_t> write(TreeOutlineNode &outline)
{
    CSerializable::OutStream out;
    out.OpenMemory();
    outline.Serialize(out);
    out.Finish(false);
    return out.bytes();
}

int depthOf(const TreeOutlineNode &top)
{
    int deepest = 0;
    std::vector<std::pair<const TreeOutlineNode *, int>> stack{{&top, 1}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        for (const TreeOutlineNode *c : node->children)
            stack.emplace_back(c, depth + 1);
    }
    return deepest;
}

// A category row for every outline entry, each with one object row.
void grow(TreeViewNode &node, const TreeOutlineNode &outline)
{
    static int object = 0;
    node.addChild("object")->data = &object;
    for (const TreeOutlineNode *c : outline.children)
        grow(*node.addChild(c->label), *c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TreeOutlineNode outline;
    const bool read = readOutline(outline, data, size);
    // Even a file cut short leaves no deeper outline than the cap.
    if (depthOf(outline) > TreeOutlineNode::kMaxDepth)
        std::abort();
    if (!read)
        return 0; // the list then starts from an empty outline

    TreeViewNode root;
    grow(root, outline);
    root.setExpandedTree(&outline);
    root.updateExpandedTree(&outline);
    TreeOutlineNode open;
    root.getExpandedTree(open);
    if (depthOf(open) > TreeOutlineNode::kMaxDepth)
        std::abort();

    const std::vector<uint8_t> once = write(outline);
    TreeOutlineNode again;
    if (!readOutline(again, once.data(), once.size()))
        std::abort();
    if (write(again) != once)
        std::abort();
    return 0;
}
