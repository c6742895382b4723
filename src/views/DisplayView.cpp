/*
 * Holds one page of a display layout on a grid of cells. Each item's settings keep its cell
 * rectangle, layer and lock, and the settings of all items are serialized with the page. A live
 * item wraps a window made by the page's window and points at its settings. The arrangement owns
 * the settings in `items` and the live items in `layers`, a multimap keyed by layer, so removing
 * an item must drop both, live item first. Attach makes the live items and Resized lays them out
 * in pixels. Adding an item or changing its layer goes through AdjustLayoutAroundtem, which uses
 * findSpaceForItem to move or drop items that overlap.
 */
#include "views/DisplayView.h"

#include "ui/OVDialog.h"

#include "core/ActionSheetMenu.h"
#include "core/MessageBox.h"
#include "core/utils.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Largest grid findSpaceForItem maps; a grid beyond it (only a damaged file
// gives one) has no free place.
constexpr int64_t kMaxMappedCells = int64_t(1) << 22;

// Bounds values to ±2^30, so each square in sizeScore stays at or below 2^60 and their sum fits in
// int64.
int64_t clampMagnitude(int64_t v)
{
    constexpr int64_t kLimit = int64_t(1) << 30;
    return std::clamp(v, -kLimit, kLimit);
}

// Integer division as the size keys use it; a zero divisor (a page whose grid
// was never laid out) counts as 1.
int64_t divide(int64_t a, int64_t b) { return clampMagnitude(a / (b == 0 ? 1 : b)); }

// Saturates instead of converting an out-of-range double, which is undefined. NaN fails the first
// test and gives INT_MIN; +inf gives INT_MAX.
int toInt(double v)
{
    if (!(v > double(INT_MIN)))
        return INT_MIN;
    if (!(v < double(INT_MAX)))
        return INT_MAX;
    return int(v);
}

// (width x 100 / columns)^2 + (height x 100 / rows)^2
int64_t sizeScore(const CDisplayView::CItemSettings &s, int columns, int rows)
{
    // Example: width 10 on 40 columns gives 25 and height 5 on 20 rows gives 25, so the score is
    // 625 + 625 = 1250.
    const int64_t w = divide(int64_t(s.width) * 100, columns);
    const int64_t h = divide(int64_t(s.height) * 100, rows);
    return w * w + h * h;
}

} // namespace

// ---- Item settings and live items -------------------------------------------

CDisplayView::CItemSettings::CItemSettings(const CItemSettingsType &type) : m_type(type) {}

// Writes or reads one section of row, column, height, width, legacy layer, lock byte and layer,
// then the kind's own data, then any bytes left in the record.
bool CDisplayView::CItemSettings::Serialize(IOStream &stream)
{
    {
        Section section(stream);
        // The legacy field is normally layer - 5. When the layer still equals m_legacyFor, the
        // m_legacyLayer value is written back instead.
        int32_t legacy = layer == m_legacyFor ? m_legacyLayer : layer - 5;
        uint8_t lock = locked ? 1 : 0;
        int32_t stored = stream.isReading() ? 0 : layer;
        if (!section.declare_fblock(&row, 4) || !section.declare_fblock(&column, 4) ||
            !section.declare_fblock(&height, 4) || !section.declare_fblock(&width, 4) ||
            !section.declare_fblock(&legacy, 4) || !section.declare_fblock(&lock, 1) ||
            !section.declare_fblock(&stored, 4))
            return false;
        if (stream.isReading()) {
            locked = lock != 0;
            // The sum is done in int64 so a legacy value near INT_MAX cannot overflow. Example:
            // legacy -2 with stored 0 gives layer 3; legacy 7 gives 12, clamped to 9.
            const int64_t read = stored != 0 ? int64_t(stored) : int64_t(legacy) + 5;
            layer = int32_t(std::clamp<int64_t>(read, 1, 9));
            keepLegacyLayer(legacy);
        }
    }
    // Fields that belong to the concrete item kind come after the shared section.
    if (!SerializeKind(stream))
        return false;
    // What follows the sections this version knows stays as it was.
    if (stream.isReading()) {
        // Reading takes everything up to the stream's limit into m_unknownTail, and writing
        // appends it unchanged after the known data.
        const int64_t rest = stream.limit() - stream.position();
        m_unknownTail.clear();
        if (rest > 0) {
            m_unknownTail.resize(size_t(rest));
            if (!stream.read(m_unknownTail.data(), m_unknownTail.size()))
                return false;
        }
        return true;
    }
    return m_unknownTail.empty() || stream.write(m_unknownTail.data(), m_unknownTail.size());
}

CDisplayView::CItem *CDisplayView::CItemSettings::CreateItem(IWindow &pageWindow)
{
    // A kind whose item comes with a later part of the program shows its name.
    auto *item = new CItemText(*this, pageWindow, false);
    item->SetTitleUnits(m_type.menuName, "");
    return item;
}

