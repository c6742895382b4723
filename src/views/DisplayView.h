#pragma once
// Pages of display items.
//
// A page (CDisplayView) is a grid of cells, one per 1/8 inch of its screen
// layout, holding the settings of its items (CItemSettings, what the layout
// file stores) and, while the page is on a window, their live items (CItem).
// Every item belongs to a kind: a registration record (CItemSettingsType)
// with its type id, menu name, default layer and size, and a settings type in
// the serialisation registry under the same id. Pages live in page sets, one
// per screen layout (CDisplayViewPageSet), inside the one arrangement set
// (CDisplayViewArrangementSet) that the application object owns.
//
// Threads: GUI thread only; nothing here is locked. The kind registry is
// filled before main() and only read afterwards.
#include "core/Geometry.h"
#include "core/OV_HWND.h"
#include "core/Serializable.h"

#include <cstdint>
#include <functional>

class CActionSheetMenu;
class QPainter;
class QPixmap;
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CDisplayViewPageSet;
class CDisplayViewArrangementSet;

class CDisplayView : public CSerializable
{
public:
    class IWindow;
    class ITxtWindow;
    class IButtonWindow;
    class CItemSettingsType;
    class CItemSettings;
    class CItem;
    class CItemText;
    class CItemMultilineText;
    class CItemDraw;
    class CItem3D;
    class CItemButton;
    class CItemStaticImage;
    class CItemArrangement;

    // Limits of what the user may create: a page set holds at most kMaxPages
    // pages. Files holding more are read whole.
    static constexpr int kMaxPages = 100;
    static constexpr int kSignatureLength = 5;
    // Kind of the background image, left out of page signatures.
    static constexpr int kBackgroundImageType = 120;

    explicit CDisplayView(CDisplayViewPageSet *pageSet);
    ~CDisplayView() override;
    CDisplayView(const CDisplayView &) = delete;
    CDisplayView &operator=(const CDisplayView &) = delete;

    bool Serialize(IOStream &stream) override;

    void Attach(IWindow &window, OV_HWND anchor = OV_HWND());
    void DetachFromWindow();
    bool Resized(bool mayChangePageSet);
    void AdjustCellsForScreen();
    bool gridNeedsAdjusting() const;

    CItem *AddItem(const CItemSettingsType *type, int row, int column, int height, int width, int layer);
    CItem *AddFullPageItem(const CItemSettingsType *type);
    CItem *NextItemAt(int row, int column, CItem *after) const;
    CItem *findItemAt(const std::set<int> &types, int row, int column) const;
    void forAllItemsOfType(int type, const std::function<void(CItem *)> &function) const;
    CItemSettings *FindLargestItemOfTypes(const std::set<int> &types, int &best) const;

    std::string getPageName();
    bool isCurrentPage() const;
    bool isArranging() const;
    void ClearAll();
    void SaveIfNeeded();
    double compareSignature(const int *signature) const;
    // Recomputes the signature from the items (largest first).
    void computeSignature();

    CItemArrangement &arrangement() { return *m_arrangement; }
    const CItemArrangement &arrangement() const { return *m_arrangement; }
    IWindow *window() const { return m_window; }
    CDisplayViewPageSet *pageSet() const { return m_pageSet; }
    void setPageSet(CDisplayViewPageSet *pageSet);
    CDisplayViewArrangementSet *arrangementSet() const;

    // Layout editing: the page item passes its pointer and key events here
    // (page-window pixels). They change nothing unless the arrangement set
    // is arranging.
    bool onMouseDown(double x, double y);
    bool onMouseDragged(double x, double y);
    bool onMouseUp(double x, double y);
    bool rightMouseDown(double x, double y);
    bool rightMouseDownOnRowCol(int row, int column, OV_HWND anchor);
    bool onKeyPressed(int key, int modifiers);
    void SelectItem(CItem *item);
    // The same, only while arranging.
    void selectItem(CItem *item);
    void AdjustSelectedItemPosition();
    void showDataTypeMenu(CItem *item, OV_HWND anchor);
    void showDataTypeMenu(CItem *item, OV_HWND anchor, const std::function<void()> &whenChosen);
    // Ends editing on this page: no selection, the window redrawn.
    void clearSelection();
    // Expires when the page goes: what may outlive it (menu entries) checks.
    std::weak_ptr<bool> lifeToken() const { return m_alive; }
    // Whether the pointer of the gesture in progress has dragged.
    bool pressDragged() const { return m_dragged; }
    // The cell (row, column) where the kind menu was asked for.
    int menuRow() const { return m_menuRow; }
    int menuColumn() const { return m_menuColumn; }

