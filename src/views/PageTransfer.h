#pragma once
// Copying pages and screen layouts, and reading them from files the user
// brings in (".dvpage" pages, ".pstf" page layouts).
//
// A file from outside is hostile until checked: it is read into a page or a
// layout of its own, and only when every value lies in what the program
// itself can make (grid sizes, item counts and rectangles, name lengths,
// page and screen counts, picture paths without ".." or control bytes) is
// it handed on; otherwise the caller gets the reason and nothing of the
// user's layout has changed.
// GUI thread only.
#include "views/DisplayView.h"

#include <list>
#include <memory>
#include <string>

namespace pagetransfer {

// Rows or columns of a page grid (1/8 inch cells: 250 inches).
constexpr int kMaxGridCells = 2000;
constexpr int kMaxItemsPerPage = 500;
constexpr size_t kMaxNameBytes = 1000;
constexpr size_t kMaxPathBytes = 4096;
// Larger files are refused before they are read.
constexpr int64_t kMaxFileBytes = int64_t(16) << 20;

// Why `page` cannot be taken; empty when it can.
std::string checkPage(CDisplayView &page);
// Why the screen layouts of `layout` cannot be taken; empty when they can.
std::string checkLayout(CDisplayViewArrangementSet &layout);

// Reads a ".dvpage" file into `page` (a new page of its screen layout) and
// checks it; false with `problem` set when it does not read or is refused.
bool readPageFile(const std::string &path, CDisplayView &page, std::string &problem);
// Reads a page-layout file into `layout` (empty, 96 dpi) and checks it.
bool readLayoutFile(const std::string &path, CDisplayViewArrangementSet &layout, std::string &problem);
bool writePageFile(CDisplayView &page, const std::string &path, OV_HWND anchor = OV_HWND());
// Writes `set` alone as a page-layout file.
bool writeScreenFile(CDisplayViewPageSet &set, const std::string &path);

// A copy of `page` inserted right after it, named as it with " (copy)";
// null (nothing changed) when it cannot be made or the set is full.
CDisplayView *duplicatePage(CDisplayViewPageSet &set, CDisplayView &page);
// A deep copy of `set` appended to `layout` and marked modified; null when
// it cannot be made or the layout is full.
CDisplayViewPageSet *duplicateScreen(CDisplayViewArrangementSet &layout, CDisplayViewPageSet &set);
// Moves `page` one place towards the front (-1) or the end (+1), keeping the
// current page; false when it is at that end already.
bool movePage(CDisplayViewPageSet &set, CDisplayView &page, int direction);

// Whether `set` is (still) one of `layout`'s screen layouts, and `page` one
// of its pages: actions that finish later look their objects up again.
bool holds(CDisplayViewArrangementSet &layout, const CDisplayViewPageSet *set);
bool holds(const CDisplayViewPageSet &set, const CDisplayView *page);

} // namespace pagetransfer