std::string CDisplayView::CItemSettings::getTypeName() const
{
    // Looks the kind up by its type id; an unknown id gives an empty name.
    const CItemSettingsType *type = CItemSettingsType::findType(GetTypeId());
    return type ? type->menuName : std::string();
}

// Clips each span [start, start + length) to [0, limit). Example with 20 rows: row -2 height 5
// becomes row 0 height 3; row 18 height 5 keeps row 18 with height 2; row 25 keeps its start with
// height 0.
void CDisplayView::CItemSettings::adjustToFitView(int columns, int rows)
{
    auto fit = [](int32_t &start, int32_t &length, int limit) {
        const int64_t end = int64_t(start) + length;
        if (end > 0 && start < limit) {
            if (start < 0)
                start = 0;
            length = int32_t(std::min<int64_t>(end, limit) - start);
        } else {
            length = 0;
        }
    };
    fit(row, height, rows);
    fit(column, width, columns);
}

CDisplayView::CItem::CItem(CItemSettings &settings_, bool interactive_)
    : settings(&settings_), interactive(interactive_)
{
}

// Clears the page's selection if it points here, so the page never keeps a deleted item as
// selected.
CDisplayView::CItem::~CItem()
{
    if (page && page->selectedItem == this)
        page->selectedItem = nullptr;
    if (window)
        window->Destroy();
}

OV_HWND CDisplayView::CItem::hWnd() const { return window ? window->hWnd() : OV_HWND(); }

// Uses half-open cell ranges; the int64 sums keep column + width and row + height from
// overflowing.
bool CDisplayView::CItem::hitTest(int r, int c) const
{
    const auto &s = *settings;
    return c >= s.column && int64_t(c) < int64_t(s.column) + s.width && r >= s.row &&
           int64_t(r) < int64_t(s.row) + s.height;
}

bool CDisplayView::CItem::overlapsWith(const RECT &rect) const { return RectsOverlap(settings->cellRect(), rect); }

void CDisplayView::CItem::ItemWasModified()
{
    if (page)
        page->modified = true;
}

// The page window may fail to give a text window, so every setter below checks m_text first.
CDisplayView::CItemText::CItemText(CItemSettings &settings_, IWindow &pageWindow, bool interactive_)
    : CItem(settings_, interactive_), m_text(pageWindow.CreateTextWindow(false))
{
    window = m_text;
    if (m_text)
        m_text->SetItem(this);
}

void CDisplayView::CItemText::SetTitleUnits(const std::string &title, const std::string &units)
{
    if (m_text)
        m_text->SetTitleUnits(title, units);
}

void CDisplayView::CItemText::SetValue(const std::string &text)
{
    if (m_text)
        m_text->SetValue(text);
}

CDisplayView::CItemMultilineText::CItemMultilineText(CItemSettings &settings_, IWindow &pageWindow, bool interactive_)
    : CItem(settings_, interactive_), m_text(pageWindow.CreateTextWindow(true))
{
    window = m_text;
    if (m_text)
        m_text->SetItem(this);
}

void CDisplayView::CItemMultilineText::SetValue(const std::string &text)
{
    if (m_text)
        m_text->SetValue(text);
}

CDisplayView::CItemDraw::CItemDraw(CItemSettings &settings_, IWindow &pageWindow, bool interactive_)
    : CItem(settings_, interactive_)
{
    window = pageWindow.CreatePaintWindow(*this);
    if (window)
        window->SetItem(this);
}

CDisplayView::CItemButton::CItemButton(CItemSettings &settings_, IWindow &pageWindow)
    : CItem(settings_, false), m_button(pageWindow.CreateButtonWindow(*this))
{
    window = m_button;
}

void CDisplayView::CItemButton::SetLabel(const std::string &text)
{
    if (m_button)
        m_button->SetLabel(text);
}

void CDisplayView::CItemButton::SetLabelColor(uint32_t colour)
{
    if (m_button)
        m_button->SetLabelColor(colour);
}

void CDisplayView::CItemButton::SetIcon(QPixmap *icon)
{
    if (m_button)
        m_button->SetIcon(icon);
}

void CDisplayView::CItemButton::SetIcon(const std::string &resource, double width)
{
    if (m_button)
        m_button->SetIcon(resource, width);
}

void CDisplayView::CItemButton::SetEnabled(bool enabled)
{
    if (m_button)
        m_button->SetEnabled(enabled);
}

CDisplayView::CItemStaticImage::CItemStaticImage(CItemSettings &settings_, IWindow &pageWindow, const std::string &image)
    : CItem(settings_, false)
{
    window = pageWindow.CreateImageWindow(image);
}

// Builds a popup anchored at the press point and lets the item's addMenus fill it. The menu is
// shown even when empty, and the result is whether it had entries, read before ShowMenu receives
// the menu.
bool CDisplayView::CItem::onRightClick(int x, int y)
{
    // The menu opens where the item was pressed.
    const OV_HWND anchor = hWnd();
    auto *menu = new CMenuTree("");
    menu->atPoint = true;
    menu->pointX = x;
    menu->pointY = y;
    addMenus(*menu, anchor);
    const bool hasEntries = menu->root.count() > 0;
    menu->ShowMenu(anchor);
    return hasEntries;
}

