// The overlay list's two menus: the main menu of its frame's menu button
// (import, sort order, templates, a new category, the cloud, custom icons,
// discarding everything) and the context menu of a tree item, which acts on
// that item's action scope (show, edit, fly through, move, export, send to
// the cloud, import into a category, multi-select, delete).
//
// A menu's actions, the questions they ask and the file dialogs they open
// run later, after the menu closed; by then the tree may have been rebuilt
// (its nodes deleted) or the dialog closed. So an action never keeps a node:
// it keeps the dialog through a guarded pointer, the clicked node as the
// labels of its path (found again when an operation needs it), and the
// scope as the objects it held when the menu opened, found again in the
// managers' lists by id. What is gone is skipped.
// GUI thread only.
#include "dialogs/Dlg_overlay_list.h"

#include "core/ActionSheetMenu.h"
#include "core/AppShell.h"
#include "core/CopyZtlDirectory.h"
#include "core/Heartbeat.h"
#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "core/file_utils.h"
#include "core/file_utils_exchange.h"
#include "core/formatMessage.h"
#include "core/platform_utils.h"
#include "core/utils.h"
#include "dialogs/MultiEdit.h"
#include "overlays/CloudSync.h"
#include "overlays/GPXOutput.h"
#include "overlays/GPXReader.h"
#include "overlays/IconManager.h"
#include "overlays/MarkManager.h"
#include "overlays/SelectedObject.h"
#include "overlays/TrackManager.h"
#include "ui/TreeModel.h"
#include "views/MapControllable.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace {

using Guard = QPointer<CDlg_overlay_list>;

// The anchor of what opens after the menu: the clicked item while it is
// there, else the dialog (a rebuild recycles the tree's items).
OV_HWND anchorOf(const OV_HWND &item, const Guard &dlg)
{
    return item ? item : OV_HWND(dlg.data());
}

std::function<void()> rebuildLater(Guard dlg)
{
    return [dlg] {
        if (dlg)
            dlg->CreateOverlayTree();
    };
}

// ---- Finding again what a menu was opened on ---------------------------------------------

// One object of a scope as it was when the menu opened. `object` is only
// compared until it has been found again in its manager's list.
struct ScopeObject
{
    CSyncable *object = nullptr;
    int type = 0;
    uint64_t id = 0;
    double created = 0;

    static ScopeObject of(CSyncable *object)
    {
        return ScopeObject{object, object->GetTypeId(), object->object_id, object->created_time};
    }
    // The live object, or null when it went (deleted, cleared, purged).
    CSyncable *find() const;
};
using Scope = std::vector<ScopeObject>;

// The same object while it is still in the list unchanged in identity,
// else the one that carries its id (a sync may have replaced it).
template <class T>
T *findIn(const std::vector<T *> &list, const ScopeObject &s)
{
    for (T *object : list)
        if (static_cast<CSyncable *>(object) == s.object && object->object_id == s.id &&
            object->created_time == s.created)
            return object->isDeleted() ? nullptr : object;
    if (s.id == 0)
        return nullptr;
    for (T *object : list)
        if (object->object_id == s.id && !object->isDeleted())
            return object;
    return nullptr;
}

CSyncable *ScopeObject::find() const
{
    switch (type) {
    case COverlayMark::kTypeId:
        return findIn(g_mark_manager.marks, *this);
    case COverlayRoute::kTypeId:
        return findIn(g_mark_manager.routes, *this);
    case COverlayTrack::kTypeId:
        return findIn(static_cast<const std::vector<COverlayTrack *> &>(g_track_manager), *this);
    default:
        return nullptr;
    }
}

Scope scopeOf(CDlg_overlay_list *dlg, TreeViewNode *node)
{
    Scope scope;
    dlg->forEachLeafNode(node, [&scope](CSyncable *object) {
        if (object)
            scope.push_back(ScopeObject::of(object));
    });
    return scope;
}

std::vector<CSyncable *> liveObjects(const Scope &scope)
{
    std::vector<CSyncable *> objects;
    for (const ScopeObject &s : scope)
        if (CSyncable *object = s.find())
            objects.push_back(object);
    return objects;
}

// A row, to be found again in the tree as it is when an action runs: a
// category by its path, an object row by its object.
struct NodeRef
{
    std::string path;
    const CSyncable *object = nullptr;
    uint64_t id = 0;

