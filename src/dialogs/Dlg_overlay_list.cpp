/*
 * Builds and runs the overlay list: a checkable tree of marks, routes and tracks grouped by their
 * colon-separated category paths, filtered by a search text and ordered by a stored sort mode.
 * init sets the tree model's comparator and sub-text, reads the saved outline of expanded rows and
 * calls CreateOverlayTree. That rebuild makes every row again from the mark and track managers,
 * using a per-rebuild builder that finds category rows by path. Clicks select rows or open the
 * editor for the object's type, and the editor's callback rebuilds the tree or closes the dialog.
 * Check boxes set the visibility of the objects a row stands for, and onDismiss writes the
 * expanded state back to the outline file.
 */
#include "dialogs/Dlg_overlay_list.h"

#include "core/AppShell.h"
#include "core/Attributes.h"
#include "core/InterfaceSlot.h"
#include "core/formatMessage.h"
#include "core/platform_utils.h"
#include "core/utils.h"
#include "dialogs/Dlg_edit_mark.h"
#include "dialogs/Dlg_edit_route.h"
#include "dialogs/Dlg_edit_track.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayTrack.h"
#include "overlays/SelectedObject.h"
#include "overlays/TrackManager.h"
#include "ui/TreeModel.h"
#include "views/MapControllable.h"

#include <QGuiApplication>

#include <cmath>
#include <unordered_map>

IOverlayListHost *overlayListHost() { return InterfaceSlot<IOverlayListHost>::current(); }
IOverlayListHost *setOverlayListHost(IOverlayListHost *next) { return InterfaceSlot<IOverlayListHost>::install(next); }

// These are static, so every instance shares the sort choice and it lasts across openings;
// persistor declares both under the names below.
int CDlg_overlay_list::sort_mode = CDlg_overlay_list::SORT_ALPHA;
bool CDlg_overlay_list::reverse_sort = false;
CDlg_overlay_list::Persistant CDlg_overlay_list::persistor;

void CDlg_overlay_list::Persistant::DeclareData()
{
    Declare("sort_mode", sort_mode);
    Declare("reverse_sort", reverse_sort);
}

namespace {

// The appearance that insert_in_category gives to the row of the selected object.
constexpr int kSelectedAppearance = 5;
// Category levels the tree shows; the segments of a deeper path stay
// joined in the label of the deepest level (no tree of the program nests
// deeper, and the tree's walks recurse once per level).
constexpr size_t kMaxCategoryLevels = size_t(TreeOutlineNode::kMaxDepth);

// Object rows hold their CSyncable in data; category rows hold null, so this returns null for
// them.
CSyncable *objectOf(TreeViewNode *node) { return node ? static_cast<CSyncable *>(node->data) : nullptr; }

// An inverted box counts as no bounds: lessThan sorts such rows first and insert_in_category does
// not store it.
bool validBounds(const CBounds &b) { return b.min_x <= b.max_x && b.min_y <= b.max_y; }

// The segments of a category path: cut at every ':', empty ones included;
// beyond the level cap the rest stays joined in the last segment.
std::vector<std::string> categorySegments(const std::string &path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        // The search for ':' stops once the next part would reach the cap. If the cap were 3,
        // "a:b:c:d" gives "a", "b", "c:d". "a::b" gives "a", "", "b", and an empty path gives one
        // empty segment.
        const size_t colon = parts.size() + 1 < kMaxCategoryLevels ? path.find(':', start) : std::string::npos;
        parts.push_back(path.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            return parts;
        start = colon + 1;
    }
}

} // namespace

// ---- Free helpers of the tree ---------------------------------------------------------

void forEachChildLeafNode(TreeViewNode *node, const std::function<void(TreeViewNode *)> &fn)
{
    // Depth first, node itself included: every row with data reaches fn, even one below another
    // object row, while category rows are only walked through.
    if (!node)
        return;
    if (node->data)
        fn(node);
    for (TreeViewNode *c : node->children)
        forEachChildLeafNode(c, fn);
}

// Unlike forEachChildLeafNode, node itself is not checked and object rows are not descended into;
// only selected object rows reach fn.
void forEachSelectedChildNode(TreeViewNode *node, const std::function<void(TreeViewNode *)> &fn)
{
    if (!node)
        return;
    for (TreeViewNode *c : node->children) {
        if (c->data) {
            if (c->selected)
                fn(c);
        } else {
            forEachSelectedChildNode(c, fn);
        }
    }
}