// ---- The grid ----------------------------------------------------------------

CDisplayView::CItemArrangement::~CItemArrangement() { clear(); }

// The grid section holds rows, columns and margin. The list section holds a count followed by that
// many polymorphic records. Reading appends to `items` without clearing it first;
// CDisplayView::Serialize clears the page beforehand.
bool CDisplayView::CItemArrangement::Serialize(IOStream &stream)
{
    {
        Section grid(stream);
        if (!grid.declare_fblock(&rows, 4) || !grid.declare_fblock(&columns, 4) || !grid.declare_fblock(&margin, 4))
            return false;
    }
    Section list(stream);
    uint32_t count = uint32_t(items.size());
    if (!list.declare_fblock(&count, 4))
        return false;
    if (stream.isWriting()) {
        for (CItemSettings *s : items)
            if (!s->WritePolymorphic(stream))
                return false;
        return stream.good();
    }
    // Rejects an impossible count before any record is read.
    if (count > 10000000)
        return false;
    // Every record takes at least its 8 header bytes: a count beyond what the
    // section holds ends with the section.
    for (uint32_t i = 0; i < count && stream.position() + 8 <= list.end() && stream.good(); ++i) {
        // Any record that is not item settings is deleted and skipped, so `items` holds only
        // CItemSettings.
        CSerializable *object = ReadPolymorphic(stream);
        if (auto *s = dynamic_cast<CItemSettings *>(object))
            items.push_back(s);
        else
            delete object;
    }
    return stream.good();
}

// Removes the top (insets[0]) and left (insets[2]) insets, divides by the cell size and clamps
// into the grid. Example: y 130, top inset 10, cellHeight 20 gives row 6. With rows 0 the clamp
// still yields 0.
CDisplayView::CItemArrangement::Cell CDisplayView::CItemArrangement::XY_to_cell(double x, double y) const
{
    const double T = m_pageSet ? m_pageSet->insets[0] : 0, L = m_pageSet ? m_pageSet->insets[2] : 0;
    int r = toInt((y - T) / cellHeight);
    int c = toInt((x - L) / cellWidth);
    r = std::max(0, std::min(r, rows - 1));
    c = std::max(0, std::min(c, columns - 1));
    return {r, c};
}

CDisplayView::CItemArrangement::Cell CDisplayView::CItemArrangement::XY_to_nearest_cell_boundary(double x, double y) const
{
    const double T = m_pageSet ? m_pageSet->insets[0] : 0, L = m_pageSet ? m_pageSet->insets[2] : 0;
    // Rounds to the nearest grid line and is not clamped, so it can return rows or columns.
    // Example: 29 px past the inset with cellHeight 20 gives 1; 31 px gives 2.
    return {toInt((y - T + cellHeight / 2) / cellHeight), toInt((x - L + cellWidth / 2) / cellWidth)};
}

// The pixel box is the cell span less the margin on every side. Example: column 2, width 3,
// cellWidth 50, margin 4, left inset 10 gives left 114 and right 256. An edgeFlag item that
// touches a page edge reaches the window edge, past the inset and the margin.
void CDisplayView::CItemArrangement::GetItemRect(const CItem &item, FRect &rect) const
{
    const double T = m_pageSet ? m_pageSet->insets[0] : 0, L = m_pageSet ? m_pageSet->insets[2] : 0;
    const CItemSettings &s = *item.settings;
    const double left = s.column * cellWidth + margin + L;
    const double top = s.row * cellHeight + margin + T;
    rect.left = left;
    rect.top = top;
    rect.right = left + s.width * cellWidth - 2 * margin;
    rect.bottom = top + s.height * cellHeight - 2 * margin;
    if (item.edgeFlag) {
        if (s.column == 0)
            rect.left = 0;
        if (s.row == 0)
            rect.top = 0;
        if (int64_t(s.column) + s.width == columns)
            rect.right = pageWidth;
        if (int64_t(s.row) + s.height == rows)
            rect.bottom = pageHeight;
    }
}

void CDisplayView::CItemArrangement::PositionItem(CItem &item) const
{
    if (!item.window)
        return;
    // An item that starts past the grid is parked off screen with zero size, and its layer is not
    // set.
    if (item.settings->row >= rows || item.settings->column >= columns) {
        item.window->Move(-1000, -1000, 0, 0);
        return;
    }
    FRect r;
    GetItemRect(item, r);
    item.window->Move(r.left, r.top, r.right - r.left, r.bottom - r.top);
    item.window->SetLayer(item.settings->layer);
}

