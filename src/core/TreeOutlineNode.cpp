#include "core/TreeOutlineNode.h"

TreeOutlineNode::~TreeOutlineNode() { clearChildren(); }

void TreeOutlineNode::clearChildren()
{
    for (TreeOutlineNode *c : children)
        delete c;
    children.clear();
}

bool TreeOutlineNode::Serialize(IOStream &stream)
{
    const Result result = serializeAt(stream, 1);
    if (result != Result::Read && stream.isReading()) {
        label.clear();
        clearChildren();
    }
    return result == Result::Read;
}

// The children as CSerializableDeclareStatic lists them (an int32 count, then
// each child's section; a child that does not read is dropped), one level
// deeper each. A level past kMaxDepth ends the whole read.
TreeOutlineNode::Result TreeOutlineNode::serializeAt(IOStream &stream, int depth)
{
    CSerializable::Section section(stream);
    if (!section.declare(label))
        return Result::Failed;
    if (stream.isWriting()) {
        int32_t n = int32_t(children.size());
        if (!section.declare_fblock(&n, 4))
            return Result::Failed;
        for (TreeOutlineNode *child : children)
            if (child->serializeAt(stream, depth + 1) != Result::Read)
                return Result::Failed;
        return Result::Read;
    }
    clearChildren();
    if (stream.position() >= section.end())
        return Result::Read;
    int32_t n = 0;
    if (!stream.read(&n, 4) || n < 0 || n > 10000000)
        return Result::Failed;
    // Every child is a section of at least 5 bytes: a count the bytes left
    // cannot hold is damage, not millions of empty outlines.
    if (n > (section.end() - stream.position()) / 5)
        return Result::Failed;
    if (n > 0 && depth >= kMaxDepth)
        return Result::TooDeep;
    for (int32_t i = 0; i < n; ++i) {
        auto *child = new TreeOutlineNode;
        const Result result = child->serializeAt(stream, depth + 1);
        if (result == Result::Read) {
            children.push_back(child);
            continue;
        }
        delete child;
        if (result == Result::TooDeep)
            return Result::TooDeep;
        if (!stream.good())
            return Result::Failed;
    }
    return Result::Read;
}
