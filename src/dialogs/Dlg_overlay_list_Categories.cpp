// The overlay list's categories: the category picker, moving the selected
// objects, moving, renaming and removing a category, and the categories
// made in the dialog (kept while it is open, or until an object uses them).
// An object whose category path an operation leaves as it was is neither
// stamped nor published, so that a cancelled or unchanged rename never
// makes the next sync overwrite what other devices changed.
#include "dialogs/Dlg_overlay_list.h"

#include "overlays/SelectedObject.h"
#include "ui/Dlg_Rename.h"
#include "ui/TreeModel.h"

#include <utility>

// The receiver of the next picker choice, shared by every entry. An entry click empties it first,
// so a second click on a picker entry does nothing.
std::function<void(const std::string &)> CategoryActionItem::callback;

namespace {

// The appearance of the separator between the category entries and the extra entries below them.
constexpr int kSeparatorAppearance = 6;

// Writes '/' before each ':' and keeps the ':'. For example, "Hikes:Alps" becomes "Hikes/:Alps".
std::string labelOfPath(const std::string &path)
{
    std::string label;
    label.reserve(path.size() + 8);
    for (char c : path) {
        if (c == ':')
            label += '/';
        label += c;
    }
    return label;
}

// An object of the tree kept across a later rebuild: compared by address
// and id, never read until it is found listed again.
struct KeptObject
{
    CSyncable *object;
    uint64_t id;
};

// The new-name dialog at `anchor`; `handler` gets the typed name when the
// dialog was accepted with a non-empty name.
void askName(OV_HWND anchor, const char *title, const std::string &initial,
             std::function<void(const std::string &)> handler)
{
    COVDialog::ShowDialog<CDlg_Rename>(anchor.data(), QPointF(), [&](CDlg_Rename *dlg) {
        dlg->title = QString::fromUtf8(title);
        dlg->name = QString::fromStdString(initial);
        dlg->on_result = [dlg, handler = std::move(handler)](const std::string &text) {
            // Any dismiss code other than 0, or an empty text, drops the answer, so a cancelled
            // dialog never reaches `handler`.
            if (dlg->dismissCode() != 0 || text.empty())
                return;
            std::string name = text;
            // The name is cut to fit before the handler sees it. The empty check runs on the uncut
            // text.
            CSerializable::CutToFit(name);
            handler(name);
        };
    });
}

// The picker's receiver now, called without emptying it.
void callReceiver(const std::string &path)
{
    // Works on a copy and leaves the receiver set, unlike itemClicked. The extra picker entries
    // use it after their own name dialog.
    if (auto receiver = CategoryActionItem::callback)
        receiver(path);
}

// Publishes an object whose category an operation changed.
void categoryChanged(CSyncable *object) { DispatchSyncable(object, COverlayObject::update_action(2)); }

} // namespace

// ---- Picker entries -----------------------------------------------------------------------

CategoryActionItem::CategoryActionItem(const std::string &label, const std::string &prefix)
    : CMenuTree::CItem(labelOfPath(prefix.empty() ? label : prefix + ":" + label)),
      category_path(prefix.empty() ? label : prefix + ":" + label)
{
    appearance = 0;
}

void CategoryActionItem::itemClicked()
{
    if (!callback)
        return;
    // Emptied before the call, so a receiver that installs a new callback (another picker) keeps
    // it.
    auto receiver = std::exchange(callback, nullptr);
    receiver(category_path);
}

// ---- The picker ---------------------------------------------------------------------------

void CDlg_overlay_list::add_category_action(TreeViewNode *node, CMenuTree *menu, const std::string &prefix,
                                            TreeViewNode *moved)
{
    // Stops at object rows (non-null data), so only categories become entries.
    if (!node || !menu || node->data)
        return;
    // The root (empty label) gets no entry. The moved row's current parent gets none either, since
    // moving there changes nothing.
    if (!node->label.empty() && !(moved && node == moved->parent))
        menu->Insert(new CategoryActionItem(node->label, prefix));
    // The root gives an empty path, so its children get their bare label. "Hikes" then gives its
    // child "Alps" the path "Hikes:Alps".
    const std::string path = prefix.empty() ? node->label : prefix + ":" + node->label;
    // The moved category's own sub-tree is left out, so a category cannot be picked as its own
    // destination.
    for (TreeViewNode *c : node->children)
        if (c != moved)
            add_category_action(c, menu, path, moved);
}