    std::string name;
    int32_t signature[kSignatureLength] = {0, 0, 0, 0, 0};
    bool modified = false;
    bool addMode = false;
    CItem *selectedItem = nullptr;
    FRect selection{0, 0, 0, 0};

private:
    void selectionFromItem();
    void askToRemoveSelected();

    CDisplayViewPageSet *m_pageSet;
    CItemArrangement *m_arrangement;
    IWindow *m_window = nullptr;

    // The gesture in progress (layout editing).
    FPoint m_pressPoint{0, 0};
    double m_pressTime = 0;
    // The selected item's cells before the change in progress.
    RECT m_beforeCells{0, 0, 0, 0};
    bool m_haveBeforeCells = false;
    // Expires with the page: menu entries and answers check it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_menuRow = 0;
    int m_menuColumn = 0;
    bool m_moving = false;
    bool m_resizing = false;
    bool m_dragged = false;
    bool m_newlySelected = false;
    bool m_rightPress = false;
};

// The on-screen window of a page or an item. The page window also makes the
// windows of its items. Sizes and positions in pixels.
class CDisplayView::IWindow
{
public:
    virtual ~IWindow() = default;
    virtual void GetSize(int &width, int &height) = 0;
    virtual void Move(double x, double y, double width, double height) = 0;
    virtual void SetLayer(int layer) = 0;
    // Removes the window; it goes away through the event loop.
    virtual void Destroy() = 0;
    // The page leaves this window.
    virtual void DetachData() {}
    virtual void Invalidate() {}
    virtual OV_HWND hWnd() = 0;
    // Safe-area insets: top, bottom, left, right, then the four corners.
    virtual void GetInsets(double insets[8])
    {
        for (int i = 0; i < 8; ++i)
            insets[i] = 0;
    }
    // Windows of items, children of this page window; null when one cannot
    // be made. A text window shows a value under a title (or several lines
    // of text); a painted window calls the item's onDraw; a button window
    // calls its OnClick; an image window shows a picture from the resources.
    virtual ITxtWindow *CreateTextWindow(bool multiline) = 0;
    virtual IWindow *CreatePaintWindow(CItemDraw &item) = 0;
    virtual IButtonWindow *CreateButtonWindow(CItemButton &item) = 0;
    virtual IWindow *CreateImageWindow(const std::string &image) = 0;
    // The live item this window shows, set right after the window is made
    // (null for button and image windows, which need none).
    virtual void SetItem(CItem *) {}
};

class CDisplayView::ITxtWindow : public virtual CDisplayView::IWindow
{
public:
    virtual void SetTitleUnits(const std::string &title, const std::string &units) = 0;
    virtual void SetValue(const std::string &text) = 0;
};

class CDisplayView::IButtonWindow : public virtual CDisplayView::IWindow
{
public:
    virtual void SetLabel(const std::string &text) = 0;
    virtual void SetLabelColor(uint32_t colour) = 0;
    virtual void SetIcon(QPixmap *icon) = 0;
    // An icon from the resources, `width` logical pixels wide.
    virtual void SetIcon(const std::string &resource, double width) = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

// Registration record of an item kind: one static record per kind, pushed
// onto the registry list before main(). The list holds the kinds in the
// reverse of their registration order.
class CDisplayView::CItemSettingsType
{
public:
    using Factory = CItemSettings *(*)(const CItemSettingsType &);
    CItemSettingsType(const char *menuName, int typeId, int defaultLayer, int defaultWidth, int defaultHeight,
                      Factory factory);