std::string getCategory(TreeViewNode *node)
{
    if (!node)
        return {};
    if (!node->parent)
        return node->label;
    // The labels are joined with ':' from the top down, with no colon after an empty prefix. Under
    // a root labelled "" with rows "A" then "B", "B" yields "A:B".
    std::string path = getCategory(node->parent);
    if (!path.empty() && path.back() != ':')
        path += ':';
    return path + node->label;
}

// ---- The category tree while it is built ------------------------------------------------

// Finds category rows by path in O(1) per object: by whole path, and by
// (parent row, label) for the levels of a path met for the first time. Only
// category rows are reused, never an object row of the same label.
struct CDlg_overlay_list_Builder
{
    // One level of a path: the same label under two different parent rows gives two distinct keys.
    struct Key
    {
        TreeViewNode *parent;
        std::string label;
        bool operator==(const Key &o) const { return parent == o.parent && label == o.label; }
    };
    struct KeyHash
    {
        size_t operator()(const Key &k) const
        {
            return std::hash<std::string>()(k.label) ^ (std::hash<const void *>()(k.parent) * 31);
        }
    };

    TreeViewNode *root = nullptr;
    // Whole path to its deepest row, checked first, so later objects of a known category cost one
    // lookup.
    std::unordered_map<std::string, TreeViewNode *> byPath;
    // Holds only rows this builder created; the root was cleared just before, so an object row can
    // never be found here.
    std::unordered_map<Key, TreeViewNode *, KeyHash> byLevel;

    TreeViewNode *category(const std::string &path)
    {
        auto found = byPath.find(path);
        if (found != byPath.end())
            return found->second;
        TreeViewNode *at = root;
        // For a new path only the levels not met before are added, e.g. "A:C" after "A:B" reuses
        // "A" and adds "C".
        for (const std::string &segment : categorySegments(path)) {
            Key key{at, segment};
            auto level = byLevel.find(key);
            if (level != byLevel.end()) {
                at = level->second;
                continue;
            }
            TreeViewNode *next = at->addChild(segment);
            byLevel.emplace(std::move(key), next);
            at = next;
        }
        byPath.emplace(path, at);
        return at;
    }
};

// ---- The dialog ---------------------------------------------------------------------------

CDlg_overlay_list::CDlg_overlay_list(QQuickItem *parent) : COVDialog(parent) {}

CDlg_overlay_list::~CDlg_overlay_list() = default;

CDlg_overlay_list *CDlg_overlay_list::showOverlayList(OV_HWND at)
{
    // init runs inside ShowDialog. CreateOverlayTree only expands and selects when the dialog has
    // a parent item, so this call covers the first build.
    auto *dlg = COVDialog::ShowDialog<CDlg_overlay_list>(at.data(), QPointF(0, 0),
                                                         [](CDlg_overlay_list *d) { d->init(); });
    if (dlg && dlg->tree_model)
        dlg->tree_model->setExpandedAndSelected();
    return dlg;
}

void *CDlg_overlay_list::nodeObject(TreeViewNode *node) { return node ? node->data : nullptr; }

