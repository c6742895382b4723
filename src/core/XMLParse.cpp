#include "core/XMLParse.h"

#include "core/c_locale.h"
#include "core/platform_utils.h"
#include "core/utils.h"

#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string_view>
#include <tuple>
#include <sys/mman.h>
#include <sys/stat.h>
#include <type_traits>

Q_LOGGING_CATEGORY(lcXml, "ov.core")

namespace {

// A byte set for "read up to one of these".
struct StopSet
{
    bool stop[256] = {};
    constexpr explicit StopSet(const char *chars)
    {
        for (; *chars; ++chars)
            stop[static_cast<unsigned char>(*chars)] = true;
    }
    bool has(int c) const { return c >= 0 && stop[c]; }
};

constexpr StopSet kTextStop("<");
constexpr StopSet kNameStop(" \t\n\r[<>");
constexpr StopSet kKeywordStop(" \t\n\r[]");
constexpr StopSet kBracketStop("[]");

bool isWhite(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool sameIgnoringCase(const char *a, const char *b) { return _tcsicmp(a, b) == 0; }

// Whether the end tag "/x" closes the element y: x equals y ignoring case.
bool endTagCloses(const std::string &endTag, const std::string &name)
{
    if (endTag.size() == name.size() + 1 && std::memcmp(endTag.data() + 1, name.data(), name.size()) == 0)
        return true;
    return sameIgnoringCase(endTag.c_str() + 1, name.c_str());
}

// Bytes in memory: the reader used for whole files and buffers.
class MemorySource
{
public:
    MemorySource(const char *data, size_t length) : m_begin(data), m_p(data), m_end(data + length) {}
    int get() { return m_p < m_end ? static_cast<unsigned char>(*m_p++) : EOF; }
    int peek() const { return m_p < m_end ? static_cast<unsigned char>(*m_p) : EOF; }
    void unget() { --m_p; }
    bool atEnd() const { return m_p >= m_end; }
    size_t tell() const { return size_t(m_p - m_begin); }
    void seek(size_t pos) { m_p = m_begin + pos; }

    // Bulk form of the byte loop: bytes up to the first stop byte (left in
    // place) or the end, at most `limit` + 1 of them.
    std::string_view takeUntil(const StopSet &stop, size_t limit)
    {
        const char *start = m_p;
        const char *end = (size_t(m_end - m_p) > limit) ? m_p + limit + 1 : m_end;
        while (m_p < end && !stop.has(static_cast<unsigned char>(*m_p)))
            ++m_p;
        return std::string_view(start, size_t(m_p - start));
    }

    // The same for a single stop byte, found with memchr.
    std::string_view takeUntilByte(char stop, size_t limit)
    {
        const char *start = m_p;
        const char *end = (size_t(m_end - m_p) > limit) ? m_p + limit + 1 : m_end;
        const void *hit = std::memchr(m_p, stop, size_t(end - m_p));
        m_p = hit ? static_cast<const char *>(hit) : end;
        return std::string_view(start, size_t(m_p - start));
    }

    // Bulk form of the attribute text loop: bytes up to the first ">" outside
    // quotes (left in place), scanning at most `limit` bytes. Returns whether
    // the scan stopped on ">" or at the end within the limit.
    bool takeTagRest(size_t limit, std::string_view &text)
    {
        const char *start = m_p;
        const bool capped = size_t(m_end - m_p) >= limit;
        const char *end = capped ? m_p + limit : m_end;
        char quote = 0;
        const char *p = m_p;
        for (; p < end; ++p) {
            const char c = *p;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '>') {
                break;
            } else if (c == '"' || c == '\'') {
                quote = c;
            }
        }
        m_p = p;
        text = std::string_view(start, size_t(p - start));
        return p < end || !capped;
    }

private:
    const char *m_begin;
    const char *m_p;
    const char *m_end;
};

// A C stream, for CXMLnode(FILE*): leaves the stream just after the node.
class StreamSource
{
public:
    explicit StreamSource(FILE *f) : m_f(f) {}
    int get() { return getc_unlocked(m_f); }
    int peek()
    {
        const int c = getc_unlocked(m_f);
        if (c != EOF)
            ungetc(c, m_f);
        return c;
    }
    void unget(int c) { ungetc(c, m_f); }
    bool atEnd() { return peek() == EOF; }
    long tell() { return ftell(m_f); }
    void seek(long pos) { fseek(m_f, pos, SEEK_SET); }

private:
    FILE *m_f;
};

// Splits the text inside a start tag into key = value pairs. Tokens are runs
// between blanks, a lone "=", or the text between matching quotes (kept even
// when empty); the text ends at a NUL. Every token is a piece of `text`, so
// the scan only records views into it. `tokens` is scratch space the caller
// keeps between calls.
void parseAttributes(std::string_view text, std::vector<std::string_view> &tokens,
                     std::list<std::pair<std::string, std::string>> &attributes)
{
    if (const void *nul = std::memchr(text.data(), 0, text.size()))
        text = text.substr(0, size_t(static_cast<const char *>(nul) - text.data()));
    tokens.clear();
    const char *p = text.data();
    const char *const end = p + text.size();
    const char *start = nullptr; // start of the unquoted token being read
    auto flush = [&](const char *at) {
        if (start && at > start)
            tokens.emplace_back(start, size_t(at - start));
        start = nullptr;
    };
    while (p < end) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            flush(p);
        } else if (c == '=') {
            flush(p);
            tokens.emplace_back(p, 1);
        } else if (c == '"' || c == '\'') {
            flush(p);
            const char *body = p + 1;
            const void *close = std::memchr(body, c, size_t(end - body));
            if (!close) {
                if (end > body)
                    tokens.emplace_back(body, size_t(end - body));
                p = end;
                break;
            }
            p = static_cast<const char *>(close);
            tokens.emplace_back(body, size_t(p - body));
        } else if (!start) {
            start = p;
        }
        ++p;
    }
    flush(p);
    for (size_t i = 0; i < tokens.size();) {
        const std::string_view key = tokens[i++];
        std::string_view value;
        if (i < tokens.size() && tokens[i].size() == 1 && tokens[i][0] == '=') {
            ++i;
            if (i < tokens.size())
                value = tokens[i++];
        }
        if (!key.empty())
            attributes.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                    std::forward_as_tuple(value));
    }
}