    static const CItemSettingsType *findType(int id);
    static std::string getNameOfType(int id);
    static const CItemSettingsType *head() { return first_type; }
    // Gives kind `id` the settings factory of its item class. The areas
    // above this one (instruments, the 3D map) install their kinds at
    // start-up, before any layout is read; ids, names, layers and sizes
    // stay this table's. False when no kind has that id.
    static bool installFactory(int id, Factory factory);

    const char *menuName;
    int32_t typeId;
    int32_t defaultLayer;
    int32_t defaultWidth;
    int32_t defaultHeight;
    // Set when the first settings of a kind whose items carry a per-layout
    // index are made.
    mutable bool indexed = false;
    const CItemSettingsType *next;
    Factory factory;

private:
    static const CItemSettingsType *first_type;
};

// What a page stores of one item: its cell rectangle, layer and lock, then
// whatever the kind adds. Sections of the record that this version does not
// know are kept and written back unchanged.
class CDisplayView::CItemSettings : public CSerializable
{
public:
    explicit CItemSettings(const CItemSettingsType &type);
    bool Serialize(IOStream &stream) override;
    int GetTypeId() const override { return m_type.typeId; }
    // The live item whose window is a child of the page window; may be null.
    virtual CItem *CreateItem(IWindow &pageWindow);
    virtual void SetIndex(int) {}

    const CItemSettingsType &kind() const { return m_type; }
    std::string getTypeName() const;
    void adjustToFitView(int columns, int rows);
    RECT cellRect() const { return RECT{column, row, column + width, row + height}; }
    void setRect(int row_, int column_, int height_, int width_)
    {
        row = row_;
        column = column_;
        height = height_;
        width = width_;
    }
    // The legacy layer field to write while the layer stays `layer` (files
    // made for older versions carry their own value there).
    void keepLegacyLayer(int32_t legacy)
    {
        m_legacyLayer = legacy;
        m_legacyFor = layer;
    }

    int32_t row = -1;
    int32_t column = -1;
    int32_t height = -1;
    int32_t width = -1;
    int32_t layer = 5;
    bool locked = false;

protected:
    // The kind's own sections after the base section.
    virtual bool SerializeKind(IOStream &) { return true; }

private:
    const CItemSettingsType &m_type;
    std::vector<uint8_t> m_unknownTail;
    int32_t m_legacyLayer = 0;
    int32_t m_legacyFor = -1000;
};

// A live item: exists while its page is on a window; owns its window.
class CDisplayView::CItem
{
public:
    CItem(CItemSettings &settings, bool interactive);
    virtual ~CItem();
    CItem(const CItem &) = delete;
    CItem &operator=(const CItem &) = delete;

    virtual void addMenus(CActionSheetMenu &, OV_HWND) {}
    virtual void addEditMenus(CActionSheetMenu &, OV_HWND) {}
    // Called just before the layout removes the item for good.
    virtual void onItemRemoved() {}
    // The item's context menu; true when it had entries.
    virtual bool onRightClick(int x, int y);

    OV_HWND hWnd() const;
    bool hitTest(int row, int column) const;
    bool overlapsWith(const RECT &rect) const;
    void ItemWasModified();