// Cells share the window size less the insets. Example: width 820, left and right insets 10 each,
// 40 columns gives cellWidth 20. Every live item is then placed again, in ascending layer order.
void CDisplayView::CItemArrangement::Resized(double width, double height)
{
    pageWidth = width;
    pageHeight = height;
    const double *in = m_pageSet ? m_pageSet->insets : nullptr;
    cellWidth = (width - (in ? in[2] + in[3] : 0)) / columns;
    cellHeight = (height - (in ? in[0] + in[1] : 0)) / rows;
    for (auto &[layer, item] : layers)
        PositionItem(*item);
}

// multimap::emplace puts an item after existing items of the same layer, so within a layer the
// most recently inserted item is topmost.
void CDisplayView::CItemArrangement::insertLive(CItem *item) { layers.emplace(item->settings->layer, item); }

// Does nothing without a window. Otherwise it replaces all live items with one per settings entry
// (skipping kinds that make none), then lays them out at the window's current size.
void CDisplayView::CItemArrangement::CreateItems(CDisplayView &page)
{
    if (!page.window())
        return;
    int w = 0, h = 0;
    page.window()->GetSize(w, h);
    DestroyItems();
    for (CItemSettings *s : items) {
        CItem *item = s->CreateItem(*page.window());
        if (!item)
            continue;
        item->page = &page;
        insertLive(item);
    }
    Resized(w, h);
}

void CDisplayView::CItemArrangement::DestroyItems()
{
    // Moving the map out first leaves `layers` empty before any destructor runs. The page size is
    // then zeroed until the next Resized.
    std::multimap<int, CItem *> live;
    live.swap(layers);
    for (auto &[layer, item] : live)
        delete item;
    pageWidth = pageHeight = 0;
}

// Works only for a page set larger than 50 × 50 in its units of hundredths of an inch (see
// Attach). It chooses 8 cells per inch; for example, width 500 gives 40 columns. Live items are
// destroyed, and the caller must make them again.
void CDisplayView::CItemArrangement::AdjustCellsForScreen()
{
    if (!m_pageSet || m_pageSet->height <= 50 || m_pageSet->width <= 50)
        return;
    DestroyItems();
    const int newColumns = toInt(m_pageSet->width * 0.08);
    const int newRows = toInt(m_pageSet->height * 0.08);
    if (rows > 0 && columns > 0) {
        // Rounds each value to the nearest cell of the new grid. Example: column 10 of 40 moved to
        // 48 columns gives 12.5, rounded down to 12. Heights and widths stay at least 1. If the
        // old grid was empty, the settings are left unscaled.
        auto scale = [](int32_t v, int from, int to) { return toInt(double(v) / from * to + 0.5); };
        for (CItemSettings *s : items) {
            s->row = scale(s->row, rows, newRows);
            s->column = scale(s->column, columns, newColumns);
            s->height = std::max(1, scale(s->height, rows, newRows));
            s->width = std::max(1, scale(s->width, columns, newColumns));
        }
    }
    rows = newRows;
    columns = newColumns;
}

// A linear search by pointer that removes only the first match; an item that is not live is
// ignored.
void CDisplayView::CItemArrangement::eraseLive(CItem *item)
{
    for (auto it = layers.begin(); it != layers.end(); ++it) {
        if (it->second == item) {
            layers.erase(it);
            return;
        }
    }
}

void CDisplayView::CItemArrangement::destroyLive(CItem *item)
{
    eraseLive(item);
    delete item;
}

void CDisplayView::CItemArrangement::markSetModified()
{
    if (m_pageSet)
        m_pageSet->modified = true;
}

// The settings pointer is read before the live item is deleted. Afterwards every list entry for it
// is removed and it is deleted.
void CDisplayView::CItemArrangement::RemoveItem(CItem *item)
{
    if (!item)
        return;
    item->onItemRemoved();
    CItemSettings *settings = item->settings;
    destroyLive(item);
    items.remove(settings);
    delete settings;
    markSetModified();
}

// The page may not be shown, so the settings can have no live item; they are removed either way.
void CDisplayView::CItemArrangement::RemoveItem(CItemSettings *settings)
{
    if (CItem *item = FindItem(settings)) {
        item->onItemRemoved();
        destroyLive(item);
    }
    items.remove(settings);
    delete settings;
    markSetModified();
}

// The layer is the multimap key, so the item is taken out and put back under its new layer before
// it is placed and overlaps in that layer are resolved.
void CDisplayView::CItemArrangement::AdjustLayer(CItem &item, int layer)
{
    eraseLive(&item);
    item.settings->layer = layer;
    insertLive(&item);
    PositionItem(item);
    AdjustLayoutAroundtem(&item);
    markSetModified();
}