void CDlg_overlay_list::init()
{
    tree_model = findChild<CTreeModel *>();
    // Without map pages this default point stays the origin. SetOrigin takes y before x.
    DblPoint viewed{0, -99};
    if (IMapPages *maps = mapPages())
        viewed = maps->GetCurrentlyViewedLocation();
    origin = CSimpleGrid();
    origin.SetOrigin(viewed.y, viewed.x);
    if (tree_model) {
        // The comparator reads the static sort_mode at every comparison, so a changed mode applies
        // at the next sort.
        tree_model->sortComparator = [this](TreeViewNode *a, TreeViewNode *b) { return lessThan(a, b); };
        // A sub-text (dates, distances, lengths) costs more than the rest of
        // a row: made only for the rows the view shows, not at every
        // keystroke for every object.
        tree_model->subtextOf = [this](const TreeViewNode *node) {
            const CSyncable *object = objectOf(const_cast<TreeViewNode *>(node));
            return object ? object->getSubText(origin) : std::string();
        };
    }

    // The QPointer lets an editor that closes after this dialog is gone do nothing. Code 0
    // rebuilds, 2 closes the list, and any other code is ignored.
    QPointer<CDlg_overlay_list> self(this);
    editor_callback = [self](int code) {
        if (!self || self->closed)
            return;
        if (code == 0)
            self->CreateOverlayTree();
        else if (code == 2)
            self->closeDialog(0);
    };
    // The row of the object selected in the program starts selected and expanded in
    // insert_in_category.
    selected = GetSelectedSyncable();

    // The outline is the program's own view state: a file that does not
    // read is set aside, so that the next close writes a fresh one.
    const std::string path = getAppDirectory() + "/" + kOutlineFile;
    // A file that fails to read is replaced by an empty outline and set aside.
    if (!outline.ReadFile(path)) {
        outline.clearChildren();
        CSerializable::SetAside(path);
    }
    outline.label.clear();

    CreateOverlayTree();
    if (tree_model)
        tree_model->root.getExpandedTree(outline);
}

bool CDlg_overlay_list::matchesSearch(CSyncable *object) const
{
    // An empty search matches every object. Otherwise the name or the category must contain the
    // text.
    if (search_text.empty())
        return true;
    return findNocase(object->name, search_text) || findNocase(object->category, search_text);
}

void CDlg_overlay_list::onSearchChanged(const QString &search)
{
    // Trimmed and upper-cased; an all-space entry becomes empty and shows everything.
    std::string text = search.toStdString();
    TrimSpaces(text);
    make_upper_case(text);
    search_text = std::move(text);
    CreateOverlayTree();
}

bool CDlg_overlay_list::lessThan(TreeViewNode *a, TreeViewNode *b) const
{
    // Category rows always come before object rows, whatever the mode or direction.
    const bool categoryA = !a->data, categoryB = !b->data;
    if (categoryA != categoryB)
        return categoryA;
    switch (sort_mode) {
    case SORT_CREATED:
        return reverse_sort ? a->creationTime > b->creationTime : a->creationTime < b->creationTime;
    case SORT_MODIFIED:
        return reverse_sort ? a->modificationTime > b->modificationTime : a->modificationTime < b->modificationTime;
    case SORT_SIZE:
    case SORT_DISTANCE: {
        // Rows without valid bounds come first in either direction. When both lack bounds the
        // comparison falls to the labels.
        const bool validA = validBounds(a->bounds), validB = validBounds(b->bounds);
        if (validA != validB)
            return !validA;
        if (!validA)
            break;
        auto key = [this](const CBounds &r) {
            // Size is width plus height: a box 2 wide and 1 high scores 3. Distance is the squared
            // distance from origin to the box centre.
            if (sort_mode == SORT_SIZE)
                return (r.max_x - r.min_x) + (r.max_y - r.min_y);
            return origin.distance_squared((r.min_y + r.max_y) / 2, (r.min_x + r.max_x) / 2);
        };
        const double ka = key(a->bounds), kb = key(b->bounds);
        return reverse_sort ? ka > kb : ka < kb;
    }
    default:
        break;
    }
    // The label order is the fallback for the other modes and for rows without bounds;
    // reverse_sort flips it.
    const int c = CompareAlphaNumeric(a->label, b->label);
    return reverse_sort ? c > 0 : c < 0;
}

