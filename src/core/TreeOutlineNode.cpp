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
    CSerializable::Section section(stream);
    if (!section.declare(label))
        return false;
    return CSerializableDeclareStatic(section, children);
}
