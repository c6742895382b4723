#pragma once
// The program's own lenient XML reader and its few writing helpers.
//
// The reader turns a whole file into a tree of CXMLnode in one pass over a C
// stream, without validation: every node read from "<" that is neither an end
// tag nor closed by "/" takes the nodes that follow it as children, up to an
// end tag. So a document that starts with "<?xml ...?>" comes back as the
// "?xml" node with the document element among its children, and callers look
// for their document element there. Comments are read up to "-->" and take no
// children, so elements after a comment stay where a reader looks for them.
// Nesting deeper than kMaxDepth fails the whole parse (null from ParseFile).
//
// Sample:  <?xml version="1.0"?><gpx><wpt lat="1.5" lon='-2'/></gpx>
//   "?xml" {version=1.0, ?=}  ->  "gpx"  ->  "wpt" {lat=1.5, lon=-2}
//
// GUI thread only (parse_time keeps a one-entry cache without a lock); a tree
// on its own may be read from any thread.
#include <cstdio>
#include <list>
#include <string>
#include <utility>
#include <vector>

class CXMLnode
{
public:
    using iterator = std::vector<CXMLnode *>::iterator;

    // Deepest nesting the reader accepts; deeper input fails the parse.
    static constexpr int kMaxDepth = 256;
    // Longest tag name, text run or attribute text read in one piece.
    static constexpr size_t kMaxText = 100000;

    // Reads the file and returns its first node; null when the file cannot be
    // opened or nests deeper than kMaxDepth. The caller deletes the tree.
    static CXMLnode *ParseFile(const char *path);
    // The same over bytes in memory (everything before the first "<" is skipped).
    static CXMLnode *ParseBuffer(const char *data, size_t length);

    CXMLnode() { searchPosition = children.end(); }
    // Reads one node, with everything that belongs to it, from the current
    // position of the stream. Input nested deeper than kMaxDepth is cut there.
    explicit CXMLnode(FILE *file);
    ~CXMLnode();
    CXMLnode(const CXMLnode &) = delete;
    CXMLnode &operator=(const CXMLnode &) = delete;

    // The nodes of one parse are carved from a few shared blocks, and a block
    // goes back when its last node is deleted: any node or detached subtree
    // may still be deleted on its own, in any order and on any thread (a node
    // kept after the rest of its tree is gone holds its block until then).
    static void *operator new(size_t size);
    static void operator delete(void *node) noexcept;

    CXMLnode *FindChild(const char *name);
    CXMLnode *FindChild(const char *name, iterator &it);

    void StartFindRecursive();
    CXMLnode *FindNextRecursive(const char *name);

    const char *FindAttribute(const char *name) const;
    double FindAttributeDbl(const char *name, double dflt) const;
    int FindAttributeInt(const char *name, int dflt) const;

    void GetChildContents(std::string &text) const;
    bool FindChildGetContents(const char *name, std::string &text);
    bool FindChildGetContents(const char *name, double &value);
    bool FindChildGetContents(const char *name, float &value);
    bool FindChildGetContents(const char *name, int &value);
    bool FindChildGetContents(const char *name, short &value);

    static double parse_time(const char *text);
    static void format_time(double t, std::string &text);

    // For an element its tag name (namespace prefix removed), for a text node
    // or a CDATA section its text.
    std::string name;
    bool isElement = false;
    // Depth-first search state: whether this node was visited in the current
    // walk, and the child the walk is in.
    bool searchVisited = false;
    iterator searchPosition;
    std::list<std::pair<std::string, std::string>> attributes;
    std::vector<CXMLnode *> children;
};

bool XMLneeds_cdata(const char *text);
// Writes "<tag>text</tag>" and a line feed; text that needs it goes into a
// CDATA section.
void XMLwrite_tag(FILE *file, const char *tag, const char *text);
void XML_encode_ampersand(std::string &text);
void XML_decode_ampersand(std::string &text);
