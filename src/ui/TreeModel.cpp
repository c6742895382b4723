#include "ui/TreeModel.h"

CTreeModel::CTreeModel(QObject *parent) : QAbstractItemModel(parent)
{
    root.model = this;
    root.checkable = true;
    root.expanded = true;
}

TreeViewNode *CTreeModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TreeViewNode *>(index.internalPointer()) : const_cast<TreeViewNode *>(&root);
}

QModelIndex CTreeModel::getIndex(TreeViewNode *node) const
{
    if (!node || node == &root)
        return {};
    return createIndex(node->pos(), 0, node);
}

QModelIndex CTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    TreeViewNode *child = nodeOf(parent)->childNode(row);
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex CTreeModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    TreeViewNode *up = nodeOf(index)->parent;
    if (!up || up == &root)
        return {};
    return createIndex(up->pos(), 0, up);
}

int CTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return nodeOf(parent)->count();
}

int CTreeModel::columnCount(const QModelIndex &parent) const
{
    return !parent.isValid() || parent.column() == 0 ? 1 : 0;
}

QVariant CTreeModel::data(const QModelIndex &index, int role) const
{
    const TreeViewNode *n = nodeOf(index);
    switch (role) {
    case 256:
        return QString::fromStdString(n->label);
    case 257:
        return QString::fromStdString(n->subtext);
    case 258:
        return QString::fromStdString(n->icon);
    case 259:
        return n->checkable;
    case 260:
        return n->checkState;
    case 261:
        return n->button;
    case 262:
        return n->appearance;
    default:
        return {};
    }
}

void CTreeModel::nodeChanged(TreeViewNode *node, int role)
{
    const QModelIndex i = getIndex(node);
    Q_EMIT dataChanged(i, i, {role});
}