    CItemSettings *settings;
    IWindow *window = nullptr;
    CDisplayView *page = nullptr;
    bool interactive;
    bool edgeFlag = false;
};

class CDisplayView::CItemText : public CDisplayView::CItem
{
public:
    CItemText(CItemSettings &settings, IWindow &pageWindow, bool interactive);
    void SetTitleUnits(const std::string &title, const std::string &units);
    void SetValue(const std::string &text);

protected:
    ITxtWindow *m_text = nullptr;
};

class CDisplayView::CItemMultilineText : public CDisplayView::CItem
{
public:
    CItemMultilineText(CItemSettings &settings, IWindow &pageWindow, bool interactive);
    void SetValue(const std::string &text);

protected:
    ITxtWindow *m_text = nullptr;
};

class CDisplayView::CItemDraw : public CDisplayView::CItem
{
public:
    CItemDraw(CItemSettings &settings, IWindow &pageWindow, bool interactive);
    virtual void onDraw(QPainter *painter, double width, double height) = 0;

protected:
    // For a kind that makes a window of its own.
    CItemDraw(CItemSettings &settings, bool interactive) : CItem(settings, interactive) {}
};

// A 3D item makes its own window.
class CDisplayView::CItem3D : public CDisplayView::CItem
{
public:
    CItem3D(CItemSettings &settings, IWindow &) : CItem(settings, false) {}
};

class CDisplayView::CItemButton : public CDisplayView::CItem
{
public:
    CItemButton(CItemSettings &settings, IWindow &pageWindow);
    void SetLabel(const std::string &text);
    void SetLabelColor(uint32_t colour);
    void SetIcon(QPixmap *icon);
    void SetIcon(const std::string &resource, double width);
    void SetEnabled(bool enabled);
    virtual void OnClick() = 0;

protected:
    IButtonWindow *m_button = nullptr;
};

class CDisplayView::CItemStaticImage : public CDisplayView::CItem
{
public:
    CItemStaticImage(CItemSettings &settings, IWindow &pageWindow, const std::string &image);
};

// The grid of a page: its item settings (owned, in insertion order) and,
// while the page is shown, the live items ordered by layer (bottom first;
// equal layers in insertion order).
class CDisplayView::CItemArrangement : public CSerializable
{
public:
    explicit CItemArrangement(CDisplayViewPageSet *pageSet) : m_pageSet(pageSet) {}
    ~CItemArrangement() override;
    CItemArrangement(const CItemArrangement &) = delete;
    CItemArrangement &operator=(const CItemArrangement &) = delete;

    // The grid section and the item-list section.
    bool Serialize(IOStream &stream) override;

    struct Cell
    {
        int row;
        int column;
    };
    Cell XY_to_cell(double x, double y) const;
    Cell XY_to_nearest_cell_boundary(double x, double y) const;
    void GetItemRect(const CItem &item, FRect &rect) const;
    void PositionItem(CItem &item) const;
    void Resized(double width, double height);
    void CreateItems(CDisplayView &page);
    void DestroyItems();
    void AdjustCellsForScreen();
    void RemoveItem(CItem *item);
    void RemoveItem(CItemSettings *settings);
    void AdjustLayer(CItem &item, int layer);
    bool findSpaceForItem(CItem *item) const;
    void AdjustLayoutAroundtem(CItem *item);
    CItem *FindItem(const CItemSettings *settings) const;
    bool Matches(const CItemArrangement *other) const;
    void GetItemTypesBySize(std::multimap<int64_t, int> &out) const;
    void Get5LargestItems(int32_t *out) const;
    void ReIndexItemsOfType(int type, int &counter);
    void clear();

    // Enters a live item into the layer order, after the items of its layer.
    void insertLive(CItem *item);
    void setPageSet(CDisplayViewPageSet *pageSet) { m_pageSet = pageSet; }

    int32_t rows = -1;
    int32_t columns = -1;
    int32_t margin = 3;
    double cellWidth = -1;
    double cellHeight = -1;
    double pageWidth = 0;
    double pageHeight = 0;
    std::list<CItemSettings *> items;
    std::multimap<int, CItem *> layers;

private:
    void destroyLive(CItem *item);
    void eraseLive(CItem *item);
    void markSetModified();

    CDisplayViewPageSet *m_pageSet;
};

// One screen layout: the pages made for one screen size (1/100 inch).
class CDisplayViewPageSet : public CSerializable
{
public:
    using PageList = std::list<CDisplayView *>;

    explicit CDisplayViewPageSet(CDisplayViewArrangementSet *owner) : m_owner(owner) {}
    ~CDisplayViewPageSet() override;
    CDisplayViewPageSet(const CDisplayViewPageSet &) = delete;
    CDisplayViewPageSet &operator=(const CDisplayViewPageSet &) = delete;

    // The page-set section only; its pages follow it in the file and are read
    // and written by the arrangement set.
    bool Serialize(IOStream &stream) override;