    static NodeRef of(TreeViewNode *node)
    {
        NodeRef ref;
        if (const auto *object = static_cast<const CSyncable *>(node->data)) {
            ref.object = object;
            ref.id = object->object_id;
        } else {
            ref.path = getCategory(node);
        }
        return ref;
    }
    TreeViewNode *find(CDlg_overlay_list *dlg) const
    {
        if (!dlg)
            return nullptr;
        return object ? dlg->findObjectNode(object, id) : dlg->findCategoryNode(path);
    }
};

// ---- What the entries do ----------------------------------------------------------------

void saveSortSettings(Guard dlg)
{
    CDlg_overlay_list::persistor.modified = true;
    PersistantData::SaveAll();
    if (dlg)
        dlg->CreateOverlayTree();
}

void importFiles(Guard dlg, OV_HWND anchor)
{
    ImportMultiFiles(anchor, "application/gpx+xml", "gpx,csv", [dlg, anchor](const std::vector<std::string> &paths) {
        CBounds box;
        for (const std::string &path : paths)
            if (IOverlayListHost *host = overlayListHost())
                host->importFileOfAnyType(anchor, path, box);
        if (dlg)
            dlg->CreateOverlayTree();
        return box.isValid();
    });
}

void discardAll(Guard dlg, OV_HWND anchor)
{
    g_mark_manager.ClearAll();
    g_track_manager.ClearAll();
    {
        // Every listener drops what it shows; the mark manager makes its
        // two files due.
        COverlayMark cleared;
        cleared.Dispatch(COverlayObject::ALL_CLEARED);
    }
    // No notice reaches the track manager: without this the tracks file
    // kept every track, and they all came back at the next start.
    g_track_manager.changed = true;
    CloudSync::ClearLastSyncTime();
    bool saved = false;
    if (ISyncDataSaver *saver = syncDataSaver()) {
        saved = saver->saveAllAppData();
    } else {
        saved = g_mark_manager.SaveIfNeeded();
        saved = g_track_manager.SaveIfNeeded() && saved;
        saved = PersistantData::SaveAll() && saved;
    }
    if (!saved)
        MessageBoxOK(anchor, "Discard all overlays",
                     "The emptied overlay files could not be written; the app tries again at the next save.");
    if (dlg)
        dlg->closeDialog(0);
}

void viewScope(Guard dlg, const Scope &scope, CBounds box)
{
    for (CSyncable *object : liveObjects(scope)) {
        if (!object->visible) {
            object->setVisible(true);
            DispatchSyncable(object, COverlayObject::ADDED_OR_MOVED);
        }
        CBounds b;
        if (object->getLonLatBounds(b)) {
            box.min_x = std::min(box.min_x, b.min_x);
            box.max_x = std::max(box.max_x, b.max_x);
            box.min_y = std::min(box.min_y, b.min_y);
            box.max_y = std::max(box.max_y, b.max_y);
        }
    }
    // An empty box shows nothing; the list closes all the same.
    if (IMapPages *maps = mapPages())
        maps->ShowAreaOnTheMap(box);
    if (dlg)
        dlg->closeDialog(0);
}

template <class T>
std::vector<T *> ofType(const std::vector<CSyncable *> &objects)
{
    std::vector<T *> list;
    for (CSyncable *object : objects)
        if (object->GetTypeId() == T::kTypeId)
            list.push_back(static_cast<T *>(object));
    return list;
}

// The editor of the one object of kind T, or the multi-edit of several.
template <class T>
void editObjects(Guard dlg, OV_HWND anchor, const std::vector<CSyncable *> &objects,
                 bool (*editMultiple)(OV_HWND, const std::vector<T *> &, std::function<void(int)>))
{
    if (!dlg)
        return;
    const std::vector<T *> list = ofType<T>(objects);
    if (list.size() == 1) {
        dlg->editItem(anchor, list.front());
    } else if (!list.empty()) {
        editMultiple(anchor, list, [dlg](int code) {
            if (dlg && dlg->editor_callback)
                dlg->editor_callback(code);
        });
    }
}

void flyThrough(Guard dlg, const Scope &scope, int type, OV_HWND anchor)
{
    for (CSyncable *object : liveObjects(scope)) {
        if (object->GetTypeId() != type)
            continue;
        if (type == COverlayRoute::kTypeId)
            static_cast<COverlayRoute *>(object)->on3DFlyThrough(anchor);
        else
            static_cast<COverlayTrack *>(object)->on3DFlyThrough(anchor);
    }
    if (dlg)
        dlg->closeDialog(0);
}

// Every object into one GPX file; true only when every object and the close
// were written. A failed write leaves the stream in error, so the close
// fails as well and the file that was there stays as it was.
bool writeGPX(const std::string &path, const std::vector<CSyncable *> &objects)
{
    CGPXOutput out(path);
    if (!out.file())
        return false;
    bool ok = true;
    for (CSyncable *object : objects)
        if (!object->WriteGPX(out.file())) {
            ok = false;
            break;
        }
    return out.close() && ok;
}

