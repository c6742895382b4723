/*
 * Checks pages and screen layouts read from outside against fixed limits, reads and writes page
 * and layout files, and copies or reorders pages and screens. Reading runs in a fixed order (file
 * size, parse, then checkPage or checkLayout), and any refusal empties the target and returns the
 * reason. Copies are made by writing the source to a temporary file and reading it back into a new
 * object, which is inserted only when that round trip succeeds. A single screen is written or
 * copied by lending it to a throwaway arrangement set for one write.
 */
#include "views/PageTransfer.h"

#include "views/DisplayViewImage.h"

#include "core/file_utils.h"
#include "core/formatMessage.h"
#include "core/utils.h"

#include <QLoggingCategory>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

Q_LOGGING_CATEGORY(lcTransfer, "ov.views.transfer")

namespace pagetransfer {

namespace {

bool inRange(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }

// A picture path may name any file (one that is missing shows the default
// background), but never climb out of a folder or carry control bytes.
std::string checkPicturePath(const std::string &path)
{
    if (path.size() > kMaxPathBytes)
        return "a picture path is too long";
    // The cast to unsigned char keeps bytes of 0x80 and above, such as UTF-8 sequences, from
    // counting as negative and being refused.
    if (std::any_of(path.begin(), path.end(), [](char c) { return (unsigned char)c < 0x20; }))
        return "a picture path holds control characters";
    size_t start = 0;
    // Walks the path one '/'-separated segment at a time and refuses only a segment that is
    // exactly "..": "a/../b" is refused at its second segment, while "a/..b" passes. The "<=" also
    // visits the empty segment after a trailing slash, so a path that ends in ".." is still
    // caught.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return "a picture path leads out of its folder";
        start = end + 1;
    }
    return {};
}

std::string tooLarge(const std::string &path)
{
    struct stat st;
    // When stat fails (for example, a missing file), nothing is reported here, and the reader that
    // follows reports the failure instead.
    if (::stat(path.c_str(), &st) == 0 && st.st_size > kMaxFileBytes)
        return "the file is too large";
    return {};
}

} // namespace

std::string checkPage(CDisplayView &page)
{
    if (page.name.size() > kMaxNameBytes)
        return "the page name is too long";
    const CDisplayView::CItemArrangement &grid = page.arrangement();
    // A page needs at least one row and one column; item positions and spans further down may be 0
    // to kMaxGridCells.
    if (!inRange(grid.rows, 1, kMaxGridCells) || !inRange(grid.columns, 1, kMaxGridCells))
        return stringprintf("the page grid of %d x %d cells is out of range", grid.columns, grid.rows);
    if (!inRange(grid.margin, 0, 100))
        return "the item margin is out of range";
    if (grid.items.size() > size_t(kMaxItemsPerPage))
        return stringprintf("the page holds more than %d items", kMaxItemsPerPage);
    for (const CDisplayView::CItemSettings *s : grid.items) {
        if (!inRange(s->row, 0, kMaxGridCells) || !inRange(s->column, 0, kMaxGridCells) ||
            !inRange(s->height, 0, kMaxGridCells) || !inRange(s->width, 0, kMaxGridCells))
            return "an item lies outside the page";
        // Only background-image items carry a picture path, so only their settings get the path
        // check.
        if (auto *b = dynamic_cast<const CDVBackgroundImage::CSettings *>(s)) {
            const std::string problem = checkPicturePath(b->path);
            if (!problem.empty())
                return problem;
        }
    }
    return {};
}

std::string checkLayout(CDisplayViewArrangementSet &layout)
{
    auto &sets = layout.pageSets();
    if (sets.empty())
        return "the file holds no screen layout";
    if (sets.size() > size_t(CDisplayViewArrangementSet::kMaxPageSets))
        return stringprintf("the file holds more than %d screen layouts", CDisplayViewArrangementSet::kMaxPageSets);
    for (CDisplayViewPageSet *set : sets) {
        if (set->name.size() > kMaxNameBytes)
            return "a screen layout name is too long";
        // 2000 * 100 / 8 gives 25000, the largest width or height a screen layout may have.
        constexpr int kMaxSize = kMaxGridCells * 100 / 8;
        if (!inRange(set->width, 0, kMaxSize) || !inRange(set->height, 0, kMaxSize))
            return "a screen layout size is out of range";
        if (set->pages().size() > size_t(CDisplayView::kMaxPages))
            return stringprintf("a screen layout holds more than %d pages", CDisplayView::kMaxPages);
        for (CDisplayView *page : set->pages()) {
            const std::string problem = checkPage(*page);
            if (!problem.empty())
                return problem;
        }
    }
    return {};
}

bool readPageFile(const std::string &path, CDisplayView &page, std::string &problem)
{
    // Each step runs only while problem is still empty, so a file over kMaxFileBytes is never
    // parsed and a page that fails to parse is never checked.
    problem = tooLarge(path);
    if (problem.empty() && !page.ReadFile(path, OV_HWND(), CDisplayViewArrangementSet::kPageMagic))
        problem = "the file is not a page file, or it is damaged";
    if (problem.empty())
        problem = checkPage(page);
    if (!problem.empty()) {
        qCDebug(lcTransfer) << "Refused page file" << path.c_str() << problem.c_str();
        // A refused page is emptied, so nothing read from the file stays in the caller's page.
        page.ClearAll();
        return false;
    }
    return true;
}