    CDisplayView *getCurrentPage();
    // The current page without making one; null when there is none.
    CDisplayView *getCurrentPageIfAny() const { return m_current == m_pages.end() ? nullptr : *m_current; }
    void checkCurrentPage();
    void setPage(CDisplayView *page);
    CDisplayView *nextPage();
    CDisplayView *previousPage();
    // False (and nothing added) when the set already holds kMaxPages pages.
    bool AddNewPage();
    void RemovePageAt(const PageList::iterator &position);
    void RemoveCurrentPage();
    void AdjustPagesForScreen();
    void clear();

    std::pair<CDisplayView *, double> bestPageForSignature(const int *signature);
    void setBestPageForSignature(const int *signature);
    CDisplayView *FindPageMatching(const CDisplayView *page);
    void ReIndexItems();
    void ReIndexItemsOfType(int type);

    int SizeDifference(int width, int height) const;
    std::string getScreenName() const;

    CDisplayViewArrangementSet *owner() const { return m_owner; }
    void setOwner(CDisplayViewArrangementSet *owner) { m_owner = owner; }
    PageList &pages() { return m_pages; }
    const PageList &pages() const { return m_pages; }
    // Appends a page that was read or built elsewhere; the set owns it.
    void appendPage(CDisplayView *page);

    std::string name;
    int32_t width = 640;
    int32_t height = 320;
    double insets[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    bool modified = false;

    // Pages the section announced; the arrangement set reads them.
    int32_t pagesInFile = 0;

private:
    CDisplayViewArrangementSet *m_owner;
    PageList m_pages;
    PageList::iterator m_current = m_pages.end();
};

// All screen layouts with the current one; the page-layout files.
class CDisplayViewArrangementSet : public CSerializable
{
public:
    static constexpr int kLayoutMagic = 0x47F8FB82;
    static constexpr int kPageMagic = 0x71831AB9;
    static constexpr int kMaxPageSets = 25;

    CDisplayViewArrangementSet() = default;
    ~CDisplayViewArrangementSet() override;
    CDisplayViewArrangementSet(const CDisplayViewArrangementSet &) = delete;
    CDisplayViewArrangementSet &operator=(const CDisplayViewArrangementSet &) = delete;

    bool Serialize(IOStream &stream) override;

    // Turns arranging on; the first time ever it shows the hint on editing.
    void EditLayout(OV_HWND anchor);
    static bool shown_layout_hint;
    struct Persistant;
    // Opens a help topic; installed by the application.
    static std::function<void(const std::string &)> showHelp;

    CDisplayViewPageSet *getPageSet();
    CDisplayViewPageSet *currentPageSet() const { return m_current; }
    void setPageset(CDisplayViewPageSet *set);
    CDisplayViewPageSet *FindBestFitPageSet(int width, int height);
    void setBestPagesetForWindowSize(int width, int height);
    // A new screen layout of the given size (1/100 inch) with one page, made
    // current. False (nothing added) when kMaxPageSets are there already.
    bool AddNewArrangement(int width, int height);
    void RemoveCurrentArrangement();
    void RemoveArrangement(CDisplayViewPageSet *set);
    void splicePagesets(std::list<CDisplayViewPageSet *> &sets);
    void clear();
    void getCurrentPageSignature();
    std::list<CDisplayViewPageSet *> &pageSets() { return m_sets; }

    // Files (all in the application data folder unless a path is given).
    void loadInitialLayout();
    bool ReadFileWithMagic(const std::string &path);
    bool WriteFileWithMagic(const std::string &path);
    bool LoadFile(const std::string &path, int windowWidth, int windowHeight);
    bool save_layout_if_changed();
    void saveBackupLayout();
    void revertToSavedLayout(int windowWidth, int windowHeight);
    void restoreDefaultLayout(int windowWidth, int windowHeight);

    static std::string layoutPath();
    static std::string backupPath();
    static std::string currentPagePath();

    int32_t signature[CDisplayView::kSignatureLength] = {0, 0, 0, 0, 0};
    bool arranging = false;
    bool changed = false;
    double pixelsPerInch = 96;

private:
    // A layout file that does not read: kept under a new name, then the
    // backup or else the default layout is loaded, and the user told once.
    void recoverFromUnreadableLayout();

    std::list<CDisplayViewPageSet *> m_sets;
    CDisplayViewPageSet *m_current = nullptr;
    bool m_toldUnreadable = false;
};