void exportScope(Guard dlg, const Scope &scope, OV_HWND anchor, const std::string &label)
{
    ExportFileAs(anchor, "application/gpx+xml", make_safe_filename(label) + ".gpx",
                 [dlg, scope, anchor](const std::string &path) {
                     if (path.empty())
                         return false;
                     if (writeGPX(path, liveObjects(scope)))
                         return true;
                     MessageBoxOK(anchorOf(anchor, dlg), "Export", "Could not write the file " + path + ".");
                     return false;
                 });
}

void syncScope(Guard dlg, const Scope &scope, OV_HWND anchor)
{
    // Stamped just before now, so that the sync that follows finds them
    // changed since the last one and sends them; nothing else changes.
    const double t = CHeartbeat::Timestamp() - 0.1;
    for (CSyncable *object : liveObjects(scope))
        object->modified_time = t;
    CloudSync::DoCloudSync(anchor, rebuildLater(dlg));
}

void importInto(Guard dlg, OV_HWND anchor, const std::string &category)
{
    ImportMultiFiles(anchor, "application/gpx+xml", "gpx", [dlg, category](const std::vector<std::string> &paths) {
        bool any = false;
        for (const std::string &path : paths)
            any = ImportGPXFileIntoCategory(path, category) || any;
        if (dlg)
            dlg->CreateOverlayTree();
        return any;
    });
}

void deleteObjects(Guard dlg, const Scope &scope)
{
    for (CSyncable *object : liveObjects(scope)) {
        // One locked since the question was asked stays.
        if (object->locked)
            continue;
        switch (object->GetTypeId()) {
        case COverlayMark::kTypeId:
            g_mark_manager.DeleteMark(static_cast<COverlayMark *>(object));
            break;
        case COverlayRoute::kTypeId:
            g_mark_manager.DeleteRoute(static_cast<COverlayRoute *>(object));
            break;
        case COverlayTrack::kTypeId:
            g_track_manager.DeleteTrack(static_cast<COverlayTrack *>(object));
            break;
        default:
            break;
        }
    }
    if (dlg)
        dlg->CreateOverlayTree();
}

std::string deleteQuestion(int unlocked, int locked)
{
    std::string text = stringprintf("Delete %d object%s.", unlocked, plural_s(unlocked));
    if (locked != 0)
        text += stringprintf(" (%d locked object%s NOT deleted). ", locked, plural_s(locked));
    return text + "\n\nAre you sure?";
}

} // namespace

// ---- The main menu -------------------------------------------------------------------------

void CDlg_overlay_list::add_sort_menu(CActionSheetMenu *menu, const char *label, sort_mode_e mode)
{
    Guard self(this);
    menu->Add(label, [self, mode] {
        // The order in force stays as it is, reverse flag included.
        if (sort_mode == mode)
            return;
        sort_mode = mode;
        reverse_sort = false;
        saveSortSettings(self);
    }, sort_mode == mode ? 5 : 0);
}