// Node memory. Every node is preceded by a word naming its block, or null for
// a node allocated on its own. While a parse runs, nodes are carved from
// blocks of growing size; a block's count starts at its capacity plus one
// for the reader, loses one for each node deleted and, when the reader moves
// on, the reader's one and the slots it never handed out. The last release
// frees the block.
struct NodeBlock
{
    std::atomic<size_t> live;
};

constexpr size_t kNodeHeader = sizeof(NodeBlock *);
static_assert(alignof(CXMLnode) <= kNodeHeader && alignof(NodeBlock) <= kNodeHeader);
constexpr size_t kNodeSlot = (kNodeHeader + sizeof(CXMLnode) + kNodeHeader - 1) / kNodeHeader * kNodeHeader;
constexpr size_t kFirstBlockNodes = 16;
// Keeps a block below the size the C library would map on its own.
constexpr size_t kMaxBlockNodes = 1024;

void releaseNodes(NodeBlock *block, size_t count)
{
    if (block->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
        block->~NodeBlock();
        ::operator delete(block);
    }
}

class NodeArena
{
public:
    NodeArena() = default;
    NodeArena(const NodeArena &) = delete;
    NodeArena &operator=(const NodeArena &) = delete;
    ~NodeArena() { retire(); }

    void *allocate()
    {
        if (m_next == m_end)
            grow();
        char *slot = m_next;
        m_next += kNodeSlot;
        *reinterpret_cast<NodeBlock **>(slot) = m_block;
        return slot + kNodeHeader;
    }

private:
    void grow()
    {
        retire();
        m_capacity = m_capacity ? std::min(m_capacity * 2, kMaxBlockNodes) : kFirstBlockNodes;
        char *raw = static_cast<char *>(::operator new(kNodeHeader + m_capacity * kNodeSlot));
        m_block = new (raw) NodeBlock{m_capacity + 1};
        m_next = raw + kNodeHeader;
        m_end = m_next + m_capacity * kNodeSlot;
    }

    void retire()
    {
        if (!m_block)
            return;
        releaseNodes(m_block, size_t(m_end - m_next) / kNodeSlot + 1);
        m_block = nullptr;
        m_next = m_end = nullptr;
    }

    NodeBlock *m_block = nullptr;
    char *m_next = nullptr;
    char *m_end = nullptr;
    size_t m_capacity = 0;
};

