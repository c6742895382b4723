/*
 * Exposes a tree of TreeViewNode objects as a one-column Qt item model. Each index carries its
 * node pointer, and an invalid or foreign index stands for the root. Check-box slots change nodes
 * and repaint the affected rows. Expansion and selection are sent to the view through expandItem,
 * collapseItem and setCurrentItem. A replacement tree is filled after startTree; updateTree then
 * merges it into the shown tree by row position, reusing existing nodes and emitting only the row
 * inserts, removals and changes the view needs.
 */
#include "ui/TreeModel.h"

#include "core/AppShell.h"

#include <algorithm>

CTreeModel::CTreeModel(QObject *parent)
    : QAbstractItemModel(parent), extraPadding(usingTouchInterface() ? 15 : 8)
{
    root.model = this;
    root.checkable = true;
    root.expanded = true;
}

// The nodes may call back into the model while they go; they must not.
CTreeModel::~CTreeModel() { root.setModel(nullptr); }

TreeViewNode *CTreeModel::getNode(const QModelIndex &index) const
{
    // The root itself never has a valid index, so rowCount(QModelIndex()) is the number of
    // top-level rows.
    if (index.isValid() && index.row() >= 0 && index.column() >= 0 && index.model() == this)
        return static_cast<TreeViewNode *>(index.internalPointer());
    return const_cast<TreeViewNode *>(&root);
}

QModelIndex CTreeModel::getIndex(TreeViewNode *node) const
{
    if (!node || node == &root)
        return {};
    // The row comes from the node's position under its parent; the column is always 0.
    return createIndex(node->pos(), 0, node);
}

QModelIndex CTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    // hasIndex has already checked row and column against rowCount and columnCount.
    TreeViewNode *child = getNode(parent)->childNode(row);
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex CTreeModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    // Top-level rows have the root as parent, which is reported as an invalid index.
    TreeViewNode *up = getNode(index)->parent;
    if (!up || up == &root)
        return {};
    return createIndex(up->pos(), 0, up);
}

int CTreeModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return getNode(parent)->count();
}

int CTreeModel::columnCount(const QModelIndex &parent) const
{
    return !parent.isValid() || parent.column() == 0 ? 1 : 0;
}

bool CTreeModel::hasChildren(const QModelIndex &index) const
{
    if (index.isValid() && index.column() != 0)
        return false;
    return getNode(index)->count() > 0;
}

QVariant CTreeModel::data(const QModelIndex &index, int role) const
{
    const TreeViewNode *n = getNode(index);
    switch (role) {
    case TextRole:
        return QString::fromStdString(n->label);
    case SubtextRole:
        // A computed subtext is used only for real rows whose own subtext is empty, and only when
        // subtextOf is set.
        if (n->subtext.empty() && subtextOf && index.isValid())
            return QString::fromStdString(subtextOf(n));
        return QString::fromStdString(n->subtext);
    case IconRole:
        return QString::fromStdString(n->icon);
    case CheckboxRole:
        return n->checkable;
    case CheckedStateRole:
        return n->checkState;
    case ButtonRole:
        return n->button;
    case AppearanceRole:
        return n->appearance;
    default:
        return {};
    }
}