void CDlg_overlay_list::CreateOverlayTree()
{
    if (!tree_model)
        return;
    TreeViewNode &root = tree_model->root;
    // The expanded state of the old tree goes into outline before the rows are cleared, so the
    // rebuild reopens the same rows.
    root.updateExpandedTree(&outline);

    tree_model->beginResetModel();
    root.clear();
    root.checkable = true;
    // Indexes of the old rows are invalid after the reset, so the shift-range anchor is dropped.
    anchor = QModelIndex();

    CDlg_overlay_list_Builder builder;
    builder.root = &root;
    // m_builder points at this local builder only for the rebuild. insert_in_category uses it
    // while it is set, and it is cleared before the builder goes out of scope.
    m_builder = &builder;
    bool selectedAlive = false;
    // selectedAlive is judged over all objects, before the search filter, so a search that hides
    // the selection does not forget it.
    auto add = [&](CSyncable *object, const char *defaultCategory) {
        if (object == selected && !object->isDeleted())
            selectedAlive = true;
        if (matchesSearch(object))
            insert_in_category(object, defaultCategory, &root);
    };
    for (COverlayMark *mark : g_mark_manager.marks)
        add(mark, "Marks");
    for (COverlayRoute *route : g_mark_manager.routes)
        add(route, "Routes");
    for (COverlayTrack *track : g_track_manager)
        add(track, "Tracks");
    // These category rows are made even when no object is filed under them.
    for (const std::string &path : extra_categories)
        builder.category(path);
    m_builder = nullptr;
    // A selected object that is gone is forgotten: it is only ever
    // compared, but a new object could take its address.
    if (!selectedAlive)
        selected = nullptr;

    root.setExpandedTree(&outline);
    // Category check boxes are derived from the object rows below them.
    root.setCheckedFromChildren();
    tree_model->endResetModel();
    if (parentItem()) {
        tree_model->setExpandedAndSelected();
        Q_EMIT tree_model->scrollToTop();
    }
}

void CDlg_overlay_list::insert_in_category(CSyncable *object, const char *default_category, TreeViewNode *root)
{
    if (!object || object->isDeleted() || !root)
        return;
    // An object with no category is filed under the default, e.g. "Marks".
    const std::string &path = object->category.empty() ? std::string(default_category) : object->category;
    TreeViewNode *category = nullptr;
    // The builder serves only the root it was built for; any other root is walked.
    if (m_builder && m_builder->root == root) {
        category = m_builder->category(path);
    } else {
        // Outside a rebuild the existing categories are found by walking.
        category = root;
        for (const std::string &segment : categorySegments(path)) {
            TreeViewNode *next = nullptr;
            for (TreeViewNode *c : category->children)
                if (!c->data && c->label == segment) {
                    next = c;
                    break;
                }
            category = next ? next : category->addChild(segment);
        }
    }
    TreeViewNode *node = category->addChild(object->name);
    node->data = object;
    if (object == selected) {
        node->selected = true;
        node->appearance = kSelectedAppearance;
        node->expandParents();
    }
    CBounds bounds;
    // Bounds are stored only when the object reports them and they are not inverted.
    if (object->getLonLatBounds(bounds) && validBounds(bounds))
        node->setBounds(bounds);
    node->set_creation_time(object->created_time);
    node->set_modification_time(object->modified_time);
    node->checkState = object->visible ? Qt::Checked : Qt::Unchecked;
}

TreeViewNode *CDlg_overlay_list::findCategoryNode(const std::string &path) const
{
    // An empty path gives null rather than the root.
    if (!tree_model || path.empty())
        return nullptr;
    TreeViewNode *at = &tree_model->root;
    for (const std::string &segment : categorySegments(path)) {
        TreeViewNode *next = nullptr;
        for (TreeViewNode *c : at->children)
            if (!c->data && c->label == segment) {
                next = c;
                break;
            }
        // A missing level gives null; unlike insert_in_category, nothing is created.
        if (!next)
            return nullptr;
        at = next;
    }
    return at;
}

TreeViewNode *CDlg_overlay_list::findObjectNode(const CSyncable *object, uint64_t id) const
{
    if (!tree_model || !object)
        return nullptr;
    TreeViewNode *found = nullptr;
    forEachChildLeafNode(&tree_model->root, [&](TreeViewNode *n) {
        // Both the address and the id must match, so another object at a reused address is not
        // returned.
        if (!found && n->data == object && objectOf(n)->object_id == id)
            found = n;
    });
    return found;
}

// ---- The action scope ---------------------------------------------------------------------

void CDlg_overlay_list::forEachLeafNode(TreeViewNode *node, const std::function<void(TreeViewNode *)> &fn)
{
    // The scope follows the row: null or a selected object row means every selected object row in
    // the tree, a category row means every object below it, and an unselected object row means
    // itself.
    if (!node || (node->data && node->selected)) {
        if (!tree_model)
            return;
        for (TreeViewNode *c : tree_model->root.children) {
            if (c->data) {
                if (c->selected)
                    fn(c);
            } else {
                forEachSelectedChildNode(c, fn);
            }
        }
        return;
    }
    if (node->data) {
        fn(node);
        return;
    }
    for (TreeViewNode *c : node->children)
        forEachChildLeafNode(c, fn);
}

