#pragma once
// CTreeModel: the item model behind every tree list and every popup menu. It
// shows the tree of TreeViewNodes under its own `root` (the invalid index),
// one column, the node as each index's internal pointer, through the roles
// text, subtext, icon, checkbox, checkedState, button and appearance.
//
// The owning dialog builds the tree between beginResetModel and
// endResetModel, then calls setExpandedAndSelected so that the view opens the
// branches and shows the selected row. A dialog that rebuilds on every
// keystroke instead builds a new tree beside it (startTree) and hands it to
// updateTree, which changes the shown tree into it row by row, so that the
// view keeps the row items it has. Between rebuilds the model reports
// changes only through dataChanged. Rows come in `sortComparator` order
// (empty: insertion order). The model owns the whole tree.
// GUI thread only.
#include "core/treeviewnode.h"

#include <QAbstractItemModel>
#include <QQuickItem>

#include <functional>
#include <vector>
#include <string>

class CTreeModel : public QAbstractItemModel, public ITreeNodeModel
{
    Q_OBJECT
    Q_PROPERTY(double extraPadding READ getExtraPadding WRITE setExtraPadding NOTIFY onPaddingChanged)
public:
    enum Role {
        TextRole = Qt::UserRole,
        SubtextRole,
        IconRole,
        CheckboxRole,
        CheckedStateRole,
        ButtonRole,
        AppearanceRole,
    };

    explicit CTreeModel(QObject *parent = nullptr);
    ~CTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool hasChildren(const QModelIndex &index = QModelIndex()) const override;

    // The node of a valid index; the root otherwise.
    TreeViewNode *getNode(const QModelIndex &index) const;
    QModelIndex getIndex(TreeViewNode *node) const;

    // After a rebuild: announces the open branches (parents first) and the
    // first selected node; true when one was selected.
    bool setExpandedAndSelected();
    // Opens the category at a ':'-separated path and tells the view.
    void expandCategory(const std::string &path);
    // Selects the data rows between two siblings (either order).
    bool selectRange(const QModelIndex &first, const QModelIndex &last);
    // One dataChanged for the node's row: `role`, or all roles for 0.
    void emitDataChanged(TreeViewNode *node, int role);
    void setCheckedStates() { root.setCheckedFromChildren(); }
    void expandParentsOfSelectedNodes() { root.expandParentsOfSelected(); }
    using QAbstractItemModel::beginResetModel;
    using QAbstractItemModel::endResetModel;

    // Readies an empty `tree` to be built for updateTree: its nodes take the
    // root's check box and button, sort in this model's row order and report
    // no changes while they are built.
    void startTree(TreeViewNode &tree);
    // Makes the shown tree into `tree` (from startTree; left empty): each
    // open branch keeps as many of its rows as the new one has, takes the
    // new rows' contents in order (one dataChanged per branch for those that
    // differ), and drops or adds rows at its end; a closed branch's rows are
    // replaced whole. Rows whose branch closes
    // are closed in the view; the view's current row is cleared, as after a
    // reset. Follow with setExpandedAndSelected. Plain TreeViewNodes only:
    // a row keeps its node object, not the new node's type.
    void updateTree(TreeViewNode &tree);

    double getExtraPadding() const { return extraPadding; }
    void setExtraPadding(double padding);

    TreeViewNode *rootNode() override { return &root; }
    const std::function<bool(TreeViewNode *, TreeViewNode *)> &rowOrder() const override { return sortComparator; }
    void nodeChanged(TreeViewNode *node, int role) override { emitDataChanged(node, role); }

    std::function<bool(TreeViewNode *, TreeViewNode *)> sortComparator;
    // The second line of a row whose node holds none, made when the view
    // asks for it: for trees whose second lines cost more to make than the
    // few rows ever shown. Empty: the nodes' own `subtext`.
    std::function<std::string(const TreeViewNode *)> subtextOf;
    TreeViewNode root;
    double extraPadding;

public Q_SLOTS:
    void onCheckedItem(const QModelIndex &index, Qt::CheckState state);
    void onToggleCheckstate(const QModelIndex &index);
    void onExpanded(const QModelIndex &index, bool expanded);

Q_SIGNALS:
    void expandItem(const QModelIndex &idx);
    void collapseItem(const QModelIndex &idx);
    void setCurrentItem(const QModelIndex &idx);
    void onPaddingChanged();
    void scrollToTop();
    void clickedItem(const QModelIndex &index, QQuickItem *item);
    void doubleClickedItem(const QModelIndex &index, QQuickItem *item);
    void rightClickedItem(const QModelIndex &index, QQuickItem *item);
    void clickedItemButton(const QModelIndex &index, QQuickItem *item);
    void clickedCheckbox(const QModelIndex &index);

private:
    // The model of trees being built for updateTree: this model's row order,
    // no notices.
    class Building : public ITreeNodeModel
    {
    public:
        explicit Building(CTreeModel &owner) : m_owner(owner) {}
        TreeViewNode *rootNode() override { return m_root; }
        const std::function<bool(TreeViewNode *, TreeViewNode *)> &rowOrder() const override
        {
            return m_owner.sortComparator;
        }
        void nodeChanged(TreeViewNode *, int) override {}
        TreeViewNode *m_root = nullptr;

    private:
        CTreeModel &m_owner;
    };

    // Makes the rows under `shown` those under `fresh`: by place where the
    // branch is `open` in the view, else replaced whole.
    void mergeRows(TreeViewNode *shown, TreeViewNode *fresh, const QModelIndex &at, bool open,
                   std::vector<TreeViewNode *> &closed);
    Building m_building{*this};
    void repaintDescendants(const QModelIndex &index);
    void repaintAncestors(const QModelIndex &index);
    void announceExpanded(TreeViewNode *node);
};