bool readLayoutFile(const std::string &path, CDisplayViewArrangementSet &layout, std::string &problem)
{
    problem = tooLarge(path);
    if (problem.empty() && !layout.ReadFileWithMagic(path))
        problem = "the file is not a page-layout file, or it is damaged";
    if (problem.empty())
        problem = checkLayout(layout);
    if (!problem.empty()) {
        qCDebug(lcTransfer) << "Refused layout file" << path.c_str() << problem.c_str();
        layout.clear();
        return false;
    }
    return true;
}

bool writePageFile(CDisplayView &page, const std::string &path, OV_HWND anchor)
{
    return page.WriteFile(path, anchor, CDisplayViewArrangementSet::kPageMagic);
}

bool writeScreenFile(CDisplayViewPageSet &set, const std::string &path)
{
    CDisplayViewArrangementSet single;
    // The set is only borrowed. It is taken out again before single ends, so single never keeps it
    // past this one write.
    single.pageSets().push_back(&set);
    const bool ok = single.WriteFileWithMagic(path);
    single.pageSets().clear();
    return ok;
}

CDisplayView *duplicatePage(CDisplayViewPageSet &set, CDisplayView &page)
{
    auto &pages = set.pages();
    const auto at = std::find(pages.begin(), pages.end(), &page);
    // The set counts as full at kMaxPages pages; a page that is not in the set gets null as well.
    if (at == pages.end() || int(pages.size()) >= CDisplayView::kMaxPages)
        return nullptr;
    const std::string temp = getTempFile("pagedup.tmp");
    if (temp.empty())
        return nullptr;
    // The copy gets the set as its parent but joins the set's page list only after the round trip
    // succeeds, so a failure deletes it and leaves the set untouched.
    auto *copy = new CDisplayView(&set);
    const bool ok = page.WriteFile(temp) && copy->ReadFile(temp);
    ::unlink(temp.c_str());
    if (!ok) {
        delete copy;
        return nullptr;
    }
    // The name comes from getPageName rather than name, so a page with an empty name still gets a
    // readable copy name.
    copy->name = page.getPageName() + " (copy)";
    pages.insert(std::next(at), copy);
    page.modified = true;
    return copy;
}

CDisplayViewPageSet *duplicateScreen(CDisplayViewArrangementSet &layout, CDisplayViewPageSet &set)
{
    if (int(layout.pageSets().size()) >= CDisplayViewArrangementSet::kMaxPageSets || !holds(layout, &set))
        return nullptr;
    layout.getCurrentPageSignature();
    const std::string temp = getTempFile("screendup.tmp");
    if (temp.empty())
        return nullptr;
    CDisplayViewArrangementSet copy;
    copy.pageSets().push_back(&set);
    const bool written = copy.WriteFileWithMagic(temp);
    // The borrowed set leaves copy before the read-back, so copy then holds only what the file
    // gives.
    copy.pageSets().clear();
    // Exactly one screen must come back, since exactly one was written.
    const bool ok = written && copy.ReadFileWithMagic(temp) && copy.pageSets().size() == 1;
    ::unlink(temp.c_str());
    if (!ok)
        return nullptr;
    // The pointer is taken before splicePagesets moves the read screen into layout.
    CDisplayViewPageSet *result = copy.pageSets().front();
    layout.splicePagesets(copy.pageSets());
    result->modified = true;
    // Only a named source gives a " (copy)" name; otherwise the copy keeps the name it was read
    // with.
    if (!set.name.empty())
        result->name = set.getScreenName() + " (copy)";
    return result;
}

bool movePage(CDisplayViewPageSet &set, CDisplayView &page, int direction)
{
    auto &pages = set.pages();
    const auto at = std::find(pages.begin(), pages.end(), &page);
    if (at == pages.end())
        return false;
    // The current page is remembered and set again after the reorder, so the page shown stays the
    // same page.
    CDisplayView *current = set.getCurrentPageIfAny();
    if (direction < 0) {
        if (at == pages.begin())
            return false;
        // For pages A, B, C: moving B by -1 splices it before A (B, A, C); moving B by +1 splices
        // it before the element after C, the end (A, C, B).
        pages.splice(std::prev(at), pages, at);
    } else {
        const auto after = std::next(at);
        if (after == pages.end())
            return false;
        pages.splice(std::next(after), pages, at);
    }
    page.modified = true;
    if (current)
        set.setPage(current);
    return true;
}

bool holds(CDisplayViewArrangementSet &layout, const CDisplayViewPageSet *set)
{
    const auto &sets = layout.pageSets();
    // A null set is never held.
    return set && std::find(sets.begin(), sets.end(), set) != sets.end();
}

bool holds(const CDisplayViewPageSet &set, const CDisplayView *page)
{
    const auto &pages = set.pages();
    return page && std::find(pages.begin(), pages.end(), page) != pages.end();
}

} // namespace pagetransfer