// The arena `new CXMLnode` takes from on this thread, while a parse runs.
thread_local NodeArena *t_nodeArena = nullptr;

class ArenaScope
{
public:
    ArenaScope() : m_saved(t_nodeArena) { t_nodeArena = &m_arena; }
    ArenaScope(const ArenaScope &) = delete;
    ArenaScope &operator=(const ArenaScope &) = delete;
    ~ArenaScope() { t_nodeArena = m_saved; }

private:
    NodeArena m_arena;
    NodeArena *m_saved;
};

template <class Source>
class Parser
{
public:
    explicit Parser(Source &s) : m_s(s) {}

    bool tooDeep = false;
    // The node just read at depth 0 was a comment.
    bool topLevelComment = false;

    void skipWhite()
    {
        while (isWhite(m_s.peek()))
            m_s.get();
    }

    // Appends up to a stop byte (left in the stream) or the end; a text that
    // grows past the limit is emptied and reading stops after it.
    void readUntil(const StopSet &stop, std::string &out)
    {
        if constexpr (std::is_same_v<Source, MemorySource>) {
            const size_t limit = CXMLnode::kMaxText - std::min(out.size(), CXMLnode::kMaxText);
            out.append(&stop == &kTextStop ? m_s.takeUntilByte('<', limit) : m_s.takeUntil(stop, limit));
            if (out.size() > CXMLnode::kMaxText)
                out.clear();
            return;
        }
        for (;;) {
            const int c = m_s.get();
            if (c == EOF)
                return;
            if (stop.has(c)) {
                putBack(c);
                return;
            }
            out.push_back(char(c));
            if (out.size() > CXMLnode::kMaxText) {
                out.clear();
                return;
            }
        }
    }

    // A tag name up to a stop byte, empty when over the limit; the view holds
    // until the next name is read.
    std::string_view readName()
    {
        if constexpr (std::is_same_v<Source, MemorySource>) {
            const std::string_view name = m_s.takeUntil(kNameStop, CXMLnode::kMaxText);
            return name.size() > CXMLnode::kMaxText ? std::string_view() : name;
        } else {
            m_name.clear();
            readUntil(kNameStop, m_name);
            return m_name;
        }
    }

    // The attribute text of a tag, after a "/" that ended its name when
    // `slash`; false when it was dropped for its length. The view holds until
    // the next tag is read.
    bool readAttributeText(bool slash, std::string_view &text)
    {
        if constexpr (std::is_same_v<Source, MemorySource>) {
            if (!slash) {
                const bool complete = m_s.takeTagRest(CXMLnode::kMaxText + 1, text);
                if (complete && text.size() <= CXMLnode::kMaxText)
                    return true;
                text = {};
                return false;
            }
        }
        m_attributeText.clear();
        if (slash)
            m_attributeText.push_back('/');
        const bool kept = readAttributeText(m_attributeText);
        text = m_attributeText;
        return kept;
    }

