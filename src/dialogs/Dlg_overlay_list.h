#pragma once
// CDlg_overlay_list ("qrc:/QT/dlg_overlay_list.qml"): the overlay list, every
// mark, route and track of the user in one tree grouped by category path,
// with a search field, a sort order kept in the settings, a check box per row
// that shows or hides the objects on the charts, the click rules that select
// objects and open their editors, the two menus and the category operations.
//
// The dialog keeps no copy of the objects: an object row points at the
// object, every change goes to the object and the whole tree is then rebuilt
// from the managers (CreateOverlayTree). Rows, the selection and `anchor` do
// not outlive a rebuild; an action that runs later (a menu, a question, a
// file or name dialog, a sync's done) keeps a guarded pointer to the dialog
// and finds its row again by category path or object, else skips the tree.
//
// Which categories are open is kept in "overlay_cats.entf" (read at init,
// written when the dialog closes); a damaged or foreign file gives an empty
// outline and is rewritten at the next close.
// GUI thread only.
#include "core/ActionSheetMenu.h"
#include "core/Geometry.h"
#include "core/OV_HWND.h"
#include "core/PersistantData.h"
#include "core/SimpleGrid.h"
#include "core/TreeOutlineNode.h"
#include "overlays/Syncable.h"
#include "ui/OVDialog.h"

#include <QModelIndex>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class CSyncable;
class CTreeModel;
struct CDlg_overlay_list_Builder;
class TreeViewNode;

// What the overlay list asks of the application object beyond the maps
// (IMapPages): importing a file by its type. The application installs it at
// start-up; without it "Import" imports nothing.
class IOverlayListHost
{
public:
    virtual ~IOverlayListHost() = default;
    // Imports the file at `path` by its extension, widens `bounds` by what
    // it brought and reports its own failures to the user at `anchor`.
    virtual void importFileOfAnyType(OV_HWND anchor, const std::string &path, CBounds &bounds) = 0;
};
IOverlayListHost *overlayListHost();
// Installs `next` (null removes it); returns the previous one.
IOverlayListHost *setOverlayListHost(IOverlayListHost *next);

// The node itself when it carries an object, then every object row below
// it, depth first, children in list order.
void forEachChildLeafNode(TreeViewNode *node, const std::function<void(TreeViewNode *)> &fn);
// Every selected object row below `node`, in list order; descends only into
// categories (selected or not).
void forEachSelectedChildNode(TreeViewNode *node, const std::function<void(TreeViewNode *)> &fn);
// The category path of a row: the parent's path, ':' unless that is empty or
// already ends in ':', then the row's label. Empty for the root.
std::string getCategory(TreeViewNode *node);

// One entry of the category picker: the category at `category_path`,
// labelled with '/' before every ':' so that a category with sub-categories
// shows as an entry and beside it a submenu "<label>/" of its sub-categories.
class CategoryActionItem : public CMenuTree::CItem
{
public:
    CategoryActionItem(const std::string &label, const std::string &prefix);
    // Calls `callback` with the path, then empties it; nothing without one.
    void itemClicked() override;

    std::string category_path;
    // The receiver of the next choice; set by selectCategory.
    static std::function<void(const std::string &)> callback;
};

class CDlg_overlay_list : public COVDialog
{
    Q_OBJECT
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_overlay_list.qml";
    static constexpr const char *kOutlineFile = "overlay_cats.entf";

    enum sort_mode_e {
        SORT_ALPHA = 0,
        SORT_CREATED = 1,
        SORT_MODIFIED = 2,
        SORT_SIZE = 3,
        SORT_DISTANCE = 4,
    };
    // Settings of section "CDlg_overlay_list": "sort_mode", "reverse_sort".
    static int sort_mode;
    static bool reverse_sort;
    struct Persistant : PersistantData
    {
        Persistant() : PersistantData("CDlg_overlay_list") {}
        void DeclareData() override;
    };
    static Persistant persistor;

    explicit CDlg_overlay_list(QQuickItem *parent = nullptr);
    ~CDlg_overlay_list() override;

    // Opens the list at `anchor` (its centre), sorted, expanded and scrolled
    // to the selection. Null when nothing could be shown.
    static CDlg_overlay_list *showOverlayList(OV_HWND anchor);

    // ---- Tree ----
    void init();
    void CreateOverlayTree();
    void insert_in_category(CSyncable *object, const char *default_category, TreeViewNode *root);
    bool matchesSearch(CSyncable *object) const;
    void editItem(OV_HWND anchor, CSyncable *object);
    // Whether row a comes before its sibling b in the current order.
    bool lessThan(TreeViewNode *a, TreeViewNode *b) const;
    CTreeModel *treeModel() const { return tree_model; }