CMenuTree *CDlg_overlay_list::buildCategoryPicker(OV_HWND at, TreeViewNode *node)
{
    // An empty menu is returned when there is no model or row.
    auto *menu = new CMenuTree("");
    if (!tree_model || !node)
        return menu;
    add_category_action(&tree_model->root, menu, "", node);
    menu->Add("", {}, kSeparatorAppearance);
    const bool topLevel = node->isTopLevel();
    // A new sub-category goes under the moved row's parent. For example, parent "Hikes" and name
    // "Alps" give "Hikes:Alps".
    if (!topLevel) {
        const std::string parentPath = node->parent->getSegmentedPath();
        menu->Add("New Sub-category", [at, parentPath] {
            askName(at, "New sub-category name", "",
                    [parentPath](const std::string &name) { callReceiver(parentPath + ":" + name); });
        });
    }
    // An object row gets "New Top category" (the name is the whole path). A nested category gets
    // "Top-level", whose empty path makes applyMoveCategory give the bare label. moveObjectsTo
    // would ignore an empty path.
    if (node->data)
        menu->Add("New Top category", [at] {
            askName(at, "New top-level category name", "", [](const std::string &name) { callReceiver(name); });
        });
    else if (!topLevel)
        menu->Add("Top-level", [] { callReceiver(""); });
    return menu;
}

void CDlg_overlay_list::selectCategory(OV_HWND at, TreeViewNode *node, std::function<void(const std::string &)> cb)
{
    // Replaces any earlier receiver that was never called.
    CategoryActionItem::callback = std::move(cb);
    buildCategoryPicker(at, node)->ShowMenuTree(at);
}

// ---- Operations started from the menus ------------------------------------------------------

void CDlg_overlay_list::moveSelectedTo(OV_HWND at, TreeViewNode *node)
{
    // The objects are those selected now, kept by id: the choice comes
    // later, perhaps after a rebuild.
    std::vector<KeptObject> kept;
    // A null row means every selected object row.
    forEachLeafNode(nullptr, [&kept](CSyncable *o) { kept.push_back({o, o->GetObjectID()}); });
    QPointer<CDlg_overlay_list> self(this);
    selectCategory(at, node, [self, kept](const std::string &path) {
        // Objects gone since the menu opened are skipped below, because findObjectNode returns
        // null for them.
        if (!self || self->closed || path.empty())
            return;
        std::vector<CSyncable *> objects;
        for (const KeptObject &k : kept)
            if (TreeViewNode *n = self->findObjectNode(k.object, k.id))
                objects.push_back(static_cast<CSyncable *>(n->data));
        self->moveObjectsTo(objects, path);
    });
}

void CDlg_overlay_list::applyMoveSelected(const std::string &path)
{
    std::vector<CSyncable *> objects;
    forEachLeafNode(nullptr, [&objects](CSyncable *o) { objects.push_back(o); });
    moveObjectsTo(objects, path);
}

void CDlg_overlay_list::moveObjectsTo(const std::vector<CSyncable *> &objects, const std::string &path)
{
    // Nothing to move, or no path: no rebuild happens and nothing is published.
    if (path.empty() || !tree_model || objects.empty())
        return;
    // setCategory reports whether the path changed, and only a changed object is published.
    for (CSyncable *o : objects)
        if (o->setCategory(path))
            categoryChanged(o);
    // The rebuild comes first because it replaces every row. expandPath must then look the target
    // up in the new tree.
    CreateOverlayTree();
    expandPath(path);
}

// Opens the category at `path` (empty segments included) and the categories
// above it, and tells the view, top down.
void CDlg_overlay_list::expandPath(const std::string &path)
{
    TreeViewNode *node = findCategoryNode(path);
    if (!node)
        return;
    std::vector<TreeViewNode *> chain;
    // The chain runs from the category up to, but not including, the root. For "A:B" it holds [B,
    // A] and is walked as A then B.
    for (TreeViewNode *n = node; n && n != &tree_model->root; n = n->parent)
        chain.push_back(n);
    for (auto n = chain.rbegin(); n != chain.rend(); ++n) {
        (*n)->expanded = true;
        Q_EMIT tree_model->expandItem(tree_model->getIndex(*n));
    }
}

void CDlg_overlay_list::moveCategory(OV_HWND at, TreeViewNode *node)
{
    if (!node || node->data)
        return;
    // Path and label are copied rather than the row, which a rebuild before the choice would
    // delete.
    const std::string oldPath = node->getSegmentedPath();
    const std::string label = node->label;
    QPointer<CDlg_overlay_list> self(this);
    selectCategory(at, node, [self, oldPath, label](const std::string &to) {
        if (self && !self->closed)
            self->applyMoveCategory(oldPath, label, to);
    });
}