    // Up to the next ">" outside quotes (left in the stream).
    bool readAttributeText(std::string &out)
    {
        if constexpr (std::is_same_v<Source, MemorySource>) {
            std::string_view text;
            const bool complete = m_s.takeTagRest(CXMLnode::kMaxText + 1 - std::min(out.size(), CXMLnode::kMaxText), text);
            out.append(text);
            if (!complete || out.size() > CXMLnode::kMaxText) {
                out.clear();
                return false;
            }
            return true;
        }
        char quote = 0;
        for (;;) {
            const int c = m_s.get();
            if (c == EOF)
                return true;
            if (!quote && c == '>') {
                putBack(c);
                return true;
            }
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = char(c);
            }
            out.push_back(char(c));
            if (out.size() > CXMLnode::kMaxText) {
                out.clear();
                return false;
            }
        }
    }

    // The CDATA text up to "]]>"; the stream is left on the ">".
    void readCdata(std::string &out)
    {
        for (;;) {
            const int c = m_s.get();
            if (c == EOF)
                return;
            if (c == '>' && out.size() >= 2 && out[out.size() - 1] == ']' && out[out.size() - 2] == ']') {
                out.resize(out.size() - 2);
                putBack(c);
                return;
            }
            out.push_back(char(c));
        }
    }

    // A comment's body after "<!--": read up to and including "-->".
    void skipComment(std::string_view afterDashes)
    {
        char tail[3] = {0, 0, 0};
        auto push = [&tail](char c) {
            tail[0] = tail[1];
            tail[1] = tail[2];
            tail[2] = c;
            return tail[0] == '-' && tail[1] == '-' && tail[2] == '>';
        };
        for (const char c : afterDashes)
            push(c);
        for (;;) {
            const int c = m_s.get();
            if (c == EOF || push(char(c)))
                return;
        }
    }

    void readNode(CXMLnode &node, int depth)
    {
        if (depth > CXMLnode::kMaxDepth) {
            if (!tooDeep)
                qCDebug(lcXml) << "XML nested deeper than" << CXMLnode::kMaxDepth << "levels: dropped";
            tooDeep = true;
            return;
        }
        skipWhite();
        if (m_s.peek() != '<') {
            node.isElement = false;
            readUntil(kTextStop, node.name);
            node.searchPosition = node.children.end();
            return;
        }
        m_s.get();
        node.isElement = true;
        skipWhite();
        std::string_view name = readName();

        if (name.size() >= 3 && name[0] == '!' && name[1] == '-' && name[2] == '-') {
            skipComment(name.substr(3));
            node.name = "!--";
            topLevelComment = depth == 0;
            node.searchPosition = node.children.end();
            return;
        }
        bool cdata = false;
        if (name.size() == 1 && name[0] == '!') {
            skipWhite();
            if (m_s.peek() == '[') {
                m_s.get();
                skipWhite();
                std::string keyword;
                readUntil(kKeywordStop, keyword);
                if (sameIgnoringCase(keyword.c_str(), "CDATA")) {
                    std::string skipped;
                    readUntil(kBracketStop, skipped);
                    if (m_s.peek() == '[') {
                        m_s.get();
                        skipWhite();
                        readCdata(node.name);
                        node.isElement = false;
                        cdata = true;
                    }
                }
            }
        }
        if (cdata ? node.name.empty() : name.empty()) {
            m_s.get();
            node.searchPosition = node.children.end();
            return;
        }

        bool closed = false;
        if (!cdata) {
            const bool slash = name.back() == '/';
            if (slash)
                name.remove_suffix(1);
            const size_t colon = name.rfind(':');
            if (colon != std::string_view::npos && colon + 1 < name.size()) {
                if (name[0] == '/') {
                    node.name.assign(1, '/');
                    node.name.append(name.substr(colon + 1));
                } else {
                    node.name.assign(name.substr(colon + 1));
                }
            } else {
                node.name.assign(name);
            }
            std::string_view attributeText;
            if (readAttributeText(slash, attributeText)) {
                if (!attributeText.empty() && attributeText.back() == '/') {
                    attributeText.remove_suffix(1);
                    closed = true;
                }
                parseAttributes(attributeText, m_tokens, node.attributes);
            }
        }

        if (m_s.peek() == '>') {
            m_s.get();
            const bool endTag = node.isElement && !node.name.empty() && node.name[0] == '/';
            if (!endTag && !closed)
                readChildren(node, depth);
        }
        node.searchPosition = node.children.end();
    }

    void readChildren(CXMLnode &node, int depth)
    {
        const size_t base = m_pending.size();
        try {
            collectChildren(node, depth);
        } catch (...) {
            for (size_t i = base; i < m_pending.size(); ++i)
                delete m_pending[i];
            m_pending.resize(base);
            throw;
        }
        node.children.assign(m_pending.begin() + std::ptrdiff_t(base), m_pending.end());
        m_pending.resize(base);
    }

private:
    void collectChildren(const CXMLnode &node, int depth)
    {
        for (;;) {
            const auto pos = m_s.tell();
            std::unique_ptr<CXMLnode> child = takeSpare();
            readNode(*child, depth + 1);
            if (tooDeep)
                return;
            if (child->name.empty()) {
                m_spare = std::move(child);
                if (m_s.atEnd())
                    return;
                continue;
            }
            if (child->isElement && child->name[0] == '/') {
                if (!endTagCloses(child->name, node.name))
                    m_s.seek(pos);
                m_spare = std::move(child);
                return;
            }
            m_pending.push_back(child.get());
            child.release();
            if (m_s.atEnd())
                return;
        }
    }

    // A fresh node, or the one last read and dropped, put back as new.
    std::unique_ptr<CXMLnode> takeSpare()
    {
        if (!m_spare)
            return std::make_unique<CXMLnode>();
        std::unique_ptr<CXMLnode> node = std::move(m_spare);
        node->name.clear();
        node->isElement = false;
        node->searchVisited = false;
        node->attributes.clear();
        for (CXMLnode *c : node->children)
            delete c;
        node->children.clear();
        node->searchPosition = node->children.end();
        return node;
    }

    void putBack(int c)
    {
        if constexpr (std::is_same_v<Source, MemorySource>)
            m_s.unget();
        else
            m_s.unget(c);
    }

    Source &m_s;
    // Scratch buffers kept across nodes.
    std::string m_name;
    std::string m_attributeText;
    std::vector<std::string_view> m_tokens;
    // Children of the nodes being read, innermost last; each node takes its
    // own in one piece when its end tag is reached.
    std::vector<CXMLnode *> m_pending;
    // A node read but not kept (end tag, empty text), reused for the next one.
    std::unique_ptr<CXMLnode> m_spare;
};