    // ---- Finding rows again after a rebuild ----
    // The category row at a ':'-separated path; null when there is none
    // (and for the empty path, which is the root).
    TreeViewNode *findCategoryNode(const std::string &path) const;
    // The row of `object` when it is still listed; `object` is only
    // compared, never read, so it may be gone.
    TreeViewNode *findObjectNode(const CSyncable *object, uint64_t id) const;

    // ---- The action scope of a row ----
    // No row or a selected object row: every selected object row; an
    // unselected object row: itself; a category: every object row below it.
    void forEachLeafNode(TreeViewNode *node, const std::function<void(TreeViewNode *)> &fn);
    void forEachLeafNode(TreeViewNode *node, std::function<void(CSyncable *)> &&fn);
    // The scope's objects of type T (COverlayMark, COverlayRoute or
    // COverlayTrack), in scope order.
    template <class T>
    void forEachNodeOfType(TreeViewNode *node, const std::function<void(T *)> &fn)
    {
        forEachLeafNode(node, [&fn](TreeViewNode *n) {
            auto *object = static_cast<CSyncable *>(nodeObject(n));
            if (object && object->GetTypeId() == T::kTypeId)
                fn(static_cast<T *>(object));
        });
    }
    static void *nodeObject(TreeViewNode *node);

    // ---- Categories ----
    // The category picker for moving `node`; `callback` gets the chosen path.
    void selectCategory(OV_HWND anchor, TreeViewNode *node, std::function<void(const std::string &)> callback);
    void add_category_action(TreeViewNode *node, CMenuTree *menu, const std::string &prefix, TreeViewNode *moved);
    // The picker menu of selectCategory, not shown (tests read it).
    CMenuTree *buildCategoryPicker(OV_HWND anchor, TreeViewNode *node);
    // Context menu "Move to...": the selected objects to a picked category.
    void moveSelectedTo(OV_HWND anchor, TreeViewNode *node);
    // "Category:Move to...", "Category:Rename...", "Category:New
    // Sub-category...", "Category:Remove category", main menu "New
    // Category...".
    void moveCategory(OV_HWND anchor, TreeViewNode *node);
    void renameCategory(OV_HWND anchor, TreeViewNode *node);
    void newSubCategory(OV_HWND anchor, TreeViewNode *node);
    void removeCategory(TreeViewNode *node);
    void newTopCategory(OV_HWND anchor);
    // What those do once the path or name is known (each ignores an empty
    // text, rebuilds the tree and publishes only objects it changed).
    void applyMoveSelected(const std::string &path);
    void applyMoveCategory(const std::string &oldPath, const std::string &label, const std::string &to);
    void applyRenameCategory(const std::string &oldPath, const std::string &newName);
    void applyNewSubCategory(const std::string &path, const std::string &name);
    void applyRemoveCategory(const std::string &oldPath);
    void applyNewTopCategory(const std::string &name);

    // ---- Menus ----
    void add_sort_menu(CActionSheetMenu *menu, const char *label, sort_mode_e mode);
    void editMarks(OV_HWND anchor, TreeViewNode *node);
    void editRoutes(OV_HWND anchor, TreeViewNode *node);
    void editTracks(OV_HWND anchor, TreeViewNode *node);
    void deleteItemsUnderNode(TreeViewNode *node);
    void export_items_under_node(TreeViewNode *node, QQuickItem *item);
    void sync_items_under_node(TreeViewNode *node, QQuickItem *item);

    CTreeModel *tree_model = nullptr;
    CSimpleGrid origin;
    CSyncable *selected = nullptr;
    QModelIndex anchor;
    bool multi_select = false;
    std::set<std::string> extra_categories;
    std::function<void(int)> editor_callback;
    std::string search_text;
    TreeOutlineNode outline;

public Q_SLOTS:
    void itemSelected(const QModelIndex &index, QQuickItem *item);
    void itemDoubleClicked(const QModelIndex &index, QQuickItem *item);
    void onRightClickedItem(const QModelIndex &index, QQuickItem *item);
    void onClickedCheckbox(const QModelIndex &index);
    void menuButtonClicked(QQuickItem *btn);
    void onSearchChanged(const QString &search);

protected:
    void onDismiss(int code) override;

private:
    void toggleRow(TreeViewNode *node);
    void moveObjectsTo(const std::vector<CSyncable *> &objects, const std::string &path);
    void expandPath(const std::string &path);
    // The category index of the rebuild under way; null between rebuilds.
    CDlg_overlay_list_Builder *m_builder = nullptr;
};