void CDlg_overlay_list::menuButtonClicked(QQuickItem *btn)
{
    Guard self(this);
    const OV_HWND at(btn);
    auto menu = std::make_unique<CMenuTree>("");

    menu->Add("Import", [self, at] { importFiles(self, anchorOf(at, self)); });
    add_sort_menu(menu.get(), "Sort:Alpha-numeric", SORT_ALPHA);
    add_sort_menu(menu.get(), "Sort:Size", SORT_SIZE);
    add_sort_menu(menu.get(), "Sort:Distance", SORT_DISTANCE);
    add_sort_menu(menu.get(), "Sort:Creation date", SORT_CREATED);
    add_sort_menu(menu.get(), "Sort:Modification date", SORT_MODIFIED);
    menu->Add("Sort:Reverse", [self] {
        reverse_sort = !reverse_sort;
        saveSortSettings(self);
    }, reverse_sort ? 5 : 0);
    menu->Add("Edit Defaults:Mark Template", [self, at] { g_mark_manager.EditDefaultMark(anchorOf(at, self)); });
    menu->Add("Edit Defaults:Route Template", [self, at] { g_mark_manager.EditDefaultRoute(anchorOf(at, self)); });
    menu->Add("Edit Defaults:Track Template", [self, at] { g_track_manager.EditDefaultTrack(anchorOf(at, self)); });
    menu->Add("New Category...", [self, at] {
        if (self)
            self->newTopCategory(anchorOf(at, self));
    });
    menu->Add("Cloud Sync", [self, at] { CloudSync::DoCloudSync(anchorOf(at, self), rebuildLater(self)); });
    menu->Add("Fetch all from cloud", [self, at] {
        const OV_HWND a = anchorOf(at, self);
        MessageBoxYes(a, "Fetch all from cloud",
                      "Download all overlays from your Orvane cloud account, over-writing any changes on this device. "
                      "Do you want to proceed?",
                      [self, a] { CloudSync::SyncAllFromCloud(a, rebuildLater(self)); });
    });
    menu->Add("Custom Icons:Import", [self, at] {
        chooseFolder(anchorOf(at, self), "", [](const std::string &folder) {
            if (!folder.empty())
                CIconManager::importAllCustomIcons(folder);
        });
    });
    const std::string icons = getAppDirectory() + "/Icons";
    if (isDirectory(icons)) {
        menu->Add("Custom Icons:Delete Unused", [] { CIconManager::deleteUnusedIcons(); });
        // The user's own icon files go for good: asked first, as "Discard All" is.
        menu->Add("Custom Icons:Clear All", [self, at, icons] {
            MessageBoxYes(anchorOf(at, self), "Clear all custom icons", "Remove all custom icons from the app?",
                          [icons] {
                              CIconManager::clearIconCache();
                              deleteDirectorySingleLevel(icons);
                          });
        });
    }
    menu->Add("Discard All", [self, at] {
        const OV_HWND a = anchorOf(at, self);
        MessageBoxYes(a, "Discard all overlays",
                      "Remove all Routes, Marks and Tracks from the app?\n\n"
                      "Data is not removed from the Cloud, and may be restored by doing a Cloud Sync.",
                      [self, a] { discardAll(self, a); });
    }, 2);
    // The popup owns the menu from here on.
    menu.release()->ShowMenuTree(at);
}

// ---- The context menu ---------------------------------------------------------------------