void CDlg_overlay_list::forEachLeafNode(TreeViewNode *node, std::function<void(CSyncable *)> &&fn)
{
    forEachLeafNode(node, [&fn](TreeViewNode *n) { fn(objectOf(n)); });
}

// ---- Check boxes, clicks and editors --------------------------------------------------------

void CDlg_overlay_list::onClickedCheckbox(const QModelIndex &index)
{
    if (!tree_model || !index.isValid())
        return;
    TreeViewNode *node = tree_model->getNode(index);
    // The row's check state is the wanted visibility. Only objects that differ are gathered, then
    // changed and dispatched after the walk is done.
    const bool wanted = node->checkState == Qt::Checked;
    std::vector<CSyncable *> changing;
    forEachLeafNode(node, [&](CSyncable *object) {
        if (bool(object->visible) != wanted)
            changing.push_back(object);
    });
    for (CSyncable *object : changing) {
        object->setVisible(wanted);
        DispatchSyncable(object, COverlayObject::update_action(1));
    }
}

void CDlg_overlay_list::toggleRow(TreeViewNode *node)
{
    // Deselecting a row also drops the anchor and the selected object, so the next shift-click
    // starts fresh.
    node->toggleSelection();
    if (!node->selected) {
        anchor = QModelIndex();
        selected = nullptr;
    }
}

void CDlg_overlay_list::itemSelected(const QModelIndex &index, QQuickItem *item)
{
    if (!tree_model || !index.isValid())
        return;
    TreeViewNode *node = tree_model->getNode(index);
    if (!node->data)
        return;
    // The old anchor starts a shift range; if selectRange fails, only the clicked row is selected.
    const QModelIndex previous = anchor;
    anchor = index;
    selected = objectOf(node);
    // With a mouse a click only selects: plain selects this row alone, control toggles it, shift
    // extends a range. Editing waits for a double click.
    if (usingMouseInterface()) {
        const Qt::KeyboardModifiers keys = QGuiApplication::keyboardModifiers();
        if (keys & Qt::ShiftModifier) {
            if (!tree_model->selectRange(previous, index))
                node->select();
        } else if (!(keys & Qt::ControlModifier)) {
            tree_model->root.deSelectAll();
            node->select();
        } else {
            toggleRow(node);
        }
        return;
    }
    // Without a mouse a single-select tap also opens the editor, while in multi-select mode it
    // toggles the row.
    if (!multi_select) {
        tree_model->root.deSelectAll();
        node->select();
        editItem(OV_HWND(item), objectOf(node));
    } else {
        toggleRow(node);
    }
}

void CDlg_overlay_list::itemDoubleClicked(const QModelIndex &index, QQuickItem *item)
{
    if (!tree_model || !index.isValid() || !usingMouseInterface())
        return;
    TreeViewNode *node = tree_model->getNode(index);
    if (!node->data)
        return;
    selected = objectOf(node);
    editItem(OV_HWND(item), selected);
}

void CDlg_overlay_list::editItem(OV_HWND at, CSyncable *object)
{
    if (!object)
        return;
    // Objects other than marks, routes and tracks open no editor.
    switch (object->GetTypeId()) {
    case COverlayMark::kTypeId:
        CDlg_edit_mark::open(static_cast<COverlayMark *>(object), at.data(), false, editor_callback);
        break;
    case COverlayRoute::kTypeId:
        CDlg_edit_route::open(static_cast<COverlayRoute *>(object), at.data(), false, editor_callback);
        break;
    case COverlayTrack::kTypeId:
        CDlg_edit_track::open(static_cast<COverlayTrack *>(object), at.data(), false, editor_callback);
        break;
    default:
        break;
    }
}

void CDlg_overlay_list::onDismiss(int code)
{
    Q_UNUSED(code)
    if (!tree_model)
        return;
    // The expanded state is written on every close, which also replaces an outline file that was
    // set aside in init.
    tree_model->root.updateExpandedTree(&outline);
    outline.label.clear();
    outline.WriteFile(getAppDirectory() + "/" + kOutlineFile);
}