Qt::ItemFlags CTreeModel::flags(const QModelIndex &index) const
{
    // The root, reached through an invalid index, gets no flags.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QHash<int, QByteArray> CTreeModel::roleNames() const
{
    return {{TextRole, "text"},          {SubtextRole, "subtext"}, {IconRole, "icon"},
            {CheckboxRole, "checkbox"},  {CheckedStateRole, "checkedState"},
            {ButtonRole, "button"},      {AppearanceRole, "appearance"}};
}

void CTreeModel::setExtraPadding(double padding)
{
    if (padding == extraPadding)
        return;
    extraPadding = padding;
    Q_EMIT onPaddingChanged();
}

void CTreeModel::emitDataChanged(TreeViewNode *node, int role)
{
    const QModelIndex i = getIndex(node);
    if (!i.isValid())
        return;
    // Role 0 stands for all roles: dataChanged is sent with an empty role list.
    if (role == 0)
        Q_EMIT dataChanged(i, i);
    else
        Q_EMIT dataChanged(i, i, {role});
}

// ---- Check boxes ------------------------------------------------------------

void CTreeModel::onCheckedItem(const QModelIndex &index, Qt::CheckState state)
{
    TreeViewNode *node = getNode(index);
    if (node->checkState == int(state))
        return;
    if (state == Qt::PartiallyChecked) {
        // The user never asks for "partly": that is an uncheck.
        node->changedChecked(Qt::Unchecked);
        if (index.isValid())
            Q_EMIT dataChanged(index, index);
    } else {
        node->changedChecked(state);
    }
    // Children and parents are repainted whatever changedChecked altered in them.
    repaintDescendants(index);
    repaintAncestors(index);
    Q_EMIT clickedCheckbox(index);
}

void CTreeModel::onToggleCheckstate(const QModelIndex &index)
{
    // Space with no current row names the root: toggling every node of the
    // tree at once is never what the user meant.
    if (!index.isValid())
        return;
    TreeViewNode *node = getNode(index);
    // Unchecked and partly checked both become checked; only checked becomes unchecked.
    node->changedChecked(node->checkState == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    Q_EMIT dataChanged(index, index);
    repaintDescendants(index);
    repaintAncestors(index);
    Q_EMIT clickedCheckbox(index);
}

void CTreeModel::repaintDescendants(const QModelIndex &index)
{
    // An invalid index stops here, so the root's whole child list is never repainted in one go.
    if (!index.isValid())
        return;
    const int n = rowCount(index);
    if (n == 0)
        return;
    // Depth first: the deepest ranges are sent before their parents' range.
    for (int row = 0; row < n; ++row)
        repaintDescendants(this->index(row, 0, index));
    Q_EMIT dataChanged(this->index(0, 0, index), this->index(n - 1, 0, index));
}

void CTreeModel::repaintAncestors(const QModelIndex &index)
{
    for (QModelIndex up = parent(index); up.isValid(); up = parent(up))
        Q_EMIT dataChanged(up, up);
}

// ---- Expansion and selection --------------------------------------------------

void CTreeModel::onExpanded(const QModelIndex &index, bool expanded) { getNode(index)->expanded = expanded; }

namespace {

// Brings the display order of every open branch up to date.
void sortOpenBranches(const TreeViewNode *node)
{
    node->sortChildrenIfNeeded();
    // Closed branches are left unsorted here.
    for (const TreeViewNode *c : node->sortedChildren)
        if (c->expanded)
            sortOpenBranches(c);
}

// Depth first, each child's subtree before the child itself.
TreeViewNode *firstSelected(TreeViewNode *node)
{
    // Walks `children`, not display order.
    for (TreeViewNode *c : node->children) {
        if (TreeViewNode *found = firstSelected(c))
            return found;
        if (c->selected)
            return c;
    }
    return nullptr;
}

} // namespace

void CTreeModel::announceExpanded(TreeViewNode *node)
{
    // Walks the display order backwards and recurses into every child, so expanded nodes inside
    // closed branches are announced too.
    for (auto c = node->sortedChildren.rbegin(); c != node->sortedChildren.rend(); ++c) {
        if ((*c)->expanded)
            Q_EMIT expandItem(getIndex(*c));
        announceExpanded(*c);
    }
}

bool CTreeModel::setExpandedAndSelected()
{
    root.expanded = true;
    sortOpenBranches(&root);
    announceExpanded(&root);
    if (TreeViewNode *selected = firstSelected(&root)) {
        Q_EMIT setCurrentItem(getIndex(selected));
        return true;
    }
    return false;
}

void CTreeModel::expandCategory(const std::string &path)
{
    // The path is split at ':', for example "A:B" for B under A.
    if (TreeViewNode *node = root.FindSegmentedCategory(path, ':')) {
        node->expanded = true;
        Q_EMIT expandItem(getIndex(node));
    }
}

bool CTreeModel::selectRange(const QModelIndex &first, const QModelIndex &last)
{
    if (!first.isValid() || !last.isValid() || first.model() != this || last.model() != this)
        return false;
    TreeViewNode *up = getNode(first)->parent;
    // Both rows must share one parent; top-level rows share the root.
    if (!up || up != getNode(last)->parent)
        return false;
    // Reversed input is accepted: rows 5 to 2 are treated as 2 to 5.
    const bool ordered = first.row() <= last.row();
    const QModelIndex &from = ordered ? first : last;
    const QModelIndex &to = ordered ? last : first;
    up->sortChildrenIfNeeded();
    for (int row = from.row(); row <= to.row(); ++row) {
        TreeViewNode *n = up->childNode(row);
        // Rows without data stay unmarked, but the dataChanged below still covers the whole span.
        if (n && n->data) {
            n->selected = true;
            n->appearance = 5;
        }
    }
    Q_EMIT dataChanged(from, to, {AppearanceRole});
    return true;
}

// ---- Rebuilding in place --------------------------------------------------------

namespace {

// Gives `row` the contents of `fresh` (all but its children and place);
// true when something the row shows changed.
bool takeContents(TreeViewNode &row, const TreeViewNode &fresh)
{
    // Compared before overwriting. The assignment through TreeViewRow copies only the row part,
    // leaving `row`'s children and parent as they were.
    const bool changed = !row.looksLike(fresh);
    static_cast<TreeViewRow &>(row) = fresh;
    return changed;
}

} // namespace

void CTreeModel::startTree(TreeViewNode &tree)
{
    // tree.model points at m_building, not at this model, while the fresh tree is filled.
    tree.clear();
    m_building.m_root = &tree;
    tree.model = &m_building;
    // Fresh rows take the root's check-box and button settings.
    tree.checkable = root.checkable;
    tree.button = root.button;
    tree.expanded = true;
}

void CTreeModel::updateTree(TreeViewNode &tree)
{
    std::vector<TreeViewNode *> closed;
    // The top level is always merged row by row, as an open branch.
    mergeRows(&root, &tree, QModelIndex(), true, closed);
    // mergeRows has adopted or deleted every row of `tree`.
    tree.clear();
    if (m_building.m_root == &tree)
        m_building.m_root = nullptr;
    // Innermost first: a branch closed under a closed one is no row of the
    // view any more.
    for (auto n = closed.rbegin(); n != closed.rend(); ++n)
        Q_EMIT collapseItem(getIndex(*n));
    // The current item is cleared after every rebuild.
    Q_EMIT setCurrentItem(QModelIndex());
}

void CTreeModel::mergeRows(TreeViewNode *shown, TreeViewNode *fresh, const QModelIndex &at, bool open,
                           std::vector<TreeViewNode *> &closed)
{
    std::vector<TreeViewNode *> &rows = shown->sortedChildren;
    const int had = shown->count();
    if (!open) {
        // Rows of a closed branch have no items in the view: the new ones
        // replace them whole and are sorted when first asked for.
        if (had > 0) {
            beginRemoveRows(at, 0, had - 1);
            shown->clear();
            endRemoveRows();
        }
        if (!fresh->children.empty()) {
            beginInsertRows(at, 0, fresh->count() - 1);
            // Ownership of the fresh rows passes to `shown`; its sortedChildren stays empty until
            // it is first sorted.
            shown->children = std::move(fresh->children);
            for (TreeViewNode *row : shown->children) {
                row->parent = shown;
                row->setModel(this);
            }
            endInsertRows();
        }
        fresh->children.clear();
        fresh->sortedChildren.clear();
        return;
    }

    shown->sortChildrenIfNeeded();
    fresh->sortChildrenIfNeeded();
    // The new rows now belong to this merge: each is adopted or deleted.
    std::vector<TreeViewNode *> incoming = std::move(fresh->sortedChildren);
    fresh->sortedChildren.clear();
    fresh->children.clear();
    const int has = int(incoming.size());

    // Rows are matched by position, not identity: with 5 shown and 3 incoming, rows 3 and 4 are
    // deleted.
    if (has < had) {
        beginRemoveRows(at, has, had - 1);
        for (int i = has; i < had; ++i)
            delete rows[size_t(i)];
        rows.resize(size_t(has));
        // `children` now follows display order.
        shown->children = rows;
        endRemoveRows();
    }

    int firstChanged = -1, lastChanged = -1;
    for (int i = 0; i < std::min(had, has); ++i) {
        TreeViewNode *row = rows[size_t(i)];
        TreeViewNode *from = incoming[size_t(i)];
        // Changed rows are reported as one span: changes in rows 1 and 4 send dataChanged for rows
        // 1 to 4.
        if (takeContents(*row, *from)) {
            if (firstChanged < 0)
                firstChanged = i;
            lastChanged = i;
        }
        const bool wasOpen = row->expanded;
        // Collected so that updateTree can tell the view to collapse this row.
        if (wasOpen && !from->expanded)
            closed.push_back(row);
        row->expanded = from->expanded;
        // The recursion uses the old state: a branch open before has rows in the view and is
        // merged row by row, while one closed before is replaced whole.
        mergeRows(row, from, createIndex(i, 0, row), wasOpen, closed);
        // `from` is deleted only after the recursion has taken its children.
        delete from;
    }
    if (firstChanged >= 0)
        Q_EMIT dataChanged(createIndex(firstChanged, 0, rows[size_t(firstChanged)]),
                           createIndex(lastChanged, 0, rows[size_t(lastChanged)]));

    if (has > had) {
        // Surplus incoming rows are appended after the reused ones.
        beginInsertRows(at, had, has - 1);
        for (int i = had; i < has; ++i) {
            TreeViewNode *row = incoming[size_t(i)];
            row->parent = shown;
            row->setModel(this);
            rows.push_back(row);
        }
        shown->children = rows;
        endInsertRows();
    }
    shown->children = rows;
}