// Marks every cell used by other live items on the same layer, clipped to the grid. It then tries
// each top-left cell where the item's full size fits and scores it. The lowest score is written
// into the settings, but the window is not moved. An item wider than the grid finds nothing
// because the column loop never runs.
bool CDisplayView::CItemArrangement::findSpaceForItem(CItem *item) const
{
    if (!item || rows <= 0 || columns <= 0 || int64_t(rows) * columns > kMaxMappedCells)
        return false;
    CItemSettings &s = *item->settings;
    const int h = s.height, w = s.width, r0 = s.row, c0 = s.column;
    if (rows - h < 0 || h <= 0 || w <= 0)
        return false;
    std::vector<uint8_t> used(size_t(rows) * size_t(columns), 0);
    for (const auto &[layer, other] : layers) {
        if (other == item || other->settings->layer != s.layer)
            continue;
        const CItemSettings &o = *other->settings;
        const int rEnd = int(std::min<int64_t>(int64_t(o.row) + o.height, rows));
        const int cEnd = int(std::min<int64_t>(int64_t(o.column) + o.width, columns));
        for (int r = std::max(0, o.row); r < rEnd; ++r)
            for (int c = std::max(0, o.column); c < cEnd; ++c)
                used[size_t(r) * columns + c] = 1;
    }
    auto at = [&](int r, int c) { return used[size_t(r) * columns + c] != 0; };

    // Starting at INT_MAX means a candidate scoring INT_MAX or more is never taken.
    int64_t best = INT_MAX;
    bool found = false;
    int bestR = 0, bestC = 0, bestH = 0, bestW = 0;
    for (int r = 0; r <= rows - h; ++r) {
        for (int c = 0; c <= columns - w; ++c) {
            int e = h; // first block row with an occupied cell
            for (int y = 0; y < h && e == h; ++y)
                for (int x = 0; x < w; ++x)
                    if (at(r + y, c + x)) {
                        e = y;
                        break;
                    }
            int H = h, W = w;
            int64_t shrink = 0;
            if (e != h) {
                int i = w; // first block column with an occupied cell
                for (int x = 0; x < w && i == w; ++x)
                    for (int y = 0; y < h; ++y)
                        if (at(r + y, c + x)) {
                            i = x;
                            break;
                        }
                // A blocked block may shrink to the fully free rows above its first occupied row,
                // or the free columns left of its first occupied column. It may do so only if that
                // keeps at least half the original and at least one cell. Where both cuts are
                // allowed, the one losing less area is used.
                const bool byHeight = e >= h / 2 && e > 0;
                const bool byWidth = i >= w / 2 && i > 0;
                if (!byHeight && !byWidth)
                    continue;
                const int64_t lossHeight = int64_t(w) * (h - e);
                const int64_t lossWidth = int64_t(h) * (w - i);
                if (byHeight && (!byWidth || lossHeight < lossWidth))
                    H = e;
                else
                    W = i;
                // Shrinking costs twice the squared change in size. Example: a 4×4 item whose
                // fourth row is blocked becomes 4×3, costing 2 × 1 = 2.
                shrink = 2 * (int64_t(W - w) * (W - w) + int64_t(H - h) * (H - h));
            }
            const int64_t dr = r - r0, dc = c - c0;
            const int64_t er = int64_t(r) + H - (int64_t(r0) + h), ec = int64_t(c) + W - (int64_t(c0) + w);
            // The larger squared shift of the two corners. For the 4×3 example at its own
            // top-left, the bottom-right moves by one row, giving 1 and a total score of 3.
            const int64_t distance = std::max(dr * dr + dc * dc, er * er + ec * ec);
            // A strict comparison keeps the first candidate in row-major order when scores tie.
            if (shrink + distance < best) {
                best = shrink + distance;
                found = true;
                bestR = r;
                bestC = c;
                bestH = H;
                bestW = W;
            }
        }
    }
    if (!found)
        return false;
    s.setRect(bestR, bestC, bestH, bestW);
    return true;
}

// Sums the cells this item shares with each same-layer item. If that is at most 40% of the item's
// own area and a place exists, the item moves. Example: a 10×10 item with 40 shared cells moves
// itself. Otherwise the items it covers are placed elsewhere.
void CDisplayView::CItemArrangement::AdjustLayoutAroundtem(CItem *item)
{
    if (!item)
        return;
    const RECT rect = item->settings->cellRect();
    const int layer = item->settings->layer;
    int64_t overlap = 0;
    for (const auto &[l, other] : layers)
        if (other != item && other->settings->layer == layer && RectsOverlap(other->settings->cellRect(), rect))
            overlap += RectOverlapArea(other->settings->cellRect(), rect);
    if (overlap == 0)
        return;
    if (5 * overlap <= 2 * int64_t(item->settings->width) * item->settings->height && findSpaceForItem(item)) {
        PositionItem(*item);
        return;
    }
    std::vector<CItem *> moved;
    // The covered items are taken out of `layers`, so findSpaceForItem ignores them until each is
    // placed again. The added item stays in and blocks them at its current cells.
    for (auto it = layers.begin(); it != layers.end();) {
        CItem *other = it->second;
        if (other != item && other->settings->layer == layer && RectsOverlap(other->settings->cellRect(), rect)) {
            moved.push_back(other);
            it = layers.erase(it);
        } else {
            ++it;
        }
    }
    // Places the smallest first. Items placed earlier then block later ones, and items of equal
    // area keep their layer order.
    std::stable_sort(moved.begin(), moved.end(), [](const CItem *a, const CItem *b) {
        return int64_t(a->settings->width) * a->settings->height < int64_t(b->settings->width) * b->settings->height;
    });
    std::string removed;
    for (CItem *other : moved) {
        if (findSpaceForItem(other)) {
            insertLive(other);
            PositionItem(*other);
            continue;
        }
        // No room anywhere on the page: the item goes, and the user hears of it.
        if (!removed.empty())
            removed += ", ";
        removed += other->settings->getTypeName();
        other->onItemRemoved();
        CItemSettings *settings = other->settings;
        CDisplayView *page = other->page;
        // This item is already out of `layers`, so deleting it directly leaves no stale entry.
        delete other;
        items.remove(settings);
        delete settings;
        markSetModified();
        if (page)
            page->modified = true;
    }
    // The notice is parented to the window of the item that caused the move.
    if (!removed.empty())
        MessageBoxOK(item->hWnd(), "Item removed",
                     "There was no room left on this page for: " + removed + ". It was removed from the page.");
}

