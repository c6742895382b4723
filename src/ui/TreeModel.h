#pragma once
#include "core/treeviewnode.h"

#include <QAbstractItemModel>

#include <functional>

// The item model over a tree of TreeViewNodes rooted in its own `root`: one
// column, the node as each index's internal pointer, the root as the invalid
// index. The nodes report selection changes through dataChanged and take
// their display order from `sortComparator` (empty: insertion order).
class CTreeModel : public QAbstractItemModel, public ITreeNodeModel
{
public:
    explicit CTreeModel(QObject *parent = nullptr);

    QModelIndex getIndex(TreeViewNode *node) const;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    TreeViewNode *rootNode() override { return &root; }
    const std::function<bool(TreeViewNode *, TreeViewNode *)> &rowOrder() const override { return sortComparator; }
    void nodeChanged(TreeViewNode *node, int role) override;

    std::function<bool(TreeViewNode *, TreeViewNode *)> sortComparator;
    TreeViewNode root;

private:
    TreeViewNode *nodeOf(const QModelIndex &index) const;
};