void CDlg_overlay_list::applyMoveCategory(const std::string &oldPath, const std::string &label, const std::string &to)
{
    // The category is found again in the current tree. If it is gone, nothing happens.
    TreeViewNode *node = findCategoryNode(oldPath);
    if (!node)
        return;
    // Example: old path "Hikes:Alps", label "Alps" and destination "Trips" give "Trips:Alps". An
    // empty destination gives "Alps".
    const std::string newPath = to.empty() ? label : to + ":" + label;
    if (newPath == oldPath)
        return;
    std::vector<CSyncable *> objects;
    forEachLeafNode(node, [&objects](CSyncable *o) { objects.push_back(o); });
    // Only objects whose path actually changed are stamped and published.
    for (CSyncable *o : objects)
        if (o->changeCategoryPath(newPath, oldPath))
            categoryChanged(o);
    CreateOverlayTree();
    expandPath(newPath);
}

void CDlg_overlay_list::renameCategory(OV_HWND at, TreeViewNode *node)
{
    if (!node || node->data)
        return;
    const std::string oldPath = node->getSegmentedPath();
    QPointer<CDlg_overlay_list> self(this);
    askName(at, "Change Category Name", node->label, [self, oldPath](const std::string &name) {
        if (self && !self->closed)
            self->applyRenameCategory(oldPath, name);
    });
}

void CDlg_overlay_list::applyRenameCategory(const std::string &oldPath, const std::string &newName)
{
    TreeViewNode *node = findCategoryNode(oldPath);
    // A rename to the same label stamps nothing, so it publishes nothing.
    if (!node || newName.empty() || newName == node->label)
        return;
    const std::string parent = node->parent->getSegmentedPath();
    // Example: parent "Hikes", old label "Alps" and new name "Peaks" turn "Hikes:Alps" into
    // "Hikes:Peaks". At the top level the prefix is empty.
    const std::string pre = parent.empty() ? std::string() : parent + ":";
    std::vector<CSyncable *> objects;
    forEachLeafNode(node, [&objects](CSyncable *o) { objects.push_back(o); });
    for (CSyncable *o : objects)
        if (o->changeCategoryPath(pre + newName, pre + node->label))
            categoryChanged(o);
    CreateOverlayTree();
    expandPath(pre + newName);
}

void CDlg_overlay_list::newSubCategory(OV_HWND at, TreeViewNode *node)
{
    if (!node || node->data)
        return;
    const std::string path = node->getSegmentedPath();
    QPointer<CDlg_overlay_list> self(this);
    askName(at, "New Sub-category Name", "", [self, path](const std::string &name) {
        if (self && !self->closed)
            self->applyNewSubCategory(path, name);
    });
}

void CDlg_overlay_list::applyNewSubCategory(const std::string &path, const std::string &name)
{
    if (name.empty())
        return;
    // An extra category keeps an empty category listed until the dialog closes or an object uses
    // it.
    extra_categories.insert(path.empty() ? name : path + ":" + name);
    CreateOverlayTree();
}

void CDlg_overlay_list::removeCategory(TreeViewNode *node)
{
    if (!node || node->data)
        return;
    applyRemoveCategory(node->getSegmentedPath());
}

void CDlg_overlay_list::applyRemoveCategory(const std::string &oldPath)
{
    TreeViewNode *node = findCategoryNode(oldPath);
    if (!node)
        return;
    // The objects move up to the parent's path. For example, removing "Hikes:Alps" leaves them in
    // "Hikes", and removing a top category leaves them with an empty path.
    const std::string parent = node->parent->getSegmentedPath();
    std::vector<CSyncable *> objects;
    forEachLeafNode(node, [&objects](CSyncable *o) { objects.push_back(o); });
    for (CSyncable *o : objects)
        if (o->changeCategoryPath(parent, oldPath))
            categoryChanged(o);
    // Erased so that the rebuild does not list the category again.
    extra_categories.erase(oldPath);
    CreateOverlayTree();
    // For a top category the parent path is empty, so findCategoryNode returns null and nothing is
    // expanded.
    expandPath(parent);
}

void CDlg_overlay_list::newTopCategory(OV_HWND at)
{
    QPointer<CDlg_overlay_list> self(this);
    askName(at, "New Category Name", "", [self](const std::string &name) {
        if (self && !self->closed)
            self->applyNewTopCategory(name);
    });
}

void CDlg_overlay_list::applyNewTopCategory(const std::string &name)
{
    // The name is checked again because this can be called without askName.
    if (name.empty())
        return;
    extra_categories.insert(name);
    CreateOverlayTree();
}
