/*
 * Keeps the page layout: an arrangement set holds page sets, one for each screen size, and each
 * page set holds its pages with a current one. Serialize writes the arrangement set's header, then
 * each page set followed by its pages. Reading takes the counts from that header and from each
 * page set's section. The file functions load the layout, fall back to the backup or the bundled
 * default when it cannot be read, and save it when something is marked as modified. The signature
 * of the current page is kept in a separate file so that the matching page can be chosen again on
 * the next load.
 */
#include "views/DisplayView.h"

#include "core/MessageBox.h"
#include "core/SaveNotice.h"
#include "core/Units.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "core/formatMessage.h"
#include "core/utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>
#include <QLoggingCategory>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Q_LOGGING_CATEGORY(lcLayout, "ov.views.layout")

namespace {
// Each constant marks the start of its section; a section whose first four bytes differ is not
// read.
constexpr int32_t kArrangementMagic = int32_t(0x8D85923F);
constexpr int32_t kPageSetMagic = 0x1D85823C;

// A square size counts as landscape.
bool landscape(int width, int height) { return width >= height; }

bool fileExists(const std::string &path)
{
    struct stat st;
    // Only regular files count, so a folder with the layout's name does not pass.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

// ---- Page sets -------------------------------------------------------------------

CDisplayViewPageSet::~CDisplayViewPageSet() { clear(); }

bool CDisplayViewPageSet::Serialize(IOStream &stream)
{
    Section section(stream);
    int32_t magic = kPageSetMagic;
    int32_t count = int32_t(m_pages.size());
    // On reading, the values are zeroed, so the magic check below depends only on what the stream
    // supplies.
    if (stream.isReading())
        magic = count = 0;
    if (!section.declare_fblock(&magic, 4) || !section.declare_fblock(&count, 4) ||
        !section.declare_fblock(&width, 4) || !section.declare_fblock(&height, 4) || !section.declare(name))
        return false;
    if (stream.isReading()) {
        if (magic != kPageSetMagic)
            return false;
        // A page set read from a file starts empty. Its pages are read after this section, and
        // pagesInFile tells the caller how many.
        clear();
        pagesInFile = count;
    }
    return true;
}

void CDisplayViewPageSet::appendPage(CDisplayView *page)
{
    page->setPageSet(this);
    m_pages.push_back(page);
}

// A page set never hands out an end iterator. When there is no current page, the first page
// becomes current, and an empty set first gets one new page fitted to the screen.
void CDisplayViewPageSet::checkCurrentPage()
{
    if (m_current != m_pages.end())
        return;
    if (m_pages.empty()) {
        auto *page = new CDisplayView(this);
        page->AdjustCellsForScreen();
        m_pages.push_back(page);
    }
    m_current = m_pages.begin();
}

CDisplayView *CDisplayViewPageSet::getCurrentPage()
{
    checkCurrentPage();
    return *m_current;
}

void CDisplayViewPageSet::setPage(CDisplayView *page)
{
    // A page that is not in the set, or a null page, makes the first page current.
    m_current = std::find(m_pages.begin(), m_pages.end(), page);
    if (!page || m_current == m_pages.end())
        m_current = m_pages.begin();
}

CDisplayView *CDisplayViewPageSet::nextPage()
{
    checkCurrentPage();
    // Paging past the last page wraps to the first.
    if (++m_current == m_pages.end())
        m_current = m_pages.begin();
    return *m_current;
}

CDisplayView *CDisplayViewPageSet::previousPage()
{
    checkCurrentPage();
    // Paging back from the first page wraps to the last.
    if (m_current == m_pages.begin())
        m_current = m_pages.end();
    return *--m_current;
}

bool CDisplayViewPageSet::AddNewPage()
{
    // At kMaxPages, no page is added and the call returns false.
    if (int(m_pages.size()) >= CDisplayView::kMaxPages)
        return false;
    auto *page = new CDisplayView(this);
    page->AdjustCellsForScreen();
    // The new page goes right after the current one, or at the end when there is none, and becomes
    // the current page.
    auto where = m_current == m_pages.end() ? m_pages.end() : std::next(m_current);
    m_current = m_pages.insert(where, page);
    return true;
}

void CDisplayViewPageSet::RemovePageAt(const PageList::iterator &where)
{
    // The copy is needed because m_current may be reassigned below while `where` still refers to
    // it.
    const PageList::iterator position = where; // `where` may be m_current itself
    if (position == m_pages.end())
        return;
    if (position == m_current)
        m_current = position == m_pages.begin() ? std::next(position) : std::prev(position);
    CDisplayView *page = *position;
    m_pages.erase(position);
    delete page;
}

void CDisplayViewPageSet::RemoveCurrentPage()
{
    // The last page of a set is never removed.
    if (m_pages.size() < 2 || m_current == m_pages.end())
        return;
    RemovePageAt(m_current);
}

void CDisplayViewPageSet::AdjustPagesForScreen()
{
    for (CDisplayView *page : m_pages)
        page->AdjustCellsForScreen();
}

void CDisplayViewPageSet::clear()
{
    PageList pages;
    // The list is emptied and m_current reset before any page is deleted, so no page is reachable
    // through the set while pages are being destroyed.
    pages.swap(m_pages);
    m_current = m_pages.end();
    for (CDisplayView *page : pages)
        delete page;
}

std::pair<CDisplayView *, double> CDisplayViewPageSet::bestPageForSignature(const int *signature)
{
    CDisplayView *best = nullptr;
    // Only a score above 0 picks a page, and of equal scores the earlier page wins. With none
    // above 0, the result is null, and setPage then takes the first page.
    double bestScore = 0;
    for (CDisplayView *page : m_pages) {
        const double score = page->compareSignature(signature);
        if (score > bestScore) {
            best = page;
            bestScore = score;
        }
    }
    return {best, bestScore};
}

void CDisplayViewPageSet::setBestPageForSignature(const int *signature)
{
    setPage(bestPageForSignature(signature).first);
}

CDisplayView *CDisplayViewPageSet::FindPageMatching(const CDisplayView *page)
{
    // The first page whose arrangement matches is returned, or null when none matches.
    for (CDisplayView *p : m_pages)
        if (p->arrangement().Matches(&page->arrangement()))
            return p;
    return nullptr;
}

void CDisplayViewPageSet::ReIndexItems()
{
    for (const auto *t = CDisplayView::CItemSettingsType::head(); t; t = t->next)
        if (t->indexed)
            ReIndexItemsOfType(t->typeId);
}

void CDisplayViewPageSet::ReIndexItemsOfType(int type)
{
    // One counter, started at zero, is handed to every page in order for this type.
    int counter = 0;
    for (CDisplayView *page : m_pages)
        page->arrangement().ReIndexItemsOfType(type, counter);
}

int CDisplayViewPageSet::SizeDifference(int w, int h) const
{
    // The sum is taken in 64 bits and clamped to INT_MAX. For example, a 1000 by 600 set against a
    // 600 by 1000 window gives 400 + 400 = 800, doubled to 1600 because the orientation differs.
    const int64_t d = std::llabs(int64_t(width) - w) + std::llabs(int64_t(height) - h);
    const int64_t score = landscape(width, height) != landscape(w, h) ? 2 * d : d;
    return int(std::min<int64_t>(score, INT_MAX));
}

std::string CDisplayViewPageSet::getScreenName() const
{
    if (!name.empty())
        return name;
    const bool metric = CUnits::Default && CUnits::Default->units == CUnits::metric;
    // Sizes are in hundredths of an inch. For example, a width of 500 shows as 5.0" or, with
    // metric units, as 12.7cm.
    const double f = metric ? 0.0254 : 0.01;
    const char *unit = metric ? "cm" : "\"";
    return stringprintf("%.1f%s w x %.1f%s h", width * f, unit, height * f, unit);
}

// ---- The arrangement set -------------------------------------------------------------

CDisplayViewArrangementSet::~CDisplayViewArrangementSet() { clear(); }

bool CDisplayViewArrangementSet::Serialize(IOStream &stream)
{
    // Items are renumbered before writing so the saved indices agree with the pages as they stand.
    if (stream.isWriting() && m_current)
        m_current->ReIndexItems();
    int32_t magic = kArrangementMagic;
    int32_t count = int32_t(m_sets.size());
    {
        // The header section is closed at the end of this block, before any page set is written or
        // read.
        Section section(stream);
        if (stream.isReading())
            magic = count = 0;
        if (!section.declare_fblock(&magic, 4) || !section.declare_fblock(&count, 4))
            return false;
    }
    if (stream.isWriting()) {
        for (CDisplayViewPageSet *set : m_sets) {
            if (!set->Serialize(stream))
                return false;
            for (CDisplayView *page : set->pages())
                if (!page->Serialize(stream))
                    return false;
        }
        return stream.good();
    }
    if (magic != kArrangementMagic)
        return false;
    // Reading replaces everything that was held before.
    clear();
    // Every page set and page is read, whatever their number: the limits
    // hold for what the user creates, and a file is never cut short on
    // reading. A count larger than the file can hold ends with the file.
    for (int32_t s = 0; s < count; ++s) {
        // Each page set and each page needs bytes left in the stream. A count larger than the file
        // allows stops the read with false instead of making empty records.
        if (!stream.good() || stream.position() >= stream.size())
            return false;
        auto *set = new CDisplayViewPageSet(this);
        // The set is added before it is read, so a read that fails part-way leaves it owned by
        // this object.
        m_sets.push_back(set);
        const int64_t setStart = stream.position();
        // A section that is not there takes no bytes: the count is false.
        if (!set->Serialize(stream) || stream.position() == setStart)
            return false;
        for (int32_t p = 0; p < set->pagesInFile; ++p) {
            if (!stream.good() || stream.position() >= stream.size())
                return false;
            auto *page = new CDisplayView(set);
            set->appendPage(page);
            const int64_t pageStart = stream.position();
            if (!page->Serialize(stream) || stream.position() == pageStart)
                return false;
            // Each page read is brought to its current size at once.
            page->Resized(false);
        }
    }
    return stream.good();
}

CDisplayViewPageSet *CDisplayViewArrangementSet::getPageSet()
{
    if (!m_current) {
        if (m_sets.empty())
            m_sets.push_back(new CDisplayViewPageSet(this));
        m_current = m_sets.front();
    }
    return m_current;
}

void CDisplayViewArrangementSet::setPageset(CDisplayViewPageSet *set)
{
    if (!set)
        return;
    m_current = set;
    // Choosing a page set renumbers its items, then makes current the page whose signature best
    // matches the saved one.
    set->ReIndexItems();
    set->setBestPageForSignature(signature);
}

CDisplayViewPageSet *CDisplayViewArrangementSet::FindBestFitPageSet(int w, int h)
{
    // An empty or negative size gives null, and setPageset then keeps the current set.
    if (int64_t(w) * h < 1)
        return nullptr;
    CDisplayViewPageSet *candidate = nullptr;
    int64_t best = INT_MAX;
    if (m_current) {
        candidate = m_current;
        // The current set gets a head start of 20: another set wins only if it is more than 20
        // closer. For example, with the current set at 100, a set at 85 does not replace it but
        // one at 75 does.
        best = int64_t(m_current->SizeDifference(w, h)) - 20;
    }
    for (CDisplayViewPageSet *set : m_sets) {
        const int score = set->SizeDifference(w, h);
        if (score < best) {
            best = score;
            candidate = set;
        }
    }
    // With no page sets, a new set of the asked size with one page is made and returned, whatever
    // the loop found.
    if (m_sets.empty()) {
        auto *set = new CDisplayViewPageSet(this);
        set->width = w;
        set->height = h;
        set->AddNewPage();
        m_sets.push_back(set);
        return set;
    }
    return candidate;
}

void CDisplayViewArrangementSet::setBestPagesetForWindowSize(int w, int h) { setPageset(FindBestFitPageSet(w, h)); }

bool CDisplayViewArrangementSet::AddNewArrangement(int w, int h)
{
    // At kMaxPageSets, no set is added; otherwise the new set gets one page and becomes current.
    if (int(m_sets.size()) >= kMaxPageSets)
        return false;
    if (m_current)
        if (CDisplayView *page = m_current->getCurrentPageIfAny())
            page->DetachFromWindow();
    auto *set = new CDisplayViewPageSet(this);
    set->width = w;
    set->height = h;
    set->AddNewPage();
    m_sets.push_back(set);
    m_current = set;
    return true;
}

void CDisplayViewArrangementSet::RemoveCurrentArrangement()
{
    // The last page set is never removed.
    if (m_sets.size() < 2 || !m_current)
        return;
    int w = 0, h = 0;
    if (CDisplayView *page = m_current->getCurrentPageIfAny()) {
        w = int(page->arrangement().pageWidth);
        h = int(page->arrangement().pageHeight);
        page->DetachFromWindow();
    }
    m_sets.remove(m_current);
    delete m_current;
    m_current = nullptr;
    // Pixels become hundredths of an inch. With no current page, w and h stay 0,
    // FindBestFitPageSet gives null, and no set becomes current.
    setBestPagesetForWindowSize(int(w * 100 / pixelsPerInch), int(h * 100 / pixelsPerInch));
    if (m_current)
        m_current->modified = true;
}

void CDisplayViewArrangementSet::RemoveArrangement(CDisplayViewPageSet *set)
{
    if (set == m_current) {
        RemoveCurrentArrangement();
        return;
    }
    // A set that this object does not hold is left alone and not deleted.
    if (std::find(m_sets.begin(), m_sets.end(), set) == m_sets.end())
        return;
    m_sets.remove(set);
    delete set;
    if (m_current)
        m_current->modified = true;
}

void CDisplayViewArrangementSet::splicePagesets(std::list<CDisplayViewPageSet *> &sets)
{
    for (CDisplayViewPageSet *set : sets) {
        // Each set is moved over with its new owner, and the caller's list is emptied, so every
        // set is owned once.
        set->setOwner(this);
        m_sets.push_back(set);
    }
    sets.clear();
}

void CDisplayViewArrangementSet::clear()
{
    std::list<CDisplayViewPageSet *> sets;
    // As with pages, the list is emptied before any set is deleted.
    sets.swap(m_sets);
    m_current = nullptr;
    for (CDisplayViewPageSet *set : sets)
        delete set;
}

void CDisplayViewArrangementSet::getCurrentPageSignature()
{
    // getPageSet and getCurrentPage make a set and a page if there are none, so this always has a
    // page to read.
    CDisplayView *page = getPageSet()->getCurrentPage();
    page->computeSignature();
    std::copy(page->signature, page->signature + CDisplayView::kSignatureLength, signature);
}

// ---- Files -----------------------------------------------------------------------------

std::string CDisplayViewArrangementSet::layoutPath() { return getAppDirectory() + "/page_layout.pstf"; }
std::string CDisplayViewArrangementSet::backupPath() { return layoutPath() + ".backup"; }
std::string CDisplayViewArrangementSet::currentPagePath() { return getAppDirectory() + "/current_page.i5"; }

bool CDisplayViewArrangementSet::ReadFileWithMagic(const std::string &path)
{
    // A file that starts with kLayoutMagic is read as such. If that fails, everything read is
    // thrown away and the same file is read again as a file that begins with the arrangement set.
    if (ReadFile(path, OV_HWND(), kLayoutMagic))
        return true;
    // Files from before the magic start with the arrangement set.
    clear();
    return ReadFile(path, OV_HWND(), 0);
}

bool CDisplayViewArrangementSet::WriteFileWithMagic(const std::string &path)
{
    return WriteFile(path, OV_HWND(), kLayoutMagic);
}

void CDisplayViewArrangementSet::loadInitialLayout()
{
    std::vector<uint8_t> bytes;
    // The signature from the last run is used only if the file holds at least a full signature;
    // otherwise the signature in memory stays as it was.
    if (read_whole_file(currentPagePath(), bytes) && bytes.size() >= sizeof signature)
        std::memcpy(signature, bytes.data(), sizeof signature);
    const std::string path = layoutPath();
    const std::string saved = getNonVolatileDirectory() + "/page_layout.pstf";
    // If the live layout is missing, the copy in the non-volatile folder is brought back first.
    if (!fileExists(path) && fileExists(saved))
        copy_file_atomically(saved, path);
    if (ReadFileWithMagic(path))
        return;
    // A file that exists but cannot be read is set aside and replaced. A missing file gets the
    // default layout.
    if (fileExists(path))
        recoverFromUnreadableLayout();
    else
        restoreDefaultLayout(0, 0);
}

void CDisplayViewArrangementSet::recoverFromUnreadableLayout()
{
    const std::string path = layoutPath();
    const std::string kept =
        path + ".bad-" + QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss").toStdString();
    std::string keptAs = kept;
    // If the name is taken, -2, -3 and so on are added until a free name is found, so no earlier
    // bad file is overwritten.
    for (int n = 2; fileExists(keptAs); ++n)
        keptAs = kept + "-" + std::to_string(n);
    ::rename(path.c_str(), keptAs.c_str());
    qCWarning(lcLayout) << "The page layout does not read; it is kept as" << keptAs.c_str();
    bool restored = false;
    const char *from = "the default layout";
    if (fileExists(backupPath()) && copy_file_atomically(backupPath(), path)) {
        // The sizes of 0 keep LoadFile from choosing a page set or saving. A backup that does not
        // load either is removed again, so the default layout is copied over a free path.
        restored = LoadFile(path, 0, 0);
        if (restored)
            from = "the backup taken when the layout was last edited";
        else
            ::unlink(path.c_str());
    }
    if (!restored)
        restoreDefaultLayout(0, 0);
    // The message is shown once for each arrangement set, however often recovery runs.
    if (!m_toldUnreadable) {
        m_toldUnreadable = true;
        // Told once the event loop runs: at start-up the main window that
        // shows message boxes is still being built.
        const std::string text = "Your page layout could not be read. It was kept as " + filename(keptAs) +
                                 " and the pages were loaded from " + from + ".";
        QTimer::singleShot(0, QCoreApplication::instance(), [text] { MessageBoxOK(OV_HWND(), "Page layout", text); });
    }
}

bool CDisplayViewArrangementSet::LoadFile(const std::string &path, int windowWidth, int windowHeight)
{
    if (!m_sets.empty() && m_current) {
        // The current page's signature is taken before everything is cleared, so the page that
        // matches it can be chosen again after the load.
        if (CDisplayView *page = m_current->getCurrentPageIfAny()) {
            page->computeSignature();
            std::copy(page->signature, page->signature + CDisplayView::kSignatureLength, signature);
            page->DetachFromWindow();
        }
    }
    clear();
    const bool ok = ReadFileWithMagic(path);
    // Only a real window size picks a page set and saves. For example, 1920 pixels at 160 per inch
    // gives 1200 hundredths of an inch.
    if (ok && int64_t(windowWidth) * windowHeight > 0) {
        setBestPagesetForWindowSize(int(windowWidth * 100 / pixelsPerInch), int(windowHeight * 100 / pixelsPerInch));
        changed = true;
        save_layout_if_changed();
    }
    return ok;
}

// The live layout is replaced in one step: a crash or a failed copy leaves
// it as it was, never empty.
void CDisplayViewArrangementSet::restoreDefaultLayout(int windowWidth, int windowHeight)
{
    const std::string path = layoutPath();
    // A failed copy is only logged; whatever file is at the path is then loaded.
    if (!copy_file_atomically(getBundleFilepath("default_page_layout", "pstf"), path))
        qCWarning(lcLayout) << "Could not copy the default layout over" << path.c_str();
    LoadFile(path, windowWidth, windowHeight);
}

void CDisplayViewArrangementSet::saveBackupLayout()
{
    std::vector<uint8_t> bytes;
    // The backup is the file as last saved, not the pages held in memory.
    if (read_whole_file(layoutPath(), bytes))
        write_file_atomically(backupPath(), bytes.data(), bytes.size());
}

void CDisplayViewArrangementSet::revertToSavedLayout(int windowWidth, int windowHeight)
{
    // Without a backup, the layout file as last saved is loaded again.
    if (fileExists(backupPath()) && !copy_file_atomically(backupPath(), layoutPath()))
        qCWarning(lcLayout) << "Could not copy the layout backup; the last saved layout is loaded";
    LoadFile(layoutPath(), windowWidth, windowHeight);
}

bool CDisplayViewArrangementSet::save_layout_if_changed()
{
    for (CDisplayViewPageSet *set : m_sets) {
        // The modified flags of every set and page are gathered and cleared, even if the write
        // below fails. changed then stays true, so the next call writes again.
        changed = changed || set->modified;
        set->modified = false;
        for (CDisplayView *page : set->pages()) {
            changed = changed || page->modified;
            page->modified = false;
        }
    }
    bool ok = true;
    if (changed) {
        ok = WriteFileWithMagic(layoutPath());
        if (ok) {
            changed = false;
            TellIfFileNotSaved(layoutPath(), true);
        }
    }
    // The signature written is that of the current page when there is one, else the signature held
    // in memory. It is written on every call, whether the layout changed or not.
    int32_t current[CDisplayView::kSignatureLength];
    std::copy(signature, signature + CDisplayView::kSignatureLength, current);
    if (m_current)
        if (CDisplayView *page = m_current->getCurrentPageIfAny()) {
            page->computeSignature();
            std::copy(page->signature, page->signature + CDisplayView::kSignatureLength, current);
        }
    write_file_atomically(currentPagePath(), current, sizeof current);
    return ok;
}