CDisplayView::CItem *CDisplayView::CItemArrangement::FindItem(const CItemSettings *settings) const
{
    for (const auto &[layer, item] : layers)
        if (item->settings == settings)
            return item;
    return nullptr;
}

// True when both lists are the same size and each settings entry here has one in `other` of the
// same type, cell and size. Layers are ignored, and one entry in `other` may match several here.
bool CDisplayView::CItemArrangement::Matches(const CItemArrangement *other) const
{
    if (!other || other->items.size() != items.size())
        return false;
    for (const CItemSettings *a : items) {
        const bool found = std::any_of(other->items.begin(), other->items.end(), [a](const CItemSettings *b) {
            return b->GetTypeId() == a->GetTypeId() && b->row == a->row && b->column == a->column &&
                   b->height == a->height && b->width == a->width;
        });
        if (!found)
            return false;
    }
    return true;
}

// Keys are negated scores, so the multimap runs from largest to smallest. Background images are
// not counted.
void CDisplayView::CItemArrangement::GetItemTypesBySize(std::multimap<int64_t, int> &out) const
{
    for (const CItemSettings *s : items)
        if (s->GetTypeId() != kBackgroundImageType)
            out.emplace(-sizeScore(*s, columns, rows), s->GetTypeId());
}

void CDisplayView::CItemArrangement::Get5LargestItems(int32_t *out) const
{
    std::multimap<int64_t, int> bySize;
    GetItemTypesBySize(bySize);
    auto it = bySize.begin();
    // Fills exactly kSignatureLength slots, padding with 0 when there are fewer items.
    for (int i = 0; i < kSignatureLength; ++i)
        out[i] = it != bySize.end() ? (it++)->second : 0;
}

// Orders the items of one type by size score plus the square of q, where q falls as the item sits
// further into the grid. Example: with 20 rows and 40 columns, row 5 column 0 gives p 12 and adds
// 88² = 7744. Larger keys get lower numbers; counter runs on across calls.
void CDisplayView::CItemArrangement::ReIndexItemsOfType(int type, int &counter)
{
    std::multimap<int64_t, CItemSettings *> order;
    const int64_t cells = int64_t(rows) * columns;
    for (CItemSettings *s : items) {
        if (s->GetTypeId() != type)
            continue;
        const int64_t p = divide((int64_t(s->row) * rows + s->column) * 100, cells);
        const int64_t q = clampMagnitude(100 - p);
        order.emplace(-(sizeScore(*s, columns, rows) + q * q), s);
    }
    for (auto &[key, s] : order)
        s->SetIndex(counter++);
}

void CDisplayView::CItemArrangement::clear()
{
    DestroyItems();
    for (CItemSettings *s : items)
        delete s;
    items.clear();
}

// ---- The page ------------------------------------------------------------------

CDisplayView::CDisplayView(CDisplayViewPageSet *pageSet)
    : m_pageSet(pageSet), m_arrangement(new CItemArrangement(pageSet))
{
}

// Live items go first, through detaching, then the settings, then the arrangement that held them.
CDisplayView::~CDisplayView()
{
    DetachFromWindow();
    ClearAll();
    delete m_arrangement;
}

void CDisplayView::setPageSet(CDisplayViewPageSet *pageSet)
{
    m_pageSet = pageSet;
    m_arrangement->setPageSet(pageSet);
}

CDisplayViewArrangementSet *CDisplayView::arrangementSet() const { return m_pageSet ? m_pageSet->owner() : nullptr; }

// Reading clears the page first. Writing refreshes the signature so the stored one matches the
// items. The section holds the name and signature, and the arrangement follows it.
bool CDisplayView::Serialize(IOStream &stream)
{
    if (stream.isReading())
        ClearAll();
    else
        computeSignature();
    Section section(stream);
    if (!section.declare(name) || !section.declare_fblock(signature, sizeof signature))
        return false;
    return m_arrangement->Serialize(stream) && stream.good();
}

