#pragma once
// TreeOutlineNode: which category branches of a tree list are open, kept
// across a rebuild of the tree and, by the dialogs that remember expansions
// across runs, as a serialised file (the root outline is the whole object).
// One outline node stands for an expanded node with children; its children
// are the outlines of its expanded children. An outline nests at most
// kMaxDepth levels (the top node is the first): a deeper one, which no tree
// of the program makes, fails the read and leaves the outline empty, so that
// a hostile file can neither exhaust the stack nor half-open a tree.
// GUI thread only.
#include "core/Serializable.h"

#include <list>
#include <string>

class TreeOutlineNode : public CSerializable
{
public:
    TreeOutlineNode() = default;
    ~TreeOutlineNode() override;
    TreeOutlineNode(const TreeOutlineNode &) = delete;
    TreeOutlineNode &operator=(const TreeOutlineNode &) = delete;

    static constexpr int kMaxDepth = 64;

    bool Serialize(IOStream &stream) override;
    void clearChildren();

    std::string label;
    std::list<TreeOutlineNode *> children; // owned

private:
    enum class Result { Read, Failed, TooDeep };
    // `depth` is this node's level, 1 for the top node.
    Result serializeAt(IOStream &stream, int depth);
};

// Reads or writes a list of owned records inside an open section: an int32
// count, then each record whole. Reading empties the list first; a section
// with no bytes left gives an empty list; a count above 10,000,000 fails; a
// record that does not read is dropped and the following ones still read.
template <class T> bool CSerializableDeclareStatic(CSerializable::Section &section, std::list<T *> &list)
{
    CSerializable::IOStream &stream = section.stream();
    if (stream.isWriting()) {
        int32_t n = int32_t(list.size());
        if (!section.declare_fblock(&n, 4))
            return false;
        for (T *item : list)
            if (!item->Serialize(stream))
                return false;
        return true;
    }
    for (T *item : list)
        delete item;
    list.clear();
    if (stream.position() >= section.end())
        return true;
    int32_t n = 0;
    if (!stream.read(&n, 4) || n < 0 || n > 10000000)
        return false;
    for (int32_t i = 0; i < n; ++i) {
        auto *item = new T;
        if (item->Serialize(stream))
            list.push_back(item);
        else
            delete item;
        if (!stream.good())
            return false;
    }
    return true;
}