// Leading comments hold nothing a reader looks for: the document starts at
// the first node that is not one.
template <class Source>
CXMLnode *parseDocument(Source &source)
{
    ArenaScope arena;
    Parser<Source> parser(source);
    for (;;) {
        while (!source.atEnd() && source.peek() != '<')
            source.get();
        auto node = std::make_unique<CXMLnode>();
        parser.topLevelComment = false;
        parser.readNode(*node, 0);
        if (parser.tooDeep)
            return nullptr;
        if (parser.topLevelComment && !source.atEnd())
            continue;
        return node.release();
    }
}

// One-entry cache of the last date parse_time converted.
bool saved_date = false;
uint32_t saved_datekey = 0;
double saved_dateval = 0;

} // namespace

CXMLnode *CXMLnode::ParseFile(const char *path)
{
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return nullptr;
    // A regular file is read through a private mapping; anything else is
    // read into memory first.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void *map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fileno(f), 0);
        if (map != MAP_FAILED) {
            std::fclose(f);
            CXMLnode *root = ParseBuffer(static_cast<const char *>(map), size_t(st.st_size));
            munmap(map, size_t(st.st_size));
            return root;
        }
    }
    std::string bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    // A document cut short by a read error is not the document.
    const bool readError = std::ferror(f);
    std::fclose(f);
    return readError ? nullptr : ParseBuffer(bytes.data(), bytes.size());
}

CXMLnode *CXMLnode::ParseBuffer(const char *data, size_t length)
{
    MemorySource source(data, data ? length : 0);
    return parseDocument(source);
}

CXMLnode::CXMLnode(FILE *file)
{
    ArenaScope arena;
    StreamSource source(file);
    Parser<StreamSource> parser(source);
    parser.readNode(*this, 0);
}

CXMLnode::~CXMLnode()
{
    for (CXMLnode *child : children)
        delete child;
}

void *CXMLnode::operator new(size_t size)
{
    if (t_nodeArena && size == sizeof(CXMLnode))
        return t_nodeArena->allocate();
    char *raw = static_cast<char *>(::operator new(kNodeHeader + size));
    *reinterpret_cast<NodeBlock **>(raw) = nullptr;
    return raw + kNodeHeader;
}

void CXMLnode::operator delete(void *node) noexcept
{
    if (!node)
        return;
    char *raw = static_cast<char *>(node) - kNodeHeader;
    if (NodeBlock *block = *reinterpret_cast<NodeBlock **>(raw))
        releaseNodes(block, 1);
    else
        ::operator delete(raw);
}

CXMLnode *CXMLnode::FindChild(const char *name)
{
    iterator it = children.begin();
    return FindChild(name, it);
}

CXMLnode *CXMLnode::FindChild(const char *name, iterator &it)
{
    while (it != children.end()) {
        CXMLnode *child = *it++;
        if (child->isElement && sameIgnoringCase(child->name.c_str(), name))
            return child;
    }
    return nullptr;
}

void CXMLnode::StartFindRecursive()
{
    searchVisited = false;
    searchPosition = children.end();
    for (CXMLnode *child : children)
        child->StartFindRecursive();
}

// A child stays current while it yields matches and is left only when it has
// none left, so a match that is the last node of a subtree is returned once.
CXMLnode *CXMLnode::FindNextRecursive(const char *name)
{
    if (!searchVisited) {
        searchVisited = true;
        searchPosition = children.begin();
        if (isElement && sameIgnoringCase(this->name.c_str(), name))
            return this;
    }
    while (searchPosition != children.end()) {
        if (CXMLnode *match = (*searchPosition)->FindNextRecursive(name))
            return match;
        ++searchPosition;
    }
    searchVisited = false;
    return nullptr;
}