void CDisplayView::computeSignature() { m_arrangement->Get5LargestItems(signature); }

void CDisplayView::Attach(IWindow &window, OV_HWND)
{
    m_window = &window;
    // The items that carry an index name their saved state by it: number
    // them before they are made.
    if (m_pageSet)
        m_pageSet->ReIndexItems();
    // A page set with no size yet takes the window's size in hundredths of an inch. Example: 1920
    // px at 96 pixels per inch gives 2000.
    if (m_pageSet && m_pageSet->height == 0) {
        int w = 0, h = 0;
        window.GetSize(w, h);
        const double dpi = arrangementSet() ? arrangementSet()->pixelsPerInch : 96;
        m_pageSet->width = toInt(w * 100 / dpi);
        m_pageSet->height = toInt(h * 100 / dpi);
    }
    m_arrangement->CreateItems(*this);
}

void CDisplayView::DetachFromWindow()
{
    // Items that save under their index do so as they go: number them as
    // the next showing will, so that each finds its own state again.
    if (m_window && m_pageSet)
        m_pageSet->ReIndexItems();
    // m_window is cleared before DetachData, so anything reached from that call sees the page as
    // detached.
    if (m_window) {
        IWindow *window = m_window;
        m_window = nullptr;
        window->DetachData();
    }
    m_arrangement->DestroyItems();
    selectedItem = nullptr;
}

// Returns true when the page was detached (zero area) or the set switched to another page set, and
// false after a normal re-layout. Without a window it only returns true.
bool CDisplayView::Resized(bool mayChangePageSet)
{
    if (!m_window)
        return true;
    int w = 0, h = 0;
    m_window->GetSize(w, h);
    if (m_pageSet)
        m_window->GetInsets(m_pageSet->insets);
    if (int64_t(w) * h == 0) {
        DetachFromWindow();
        return true;
    }
    CDisplayViewArrangementSet *set = arrangementSet();
    // While a dialog or menu is open the screen layout stays; the pass that
    // follows the last one closing chooses again.
    if (mayChangePageSet && set && !isUserInterfaceBusy()) {
        computeSignature();
        std::copy(signature, signature + kSignatureLength, set->signature);
        CDisplayViewPageSet *best =
            set->FindBestFitPageSet(toInt(w * 100 / set->pixelsPerInch), toInt(h * 100 / set->pixelsPerInch));
        if (best && best != m_pageSet) {
            set->setPageset(best);
            return true;
        }
    }
    m_arrangement->Resized(w, h);
    // A box being dragged stays under the pointer until it is let go.
    if (isArranging() && selectedItem && !m_moving && !m_resizing)
        m_arrangement->GetItemRect(*selectedItem, selection);
    return false;
}

void CDisplayView::AdjustCellsForScreen()
{
    selectedItem = nullptr;
    selection = FRect{0, 0, 0, 0};
    m_arrangement->AdjustCellsForScreen();
    if (m_window) {
        m_arrangement->CreateItems(*this);
        m_window->Invalidate();
    }
    modified = true;
}

// A grid implies rows × 100 / 8 hundredths of an inch, and the tolerance is a sixteenth of that.
// Example: 40 rows imply 500 with tolerance 31, so a page 540 high needs adjusting.
bool CDisplayView::gridNeedsAdjusting() const
{
    if (!m_pageSet)
        return false;
    const int64_t rows = m_arrangement->rows, columns = m_arrangement->columns;
    return std::llabs(rows * 100 / 8 - m_pageSet->height) > rows * 100 / 128 ||
           std::llabs(columns * 100 / 8 - m_pageSet->width) > columns * 100 / 128;
}

// Layer 0 means the type's default layer. In addMode the item goes one layer above the topmost
// item at its cell when that item is on the same or a higher layer. With no window the settings
// are still added, and nullptr is returned.
CDisplayView::CItem *CDisplayView::AddItem(const CItemSettingsType *type, int row, int column, int height, int width,
                                            int layer)
{
    if (!type)
        return nullptr;
    auto *settings = dynamic_cast<CItemSettings *>(CSerializable::Type::CreateId(type->typeId));
    if (!settings)
        return nullptr;
    settings->setRect(row, column, height, width);
    settings->layer = layer != 0 ? layer : type->defaultLayer;
    if (addMode)
        if (CItem *below = NextItemAt(row, column, nullptr); below && below->settings->layer >= settings->layer)
            settings->layer = below->settings->layer + 1;
    m_arrangement->items.push_back(settings);
    // A new item of an indexed kind takes the next free number of its screen
    // layout, so that it starts from no saved state of another item's.
    if (type->indexed && m_pageSet) {
        // Counts items of this type on every page of the set, excluding the new one, and uses that
        // count as its index.
        int used = 0;
        for (CDisplayView *p : m_pageSet->pages())
            for (const CItemSettings *s : p->arrangement().items)
                used += s != settings && s->GetTypeId() == type->typeId;
        settings->SetIndex(used);
    }
    if (!m_window)
        return nullptr;
    CItem *item = settings->CreateItem(*m_window);
    if (!item)
        return nullptr;
    item->page = this;
    m_arrangement->insertLive(item);
    // Clips the new item to the grid before it is placed, so an oversized request ends at the page
    // edge.
    settings->adjustToFitView(m_arrangement->columns, m_arrangement->rows);
    m_arrangement->PositionItem(*item);
    m_arrangement->AdjustLayoutAroundtem(item);
    // The item may have been pushed off the page by nothing else; it is
    // still there, its settings owned by the list.
    return item;
}

