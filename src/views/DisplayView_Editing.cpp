// Layout editing on a page: selecting, moving, resizing and snapping items
// with the pointer and the arrow keys, the item's edit menu and the menu of
// item kinds.
#include "views/DisplayView.h"
#include "views/LayoutEditing.h"

#include "core/AppShell.h"
#include "core/MessageBox.h"
#include "core/PersistantData.h"

#include <QElapsedTimer>

namespace {

// Pointer thresholds in pixels. The corner values are the largest sum of horizontal and vertical
// distance from the selection's bottom-right corner that still counts as a resize grab.
constexpr double kCornerTouch = 40;
constexpr double kCornerMouse = 30;
// These are squared distances: 100 is a 10-pixel move with a mouse, and 500 is about 22 pixels on
// touch.
constexpr double kDragTouch = 500;
constexpr double kDragMouse = 100;
constexpr double kLongPressSeconds = 0.5;
// The smallest side a resize may leave, unless a cell minus its margins is larger.
constexpr double kMinimumResize = 45;

constexpr int kKeyLeft = 0x01000012;
constexpr int kKeyUp = 0x01000013;
constexpr int kKeyRight = 0x01000014;
constexpr int kKeyDown = 0x01000015;

// Menu entry appearances: caution is used for Remove item, and current marks the item's present
// kind or layer.
constexpr int kAppearanceCaution = 2;
constexpr int kAppearanceCurrent = 5;

// The clock starts on the first call, so the values only count seconds since then; they serve only
// to compare press and release times.
double secondsNow()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

bool CDisplayViewArrangementSet::shown_layout_hint = false;
std::function<void(const std::string &)> CDisplayViewArrangementSet::showHelp;

struct CDisplayViewArrangementSet::Persistant : PersistantData
{
    Persistant() : PersistantData("CDisplayViewArrangementSet") {}
    // The hint flag is stored under "CDisplayViewArrangementSet", so it is remembered across runs.
    void DeclareData() override { Declare("shown_layout_hint", CDisplayViewArrangementSet::shown_layout_hint); }
};
static CDisplayViewArrangementSet::Persistant s_persistant;

void CDisplayViewArrangementSet::EditLayout(OV_HWND anchor)
{
    // Arranging is switched on at every call; only the hint is limited to once.
    arranging = true;
    if (shown_layout_hint)
        return;
    // The flag is set and saved before the box appears, so the hint is not shown again even if the
    // program ends while it is open.
    shown_layout_hint = true;
    s_persistant.modified = true;
    PersistantData::SaveAll();
    MessageBox3(
        anchor, "Hint", "We recommend you read the manual or watch the instructional video on editing the layout",
        [](int button) {
            // Button 0 is "Show me..."; it opens the help only if `showHelp` has been installed.
            if (button == 0 && showHelp)
                showHelp("gettingStarted_pages");
        },
        "Show me...", " Got it! ");
}

// ---- Selection --------------------------------------------------------------------

void CDisplayView::selectionFromItem()
{
    // The selection rectangle mirrors the selected item's rectangle; with no item it becomes an
    // empty rectangle at the origin.
    if (selectedItem)
        m_arrangement->GetItemRect(*selectedItem, selection);
    else
        selection = FRect{0, 0, 0, 0};
}

void CDisplayView::SelectItem(CItem *item)
{
    // The item is stored even outside arranging, but the rectangle and the repaint only follow it
    // while arranging; `selectItem` below changes nothing at all outside arranging.
    selectedItem = item;
    if (!isArranging())
        return;
    selectionFromItem();
    if (m_window)
        m_window->Invalidate();
}

void CDisplayView::selectItem(CItem *item)
{
    if (isArranging())
        SelectItem(item);
}

void CDisplayView::clearSelection()
{
    selectedItem = nullptr;
    selection = FRect{0, 0, 0, 0};
    if (m_window)
        m_window->Invalidate();
}

// ---- Press, drag, release -----------------------------------------------------------

bool CDisplayView::onMouseDown(double x, double y)
{
    // The per-press flags are reset before the arranging test. That way a release after a right
    // press, or after a press made outside arranging, never sees stale move or resize state.
    m_rightPress = m_moving = m_resizing = m_dragged = m_newlySelected = false;
    m_pressPoint = FPoint(x, y);
    m_pressTime = secondsNow();
    if (!isArranging())
        return false;
    const CItemArrangement::Cell cell = m_arrangement->XY_to_cell(x, y);
    // A press on the selected item resizes near its bottom-right corner and moves it elsewhere.
    // For example, with a mouse, a press 12 px left of and 10 px above the corner gives 22, which
    // is under 30, so it resizes.
    if (selectedItem && selectedItem->hitTest(cell.row, cell.column)) {
        const double corner = usingTouchInterface() ? kCornerTouch : kCornerMouse;
        if ((selection.right - x) + (selection.bottom - y) < corner)
            m_resizing = true;
        else
            m_moving = true;
    } else {
        // A press off the selection takes the first item stacked on that cell. `m_newlySelected`
        // keeps the release from also stepping to the next item in the stack.
        selectedItem = NextItemAt(cell.row, cell.column, nullptr);
        selectionFromItem();
        if (selectedItem)
            m_newlySelected = m_moving = true;
    }
    // The cells before the change are kept so that `askToRemoveSelected` can put the item back.
    m_beforeCells = selectedItem ? selectedItem->settings->cellRect() : RECT{};
    m_haveBeforeCells = selectedItem != nullptr;
    return true;
}

bool CDisplayView::onMouseDragged(double x, double y)
{
    if (!isArranging() || !selectedItem)
        return false;
    const double dx = x - m_pressPoint.x, dy = y - m_pressPoint.y;
    // For example, a mouse drag of 8 and 7 px gives 64 + 49 = 113, which is over 100, so the press
    // becomes a drag. This is recorded even for a locked item, which then does not move.
    if (dx * dx + dy * dy > (usingTouchInterface() ? kDragTouch : kDragMouse))
        m_dragged = true;
    if (selectedItem->settings->locked)
        return false;
    // The rectangle is read fresh from the item on each drag event and offset by the whole
    // distance from the press point, so the offsets never add up across events.
    m_arrangement->GetItemRect(*selectedItem, selection);
    if (m_moving) {
        selection.left += dx;
        selection.right += dx;
        selection.top += dy;
        selection.bottom += dy;
    } else if (m_resizing) {
        selection.right += dx;
        selection.bottom += dy;
        // A resize keeps the top-left fixed. The minimum is a cell less both margins, cut to whole
        // pixels but never under 45. For example, a 100-pixel cell with a margin of 5 gives 90,
        // and a 40-pixel cell gives 45.
        const double m = m_arrangement->margin;
        auto minimum = [](double cell) {
            return cell < kMinimumResize ? kMinimumResize : double(int(cell));
        };
        const double minWidth = minimum(m_arrangement->cellWidth - 2 * m);
        const double minHeight = minimum(m_arrangement->cellHeight - 2 * m);
        if (selection.right - selection.left < minWidth)
            selection.right = selection.left + minWidth;
        if (selection.bottom - selection.top < minHeight)
            selection.bottom = selection.top + minHeight;
    }
    return true;
}

bool CDisplayView::onMouseUp(double, double)
{
    if (isArranging() && selectedItem && !m_rightPress) {
        // The new place is committed only after a drag or a press held over half a second. Each
        // edge is pushed out by the margin and snapped to the nearest cell boundary, and `setRect`
        // takes row, column, height and width.
        if (m_dragged || secondsNow() - m_pressTime > kLongPressSeconds) {
            const double m = m_arrangement->margin;
            const auto from = m_arrangement->XY_to_nearest_cell_boundary(selection.left - m, selection.top - m);
            const auto to = m_arrangement->XY_to_nearest_cell_boundary(selection.right + m, selection.bottom + m);
            selectedItem->settings->setRect(from.row, from.column, to.row - from.row, to.column - from.column);
            AdjustSelectedItemPosition();
        } else if (!m_newlySelected) {
            // A tap on the selected item: the next one stacked below it on
            // that cell, round to the top again.
            const CItemArrangement::Cell cell = m_arrangement->XY_to_cell(m_pressPoint.x, m_pressPoint.y);
            CItem *next = NextItemAt(cell.row, cell.column, selectedItem);
            if (!next)
                next = NextItemAt(cell.row, cell.column, nullptr);
            selectedItem = next;
            selectionFromItem();
            if (m_window)
                m_window->Invalidate();
        }
    }
    // The move and resize flags end with every release; the press is reported as handled even
    // outside arranging.
    m_moving = m_resizing = false;
    return true;
}

// ---- Placing ----------------------------------------------------------------------

void CDisplayView::AdjustSelectedItemPosition()
{
    if (!selectedItem)
        return;
    CItemSettings &s = *selectedItem->settings;
    // The cells are clamped to the grid first; a side left with no cells goes to the removal
    // question instead of being placed.
    s.adjustToFitView(m_arrangement->columns, m_arrangement->rows);
    if (s.width <= 0 || s.height <= 0) {
        askToRemoveSelected();
        return;
    }
    // The item is placed in pixels first, and the layout around it is adjusted after; the page is
    // then marked as changed for `SaveIfNeeded`.
    m_arrangement->PositionItem(*selectedItem);
    m_arrangement->AdjustLayoutAroundtem(selectedItem);
    selectionFromItem();
    if (m_window)
        m_window->Invalidate();
    modified = true;
}

// A change that leaves nothing of the item (a side shrunk to no cells, or the
// item dragged off the page) would destroy it and its settings: the item
// keeps its cells until the user agrees to remove it.
void CDisplayView::askToRemoveSelected()
{
    CItemSettings *settings = selectedItem->settings;
    if (m_haveBeforeCells) {
        const RECT &b = m_beforeCells;
        // `setRect` takes row, column, height and width, so the saved RECT is turned back as top,
        // left, bottom − top and right − left.
        settings->setRect(b.top, b.left, b.bottom - b.top, b.right - b.left);
    } else {
        // Without saved cells the item is kept at no less than one cell each way.
        settings->width = std::max(settings->width, 1);
        settings->height = std::max(settings->height, 1);
    }
    settings->adjustToFitView(m_arrangement->columns, m_arrangement->rows);
    m_arrangement->PositionItem(*selectedItem);
    selectionFromItem();
    if (m_window)
        m_window->Invalidate();
    const OV_HWND anchor = m_window ? m_window->hWnd() : OV_HWND();
    // The answer comes later. The life token drops it if the page is gone, and the search in
    // `items` drops it if the item was removed meanwhile.
    std::weak_ptr<bool> alive = m_alive;
    MessageBoxYesNo(anchor, "Remove item", "Remove \"" + settings->getTypeName() + "\" from this page?",
                    [this, alive, settings](bool yes) {
                        if (!yes || alive.expired())
                            return;
                        const auto &items = m_arrangement->items;
                        if (std::find(items.begin(), items.end(), settings) == items.end())
                            return;
                        m_arrangement->RemoveItem(settings);
                        modified = true;
                        clearSelection();
                        SaveIfNeeded();
                    });
}

// ---- Keys -------------------------------------------------------------------------

bool CDisplayView::onKeyPressed(int key, int modifiers)
{
    // Keys act only while arranging, on an unlocked selection; any other key is not handled.
    if (!isArranging() || !selectedItem || selectedItem->settings->locked)
        return false;
    CItemSettings &s = *selectedItem->settings;
    const int64_t columns = m_arrangement->columns, rows = m_arrangement->rows;
    const RECT before = s.cellRect();
    // Any modifier turns a move into a resize of the right or bottom edge.
    const bool resize = modifiers != 0;
    switch (key) {
    case kKeyLeft:
        if (!resize && s.column > 0)
            --s.column;
        else if (resize && s.width > 0)
            --s.width;
        break;
    case kKeyUp:
        if (!resize && s.row > 0)
            --s.row;
        else if (resize && s.height > 0)
            --s.height;
        break;
    case kKeyRight:
        // An item steps right or grows only while its right edge is inside the grid. For example,
        // column 3 with width 2 in 6 columns gives 5 < 6, so it moves to column 4; there 6 < 6
        // fails and it stops.
        if (int64_t(s.column) + s.width < columns)
            ++(resize ? s.width : s.column);
        break;
    case kKeyDown:
        if (int64_t(s.row) + s.height < rows)
            ++(resize ? s.height : s.row);
        break;
    default:
        return false;
    }
    // The cells from before the key are saved so that a shrink to nothing can be undone by
    // `askToRemoveSelected`.
    m_beforeCells = before;
    m_haveBeforeCells = true;
    AdjustSelectedItemPosition();
    return true;
}

// ---- Menus ------------------------------------------------------------------------

bool CDisplayView::rightMouseDown(double x, double y)
{
    m_pressPoint = FPoint(x, y);
    const CItemArrangement::Cell cell = m_arrangement->XY_to_cell(x, y);
    // This flag makes the matching `onMouseUp` neither commit a move nor step through the stack.
    m_rightPress = true;
    return rightMouseDownOnRowCol(cell.row, cell.column, m_window ? m_window->hWnd() : OV_HWND());
}

bool CDisplayView::rightMouseDownOnRowCol(int row, int column, OV_HWND anchor)
{
    if (!isArranging())
        return false;
    // The current selection is kept if it covers the pressed cell; otherwise the first item on the
    // cell is taken.
    if (!selectedItem || !selectedItem->hitTest(row, column))
        selectedItem = NextItemAt(row, column, nullptr);
    if (!selectedItem) {
        // On an empty cell, with no selection and add mode off, the chosen kind is added at the
        // pressed cell by the last branch of `CActionSheetItemDV::itemClicked`.
        addMode = false;
        selection = FRect{0, 0, 0, 0};
        showDataTypeMenu(nullptr, anchor);
        return true;
    }
    selectionFromItem();
    // Cells saved by an earlier press or key no longer apply once this menu is opened.
    m_haveBeforeCells = false;
    CItem *item = selectedItem;
    auto *menu = new CMenuTree(item->settings->getTypeName(), this);
    item->addEditMenus(*menu, anchor);
    // The entries act on the page's selection when chosen; a page that went
    // meanwhile takes nothing.
    std::weak_ptr<bool> alive = m_alive;
    // Each entry is wrapped so that it runs only while the page still lives and still has a
    // selection.
    auto onPage = [this, alive](std::function<void()> action) {
        return [this, alive, action] {
            if (!alive.expired() && selectedItem)
                action();
        };
    };
    menu->Add("Change Item", onPage([this, anchor] {
                  addMode = false;
                  showDataTypeMenu(selectedItem, anchor);
              }));
    menu->Add("Add Item", onPage([this, anchor] {
                  addMode = true;
                  showDataTypeMenu(selectedItem, anchor);
              }));
    // Nine layer entries, 1 to 9, are offered, and the item's present layer is marked.
    for (int n = 1; n <= 9; ++n) {
        auto *level = new CActionSheetLevelItem(*this, n);
        level->appearance = item->settings->layer == n ? kAppearanceCurrent : 0;
        menu->Insert(level);
    }
    menu->Add(item->settings->locked ? "Unlock" : "Lock", onPage([this] {
                  selectedItem->settings->locked = !selectedItem->settings->locked;
                  modified = true;
                  if (m_window)
                      m_window->Invalidate();
              }));
    menu->Add(
        "Remove item", onPage([this] {
            m_arrangement->RemoveItem(selectedItem);
            modified = true;
            clearSelection();
            SaveIfNeeded();
        }),
        kAppearanceCaution);
    // The menu opens at the press point only when it is anchored to this page's window; any other
    // anchor gets the menu's own placement.
    if (m_window && anchor == m_window->hWnd()) {
        menu->atPoint = true;
        menu->pointX = m_pressPoint.x;
        menu->pointY = m_pressPoint.y;
    }
    menu->ShowMenuTree(anchor);
    return true;
}

void CDisplayView::showDataTypeMenu(CItem *item, OV_HWND anchor)
{
    auto *menu = new CMenuTree("Change Item");
    const int current = item ? item->settings->GetTypeId() : 0;
    // The cell under the press point is stored for `itemClicked`, which places a new item there.
    const CItemArrangement::Cell cell = m_arrangement->XY_to_cell(m_pressPoint.x, m_pressPoint.y);
    m_menuRow = cell.row;
    m_menuColumn = cell.column;
    // Every kind in the registry's linked list gets an entry, and the item's present kind is
    // marked.
    for (const CItemSettingsType *kind = CItemSettingsType::head(); kind; kind = kind->next) {
        auto *entry = new CActionSheetItemDV(*kind, *this);
        entry->appearance = kind->typeId == current ? kAppearanceCurrent : 0;
        menu->Insert(entry);
    }
    if (m_window && anchor == m_window->hWnd()) {
        menu->atPoint = true;
        menu->pointX = m_pressPoint.x;
        menu->pointY = m_pressPoint.y;
    }
    menu->ShowMenuTree(anchor);
}

void CDisplayView::showDataTypeMenu(CItem *item, OV_HWND anchor, const std::function<void()> &whenChosen)
{
    selectedItem = item;
    addMode = false;
    // The callback is one-shot: `itemClicked` takes it and clears it.
    CActionSheetItemDV::callback = whenChosen;
    showDataTypeMenu(item, anchor);
}

// ---- Menu entries -------------------------------------------------------------------

std::function<void()> CActionSheetItemDV::callback;

CActionSheetItemDV::CActionSheetItemDV(const CDisplayView::CItemSettingsType &kind_, CDisplayView &page_)
    : CMenuTree::CItem(kind_.menuName), kind(kind_), page(page_), m_pageAlive(page_.lifeToken())
{
}

void CActionSheetItemDV::itemClicked()
{
    // The callback is taken and cleared before anything else, so it runs at most once and never
    // carries over to a later menu, even when the page is gone.
    std::function<void()> chosen = std::move(callback);
    callback = nullptr;
    if (m_pageAlive.expired())
        return;
    CDisplayView::CItemArrangement &grid = page.arrangement();
    // The kind's default size in pixels, rounded up to whole cells.
    auto cells = [](int pixels, double cell) { return cell > 0 ? int((pixels - 1) / cell + 1) : 1; };
    const int width = cells(kind.defaultWidth, grid.cellWidth);
    const int height = cells(kind.defaultHeight, grid.cellHeight);
    int column = page.menuColumn(), row = page.menuRow();
    // The item is shifted back so that it fits inside the grid, but not before row or column 0.
    // For example, 8 columns, width 3 and menu column 7 give column 5.
    if (int64_t(column) + width > grid.columns)
        column = std::max(0, grid.columns - width);
    if (int64_t(row) + height > grid.rows)
        row = std::max(0, grid.rows - height);

    CDisplayView::CItem *added = nullptr;
    if (page.addMode) {
        added = page.AddItem(&kind, row, column, height, width, 0);
    } else if (CDisplayView::CItem *selected = page.selectedItem) {
        // Choosing the kind the item already has replaces nothing, but the callback still runs.
        if (selected->settings->GetTypeId() == kind.typeId) {
            if (chosen)
                chosen();
            return;
        }
        const CDisplayView::CItemSettings &s = *selected->settings;
        // The old item's cells and layer are copied out before it is removed, and the selection is
        // cleared first so that it never points at the removed item; the new kind then takes the
        // same place.
        const int32_t r = s.row, c = s.column, h = s.height, w = s.width, layer = s.layer;
        page.selectedItem = nullptr;
        grid.RemoveItem(selected);
        added = page.AddItem(&kind, r, c, h, w, layer);
    } else {
        // With no selection the new item goes at the menu's cell on layer 0, as in add mode.
        added = page.AddItem(&kind, row, column, height, width, 0);
    }
    page.SelectItem(added);
    page.modified = true;
    if (chosen)
        chosen();
}

CActionSheetLevelItem::CActionSheetLevelItem(CDisplayView &page_, int32_t layer_)
    : CActionSheetItem("Layer:" + std::to_string(layer_)), page(page_), layer(layer_), m_pageAlive(page_.lifeToken())
{
}

void CActionSheetLevelItem::itemClicked()
{
    // The layer is applied to whatever is selected when the entry is chosen, only while the page
    // is alive.
    if (!m_pageAlive.expired() && page.selectedItem)
        page.arrangement().AdjustLayer(*page.selectedItem, layer);
}
