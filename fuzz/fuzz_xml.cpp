// The XML reader over arbitrary bytes: parsed from memory and, for input that
// starts with an element, from a C stream as well; both must give the same
// tree. Every search and getter then walks the result.
#include "core/XMLParse.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

bool sameTree(const CXMLnode &a, const CXMLnode &b)
{
    if (a.name != b.name || a.isElement != b.isElement || a.attributes != b.attributes
        || a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!sameTree(*a.children[i], *b.children[i]))
            return false;
    return true;
}

void walk(CXMLnode &node)
{
    std::string text;
    node.GetChildContents(text);
    double d = 0;
    int i = 0;
    node.FindChildGetContents("ele", d);
    node.FindChildGetContents("time", i);
    node.FindAttributeDbl("lat", 0);
    node.FindAttributeInt("lon", 0);
    for (CXMLnode *child : node.children)
        if (child->isElement)
            CXMLnode::parse_time(child->name.c_str());
    node.StartFindRecursive();
    size_t guard = 0;
    while (node.FindNextRecursive("trkpt") && ++guard < 1000000) {
    }
    if (guard >= 1000000)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::unique_ptr<CXMLnode> tree(CXMLnode::ParseBuffer(reinterpret_cast<const char *>(data), size));
    if (!tree)
        return 0;
    walk(*tree);

    if (size > 0 && data[0] == '<') {
        FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
        if (f) {
            CXMLnode fromStream(f);
            std::fclose(f);
            // A leading comment is skipped by the document reader only.
            const bool leadingComment = fromStream.isElement && fromStream.name == "!--"
                                        && fromStream.attributes.empty() && fromStream.children.empty();
            if (!leadingComment && !sameTree(*tree, fromStream))
                std::abort();
        }
    }
    return 0;
}