void CDlg_overlay_list::onRightClickedItem(const QModelIndex &index, QQuickItem *item)
{
    if (!tree_model || !index.isValid())
        return;
    TreeViewNode *node = tree_model->getNode(index);
    if (!node || node == &tree_model->root)
        return;
    if (!node->data) {
        tree_model->root.deSelectAll();
        anchor = QModelIndex();
    } else if (usingMouseInterface()) {
        if (!node->selected) {
            tree_model->root.deSelectAll();
            node->select();
        }
        anchor = index;
    } else if (multi_select) {
        if (!node->selected) {
            // A long press extends the selection from the anchor and opens
            // nothing.
            if (!tree_model->selectRange(anchor, index))
                node->select();
            anchor = index;
            return;
        }
    } else if (!node->selected) {
        tree_model->root.deSelectAll();
        node->select();
    }

    Guard self(this);
    const OV_HWND at(item);
    const NodeRef ref = NodeRef::of(node);
    const bool category = node->data == nullptr;

    // The scope and its counts, once, as the menu opens.
    const auto scope = std::make_shared<const Scope>(scopeOf(this, node));
    auto unlockedScope = std::make_shared<Scope>();
    int locked = 0, unlocked = 0, marks = 0, routes = 0, tracks = 0;
    for (const ScopeObject &s : *scope) {
        if (s.object->locked) {
            ++locked;
        } else {
            ++unlocked;
            unlockedScope->push_back(s);
        }
        marks += s.type == COverlayMark::kTypeId;
        routes += s.type == COverlayRoute::kTypeId;
        tracks += s.type == COverlayTrack::kTypeId;
    }

    auto menu = std::make_unique<CMenuTree>("Overlays menu");
    const CBounds bounds = node->bounds;
    menu->Add("View", [self, scope, bounds] { viewScope(self, *scope, bounds); }, 1);

    const auto editEntry = [&](int count, const char *one, const char *many, auto editMultiple) {
        if (count > 0)
            menu->Add(count == 1 ? std::string(one) : stringprintf(many, count), [self, scope, at, editMultiple] {
                editObjects(self, anchorOf(at, self), liveObjects(*scope), editMultiple);
            });
    };
    const auto flyEntry = [&](int count, int type) {
        if (count == 1)
            menu->Add("3D Fly-through", [self, scope, at, type] { flyThrough(self, *scope, type, anchorOf(at, self)); });
    };
    editEntry(marks, "Edit Mark", "Edit %d marks", &EditMultipleMarks);
    editEntry(routes, "Edit Route", "Edit %d routes", &EditMultipleRoutes);
    flyEntry(routes, COverlayRoute::kTypeId);
    editEntry(tracks, "Edit Track", "Edit %d tracks", &EditMultipleTracks);
    flyEntry(tracks, COverlayTrack::kTypeId);

    // The category operations work on the node found again; once it is
    // gone from the tree they do nothing.
    using Operation = void (*)(CDlg_overlay_list *, OV_HWND, TreeViewNode *);
    const auto onNode = [&](const char *label, Operation operation) {
        menu->Add(label, [self, ref, at, operation] {
            if (TreeViewNode *n = ref.find(self.data()))
                operation(self.data(), anchorOf(at, self), n);
        });
    };
    if (!category) {
        onNode("Move to...", [](CDlg_overlay_list *d, OV_HWND a, TreeViewNode *n) { d->moveSelectedTo(a, n); });
    } else {
        onNode("Category:Move to...", [](CDlg_overlay_list *d, OV_HWND a, TreeViewNode *n) { d->moveCategory(a, n); });
        onNode("Category:Rename...", [](CDlg_overlay_list *d, OV_HWND a, TreeViewNode *n) { d->renameCategory(a, n); });
        onNode("Category:New Sub-category...",
               [](CDlg_overlay_list *d, OV_HWND a, TreeViewNode *n) { d->newSubCategory(a, n); });
        onNode("Category:Remove category", [](CDlg_overlay_list *d, OV_HWND, TreeViewNode *n) { d->removeCategory(n); });
    }

    const std::string label = node->label;
    menu->Add("Export", [self, scope, at, label] { exportScope(self, *scope, anchorOf(at, self), label); });
    menu->Add("Send to Cloud", [self, scope, at] {
        const OV_HWND a = anchorOf(at, self);
        MessageBoxYes(a, "Send to Cloud",
                      "The selected objects will be uploaded to your Orvane cloud account, over-writing any changes "
                      "made on other devices. Do you want to proceed?",
                      [self, scope, a] { syncScope(self, *scope, a); });
    });
    if (category) {
        const std::string path = getCategory(node);
        menu->Add("Import here", [self, at, path] { importInto(self, anchorOf(at, self), path); });
    }

    if (!usingMouseInterface())
        menu->Add(multi_select ? "Cancel selection" : "Multi-Select", [self, ref] {
            if (!self || !self->tree_model)
                return;
            self->multi_select = !self->multi_select;
            self->tree_model->root.deSelectAll();
            if (!self->multi_select || !ref.object)
                return;
            if (TreeViewNode *n = ref.find(self.data())) {
                n->select();
                self->anchor = self->tree_model->getIndex(n);
            }
        });

    if (unlocked > 0) {
        const std::string text = deleteQuestion(unlocked, locked);
        menu->Add("Delete", [self, unlockedScope, at, text] {
            // Exactly the objects counted in the question go, found again
            // by id: not whatever the scope holds when the answer comes.
            MessageBoxYes(anchorOf(at, self), "Delete objects", text,
                          [self, unlockedScope] { deleteObjects(self, *unlockedScope); });
        }, 2);
    }
    // The popup owns the menu from here on.
    menu.release()->ShowMenuTree(at);
}

// ---- The same actions on a node's scope as it is now ----------------------------------------

void CDlg_overlay_list::editMarks(OV_HWND anchor, TreeViewNode *node)
{
    editObjects(Guard(this), anchor, liveObjects(scopeOf(this, node)), &EditMultipleMarks);
}

void CDlg_overlay_list::editRoutes(OV_HWND anchor, TreeViewNode *node)
{
    editObjects(Guard(this), anchor, liveObjects(scopeOf(this, node)), &EditMultipleRoutes);
}

void CDlg_overlay_list::editTracks(OV_HWND anchor, TreeViewNode *node)
{
    editObjects(Guard(this), anchor, liveObjects(scopeOf(this, node)), &EditMultipleTracks);
}

void CDlg_overlay_list::deleteItemsUnderNode(TreeViewNode *node)
{
    Scope scope = scopeOf(this, node);
    std::erase_if(scope, [](const ScopeObject &s) { return s.object->locked != 0; });
    deleteObjects(Guard(this), scope);
}

void CDlg_overlay_list::export_items_under_node(TreeViewNode *node, QQuickItem *item)
{
    if (node)
        exportScope(Guard(this), scopeOf(this, node), OV_HWND(item), node->label);
}

void CDlg_overlay_list::sync_items_under_node(TreeViewNode *node, QQuickItem *item)
{
    syncScope(Guard(this), scopeOf(this, node), OV_HWND(item));
}