CDisplayView::CItem *CDisplayView::AddFullPageItem(const CItemSettingsType *type)
{
    // A full-page item takes the whole grid on layer 3.
    return AddItem(type, 0, 0, m_arrangement->rows, m_arrangement->columns, 3);
}

// Walks the live items from the top layer down. Given `after`, it starts just below that item, so
// repeated calls step through the items stacked on one cell. An `after` that is not live gives
// nullptr.
CDisplayView::CItem *CDisplayView::NextItemAt(int row, int column, CItem *after) const
{
    const auto &layers = m_arrangement->layers;
    auto it = layers.rbegin();
    if (after) {
        while (it != layers.rend() && it->second != after)
            ++it;
        if (it == layers.rend())
            return nullptr;
        ++it;
    }
    for (; it != layers.rend(); ++it)
        if (it->second->hitTest(row, column))
            return it->second;
    return nullptr;
}

CDisplayView::CItem *CDisplayView::findItemAt(const std::set<int> &types, int row, int column) const
{
    CItem *best = nullptr;
    int64_t bestDistance = 0;
    for (const auto &[layer, item] : m_arrangement->layers) {
        const CItemSettings &s = *item->settings;
        if (!types.count(s.GetTypeId()))
            continue;
        // Counts cells outside the span on one axis, 0 inside. Example: column 10 against column 2
        // width 5 gives 4.
        auto part = [](int64_t v, int64_t start, int64_t length) -> int64_t {
            if (v < start)
                return start - v;
            if (v >= start + length)
                return v - (start + length) + 1;
            return 0;
        };
        const int64_t distance = part(column, s.column, s.width) + part(row, s.row, s.height);
        // The nearest item of the wanted types is returned however far away it is. Equal distances
        // prefer the higher layer, and within one layer the first found.
        if (!best || distance < bestDistance || (distance == bestDistance && s.layer > best->settings->layer)) {
            best = item;
            bestDistance = distance;
        }
    }
    return best;
}

void CDisplayView::forAllItemsOfType(int type, const std::function<void(CItem *)> &function) const
{
    for (const auto &[layer, item] : m_arrangement->layers)
        if (item->settings->IsType(type))
            function(item);
}

// `best` is both the bar and the result: only a strictly larger score replaces it. A caller can
// carry it across pages and get nullptr from a page with nothing larger.
CDisplayView::CItemSettings *CDisplayView::FindLargestItemOfTypes(const std::set<int> &types, int &best) const
{
    CItemSettings *result = nullptr;
    for (CItemSettings *s : m_arrangement->items) {
        if (!types.count(s->GetTypeId()))
            continue;
        const int64_t score = sizeScore(*s, m_arrangement->columns, m_arrangement->rows);
        if (score > best) {
            best = int(std::min<int64_t>(score, INT_MAX));
            result = s;
        }
    }
    return result;
}

std::string CDisplayView::getPageName()
{
    if (!name.empty())
        return name;
    if (signature[0] == 0)
        computeSignature();
    if (signature[0] == 0)
        return "Empty page";
    std::string text = CItemSettingsType::getNameOfType(signature[0]);
    if (signature[1] != 0)
        text += ", " + CItemSettingsType::getNameOfType(signature[1]) + " etc";
    return text;
}

bool CDisplayView::isCurrentPage() const { return m_pageSet && m_pageSet->getCurrentPageIfAny() == this; }

bool CDisplayView::isArranging() const { return arrangementSet() && arrangementSet()->arranging; }

void CDisplayView::ClearAll()
{
    m_arrangement->clear();
    selectedItem = nullptr;
    selection = FRect{0, 0, 0, 0};
}

void CDisplayView::SaveIfNeeded()
{
    if (CDisplayViewArrangementSet *set = arrangementSet())
        set->save_layout_if_changed();
}

double CDisplayView::compareSignature(const int *s) const
{
    int shared = 0;
    for (int i = 0; i < kSignatureLength; ++i)
        if (s[i] != 0 && std::find(signature, signature + kSignatureLength, s[i]) != signature + kSignatureLength)
            ++shared;
    // One point for each nonzero entry of `s` found in this page's signature, plus 5 when the
    // first entries are equal (zero included). Example: {A,B,C,0,0} against {A,C,D,0,0} scores 2 +
    // 5 = 7.
    return shared + (signature[0] == s[0] ? 5 : 0);
}