const char *CXMLnode::FindAttribute(const char *name) const
{
    for (const auto &[key, value] : attributes)
        if (sameIgnoringCase(key.c_str(), name))
            return value.c_str();
    return nullptr;
}

double CXMLnode::FindAttributeDbl(const char *name, double dflt) const
{
    const char *value = FindAttribute(name);
    return value ? c_strtod(value) : dflt;
}

int CXMLnode::FindAttributeInt(const char *name, int dflt) const
{
    const char *value = FindAttribute(name);
    return value ? int(std::strtol(value, nullptr, 10)) : dflt;
}

void CXMLnode::GetChildContents(std::string &text) const
{
    if (!isElement)
        text += name;
    for (const CXMLnode *child : children)
        child->GetChildContents(text);
}

bool CXMLnode::FindChildGetContents(const char *name, std::string &text)
{
    CXMLnode *child = FindChild(name);
    if (!child)
        return false;
    child->GetChildContents(text);
    return true;
}

bool CXMLnode::FindChildGetContents(const char *name, double &value)
{
    std::string text;
    if (!FindChildGetContents(name, text))
        return false;
    value = c_strtod(text.c_str());
    return true;
}

bool CXMLnode::FindChildGetContents(const char *name, float &value)
{
    std::string text;
    if (!FindChildGetContents(name, text))
        return false;
    value = float(c_strtod(text.c_str()));
    return true;
}

bool CXMLnode::FindChildGetContents(const char *name, int &value)
{
    std::string text;
    if (!FindChildGetContents(name, text))
        return false;
    value = int(std::strtol(text.c_str(), nullptr, 10));
    return true;
}

bool CXMLnode::FindChildGetContents(const char *name, short &value)
{
    std::string text;
    if (!FindChildGetContents(name, text))
        return false;
    value = short(std::strtol(text.c_str(), nullptr, 10));
    return true;
}

double CXMLnode::parse_time(const char *text)
{
    int year, month, day, hours, minutes, seconds;
    if (!text || std::sscanf(text, "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hours, &minutes, &seconds) != 6)
        return 0;
    const uint32_t key = (uint32_t(year) << 16) + uint32_t(month) * 256u + uint32_t(day);
    if (!saved_date || key != saved_datekey) {
        saved_date = true;
        saved_datekey = key;
        saved_dateval = getStartOfDayUTC(year, month, day);
    }
    return double(hours) * 3600 + double(minutes) * 60 + double(seconds) + saved_dateval;
}

void CXMLnode::format_time(double t, std::string &text)
{
    // Out of the range a calendar date can take: the epoch stands in.
    const time_t seconds = (t > -1e13 && t < 1e13) ? time_t(t) : 0;
    struct tm tmv = {};
    if (!gmtime_r(&seconds, &tmv)) {
        const time_t zero = 0;
        gmtime_r(&zero, &tmv);
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", tmv.tm_year + 1900, tmv.tm_mon + 1,
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    text = buffer;
}

bool XMLneeds_cdata(const char *text)
{
    return text && std::strpbrk(text, "<>&\n") != nullptr;
}

void XMLwrite_tag(FILE *file, const char *tag, const char *text)
{
    if (!file || !tag)
        return;
    if (!text)
        text = "";
    if (!XMLneeds_cdata(text)) {
        std::fprintf(file, "<%s>%s</%s>\n", tag, text, tag);
        return;
    }
    // "]]>" cannot stand inside a CDATA section: it is split over two.
    std::string body(text);
    for (size_t pos = 0; (pos = body.find("]]>", pos)) != std::string::npos; pos += 15)
        body.replace(pos, 3, "]]]]><![CDATA[>");
    std::fprintf(file, "<%s><![CDATA[%s]]></%s>\n", tag, body.c_str(), tag);
}

void XML_encode_ampersand(std::string &text)
{
    for (size_t pos = 0; (pos = text.find('&', pos)) != std::string::npos; pos += 5)
        text.insert(pos + 1, "amp;");
}

void XML_decode_ampersand(std::string &text)
{
    for (size_t pos; (pos = text.find("&amp;")) != std::string::npos;)
        text.erase(pos + 1, 4);
}
