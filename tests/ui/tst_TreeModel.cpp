// The item model of the tree lists and popup menus: structure and roles
// under QAbstractItemModelTester while the tree is rebuilt, checked and
// pruned; check states, selection ranges, and what the view is told after a
// rebuild.
#include "ui/TreeModel.h"

#include "core/TreeOutlineNode.h"
#include "core/treeviewnode.h"
#include "support/TestShell.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

int g_data = 0;
void *kData = &g_data;

// Fleet / Boats {Alpha, Bravo, Charlie}, Fleet / Buoys {Red}, Loose.
void build(CTreeModel &m)
{
    m.beginResetModel();
    m.root.clear();
    for (const char *name : {"Alpha", "Bravo", "Charlie"})
        m.root.InsertPath({"Fleet", "Boats", name}, kData, 0);
    m.root.InsertPath({"Fleet", "Buoys", "Red"}, kData, 0);
    m.root.InsertPath({"Loose"}, kData, 0);
    m.endResetModel();
}

TreeViewNode *at(CTreeModel &m, const std::string &path)
{
    if (TreeViewNode *category = m.root.FindSegmentedCategory(path, ':'))
        return category;
    const size_t cut = path.rfind(':');
    TreeViewNode *up = cut == std::string::npos ? &m.root : m.root.FindSegmentedCategory(path.substr(0, cut), ':');
    const std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
    for (TreeViewNode *c : up ? up->children : std::vector<TreeViewNode *>())
        if (c->label == leaf)
            return c;
    return nullptr;
}

QModelIndex indexOf(CTreeModel &m, const std::string &path) { return m.getIndex(at(m, path)); }

// The rows that a list of dataChanged emissions covered, as "first..last".
QStringList changedRows(const QSignalSpy &spy, CTreeModel &m)
{
    QStringList rows;
    for (const QList<QVariant> &args : spy) {
        const auto a = args.at(0).value<QModelIndex>(), b = args.at(1).value<QModelIndex>();
        rows << QString::fromStdString(m.getNode(a)->label + ".." + m.getNode(b)->label);
    }
    return rows;
}


// A tree as paths of labels; a path ending in "+" opens every category on
// it (the "+" is no label).
using Paths = QList<QStringList>;

void insertPaths(TreeViewNode &root, const Paths &paths)
{
    for (QStringList path : paths) {
        const bool open = path.last() == "+";
        if (open)
            path.removeLast();
        std::vector<std::string> labels;
        for (const QString &label : path)
            labels.push_back(label.toStdString());
        TreeViewNode *leaf = root.InsertPath(labels, kData, 0);
        for (TreeViewNode *n = leaf->parent; open && n && n != &root; n = n->parent)
            n->expanded = true;
    }
}

// What a model shows, through its item-model interface only: one line per
// row, indented by depth, with the row's text, second line and icon.
QStringList shown(const QAbstractItemModel &m, const QModelIndex &parent = QModelIndex(), int depth = 0)
{
    QStringList lines;
    for (int row = 0; row < m.rowCount(parent); ++row) {
        const QModelIndex i = m.index(row, 0, parent);
        lines << QString(depth * 2, ' ') + m.data(i, CTreeModel::TextRole).toString() + "|" +
                     m.data(i, CTreeModel::SubtextRole).toString() + "|" + m.data(i, CTreeModel::IconRole).toString();
        lines << shown(m, i, depth + 1);
    }
    return lines;
}

} // namespace

class tst_TreeModel : public QObject
{
    Q_OBJECT
    std::unique_ptr<CTreeModel> m;
    std::unique_ptr<QAbstractItemModelTester> tester;

private Q_SLOTS:
    void init()
    {
        m = std::make_unique<CTreeModel>();
        tester = std::make_unique<QAbstractItemModelTester>(m.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        build(*m);
    }
    void cleanup()
    {
        tester.reset();
        m.reset();
    }

    void structureAndRoles()
    {
        QCOMPARE(m->rowCount(), 2);
        QCOMPARE(m->columnCount(), 1);
        const QModelIndex fleet = m->index(0, 0);
        QCOMPARE(m->data(fleet, CTreeModel::TextRole).toString(), QString("Fleet"));
        QVERIFY(!m->index(0, 1).isValid());
        QCOMPARE(m->rowCount(m->index(0, 0).siblingAtColumn(0)), 2);
        QVERIFY(!m->parent(fleet).isValid());
        const QModelIndex bravo = indexOf(*m, "Fleet:Boats:Bravo");
        QCOMPARE(m->parent(m->parent(bravo)), fleet);
        QCOMPARE(m->flags(QModelIndex()), Qt::NoItemFlags);
        QCOMPARE(m->flags(bravo), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        QVERIFY(m->hasChildren(QModelIndex()) && m->hasChildren(fleet) && !m->hasChildren(bravo));
        // The invalid index answers from the root.
        QCOMPARE(m->data(QModelIndex(), CTreeModel::TextRole).toString(), QString());
        QCOMPARE(m->data(QModelIndex(), CTreeModel::CheckboxRole).toBool(), true);
        QVERIFY(!m->data(bravo, Qt::DisplayRole).isValid());

        TreeViewNode *n = at(*m, "Fleet:Boats:Bravo");
        n->subtext = "sub";
        n->icon = "qrc:/i.svg";
        n->button = "qrc:/b.svg";
        n->appearance = 2;
        const auto names = m->roleNames();
        QCOMPARE(names.value(256), QByteArray("text"));
        QCOMPARE(names.value(262), QByteArray("appearance"));
        QCOMPARE(m->data(bravo, 257).toString(), QString("sub"));
        QCOMPARE(m->data(bravo, 258).toString(), QString("qrc:/i.svg"));
        QCOMPARE(m->data(bravo, 260).toInt(), 0);
        QCOMPARE(m->data(bravo, 261).toString(), QString("qrc:/b.svg"));
        QCOMPARE(m->data(bravo, 262).toInt(), 2);
    }

    // Rows follow the comparator; with none, insertion order. Rebuilding with
    // fewer rows (the lists remove by rebuilding) keeps the tester content.
    void orderAndRebuilds()
    {
        m->sortComparator = [](TreeViewNode *a, TreeViewNode *b) { return a->label > b->label; };
        build(*m);
        const QModelIndex boats = indexOf(*m, "Fleet:Boats");
        QCOMPARE(m->data(m->index(0, 0, boats), 256).toString(), QString("Charlie"));
        QCOMPARE(m->data(m->index(2, 0, boats), 256).toString(), QString("Alpha"));
        QCOMPARE(m->rowCount(boats), 3);

        m->beginResetModel();
        at(*m, "Fleet:Boats")->clear();
        delete at(*m, "Loose");
        m->root.children.pop_back();
        m->root.sortedChildren.clear();
        m->endResetModel();
        QCOMPARE(m->rowCount(), 1);
        QCOMPARE(m->rowCount(indexOf(*m, "Fleet:Boats")), 0);
        build(*m);
        QCOMPARE(m->rowCount(), 2);
    }

    void checkRequests_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("clicked");
        QTest::newRow("check") << "Fleet:Boats:Alpha" << 0 << 2 << 2 << true;
        QTest::newRow("same state: nothing") << "Fleet:Boats:Alpha" << 2 << 2 << 2 << false;
        QTest::newRow("partly on unchecked stays unchecked") << "Fleet:Boats:Alpha" << 0 << 1 << 0 << true;
        QTest::newRow("partly on checked unchecks") << "Fleet:Boats:Alpha" << 2 << 1 << 0 << true;
    }
    void checkRequests()
    {
        QFETCH(QString, path);
        QFETCH(int, start);
        QFETCH(int, request);
        QFETCH(int, after);
        QFETCH(bool, clicked);
        TreeViewNode *n = at(*m, path.toStdString());
        n->checkState = start;
        QSignalSpy changed(m.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy spy(m.get(), &CTreeModel::clickedCheckbox);
        m->onCheckedItem(m->getIndex(n), Qt::CheckState(request));
        QCOMPARE(n->checkState, after);
        QCOMPARE(spy.size(), clicked ? 1 : 0);
        QCOMPARE(changed.isEmpty(), !clicked);
    }

    // Checking a row two levels down repaints its subtree, its parent and the
    // top-level row, both shown partly checked.
    void checkRepaintsAncestors()
    {
        QSignalSpy changed(m.get(), &QAbstractItemModel::dataChanged);
        m->onCheckedItem(indexOf(*m, "Fleet:Boats:Alpha"), Qt::Checked);
        QCOMPARE(changedRows(changed, *m), QStringList({"Boats..Boats", "Fleet..Fleet"}));
        QCOMPARE(at(*m, "Fleet:Boats")->checkState, 1);
        QCOMPARE(at(*m, "Fleet")->checkState, 1);

        changed.clear();
        m->onCheckedItem(indexOf(*m, "Fleet:Boats"), Qt::Checked);
        QCOMPARE(changedRows(changed, *m), QStringList({"Alpha..Charlie", "Fleet..Fleet"}));
        QCOMPARE(at(*m, "Fleet:Boats:Charlie")->checkState, 2);
        QCOMPARE(at(*m, "Fleet")->checkState, 1);
    }

    // Toggling: partly -> checked with the subtree, checked -> unchecked.
    void toggle()
    {
        m->onCheckedItem(indexOf(*m, "Fleet:Boats:Alpha"), Qt::Checked);
        const QModelIndex fleet = indexOf(*m, "Fleet");
        QCOMPARE(m->getNode(fleet)->checkState, 1);
        QSignalSpy spy(m.get(), &CTreeModel::clickedCheckbox);
        m->onToggleCheckstate(fleet);
        for (const char *p : {"Fleet", "Fleet:Boats", "Fleet:Boats:Bravo", "Fleet:Buoys:Red"})
            QCOMPARE(at(*m, p)->checkState, 2);
        m->onToggleCheckstate(fleet);
        for (const char *p : {"Fleet", "Fleet:Boats:Alpha", "Fleet:Buoys:Red"})
            QCOMPARE(at(*m, p)->checkState, 0);
        QCOMPARE(spy.size(), 2);
    }

    // Space with no current row names the root: nothing is toggled.
    void toggleWithoutCurrentRowDoesNothing()
    {
        QSignalSpy changed(m.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy spy(m.get(), &CTreeModel::clickedCheckbox);
        m->onToggleCheckstate(QModelIndex());
        for (const char *p : {"Fleet", "Fleet:Boats:Alpha", "Loose"})
            QCOMPARE(at(*m, p)->checkState, 0);
        QVERIFY(changed.isEmpty());
        QVERIFY(spy.isEmpty());
    }

    void selectRange_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("selected");
        QTest::newRow("forward") << "Fleet:Boats:Alpha" << "Fleet:Boats:Bravo" << true << "Alpha Bravo";
        QTest::newRow("backward") << "Fleet:Boats:Charlie" << "Fleet:Boats:Bravo" << true << "Bravo Charlie";
        QTest::newRow("categories skipped") << "Fleet" << "Loose" << true << "Loose";
        QTest::newRow("two parents") << "Fleet:Boats:Alpha" << "Fleet:Buoys:Red" << false << "";
        QTest::newRow("invalid") << "Fleet:Boats:Alpha" << "" << false << "";
    }
    void selectRange()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(bool, ok);
        QFETCH(QString, selected);
        QSignalSpy changed(m.get(), &QAbstractItemModel::dataChanged);
        const QModelIndex b = last.isEmpty() ? QModelIndex() : indexOf(*m, last.toStdString());
        QCOMPARE(m->selectRange(indexOf(*m, first.toStdString()), b), ok);
        QStringList got;
        for (const char *p : {"Fleet", "Fleet:Boats:Alpha", "Fleet:Boats:Bravo", "Fleet:Boats:Charlie",
                              "Fleet:Buoys:Red", "Loose"}) {
            TreeViewNode *n = at(*m, p);
            if (n->selected) {
                QCOMPARE(n->appearance, 5);
                got << QString::fromStdString(n->label);
            }
        }
        QCOMPARE(got.join(' '), selected);
        QCOMPARE(changed.size(), ok ? 1 : 0);
        if (ok)
            QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{262});
    }

    // After a rebuild the view hears the open branches, parents first and the
    // last row of a level first, then the first selected node, where a
    // node's descendants come before the node.
    void expandedAndSelectedAfterRebuild()
    {
        m->beginResetModel();
        at(*m, "Fleet")->expanded = true;
        at(*m, "Fleet:Boats")->expanded = true;
        at(*m, "Fleet:Buoys")->expanded = true;
        at(*m, "Fleet:Buoys:Red")->selected = true;
        at(*m, "Fleet")->selected = true;
        m->endResetModel();
        QSignalSpy expand(m.get(), &CTreeModel::expandItem);
        QSignalSpy current(m.get(), &CTreeModel::setCurrentItem);
        QVERIFY(m->setExpandedAndSelected());
        QStringList order;
        for (const auto &args : expand)
            order << QString::fromStdString(m->getNode(args.at(0).value<QModelIndex>())->label);
        QCOMPARE(order, QStringList({"Fleet", "Buoys", "Boats"}));
        QCOMPARE(current.size(), 1);
        QCOMPARE(m->getNode(current.at(0).at(0).value<QModelIndex>())->label, std::string("Red"));

        build(*m);
        QVERIFY(!m->setExpandedAndSelected());

        QSignalSpy expandCategory(m.get(), &CTreeModel::expandItem);
        m->expandCategory("Fleet:Buoys");
        QCOMPARE(expandCategory.size(), 1);
        QVERIFY(at(*m, "Fleet:Buoys")->expanded);
        m->expandCategory("No:Such");
        QCOMPARE(expandCategory.size(), 1);
    }

    // A tree changed in place into a new one shows exactly what the new
    // tree built by a reset shows (under the tester), row by row: rows that
    // stay keep their node and take the new contents, the rest go or come
    // at the end of each branch. Branches that close are closed in the view
    // (innermost first) and the current row is cleared.
    void updateTreeInPlace_data()
    {
        QTest::addColumn<Paths>("before");
        QTest::addColumn<Paths>("after");
        QTest::addColumn<QStringList>("closed");
        const Paths fleet{{"Fleet", "Boats", "Alpha", "+"}, {"Fleet", "Boats", "Bravo"}, {"Fleet", "Boats", "Charlie"},
                          {"Fleet", "Buoys", "Red"}, {"Loose"}};
        QTest::newRow("same tree") << fleet << fleet << QStringList{};
        QTest::newRow("fewer rows everywhere")
            << fleet << Paths{{"Fleet", "Boats", "Alpha", "+"}} << QStringList{};
        QTest::newRow("more rows everywhere")
            << Paths{{"Fleet", "Boats", "Alpha"}}
            << Paths{{"Fleet", "Boats", "Alpha", "+"}, {"Fleet", "Boats", "Delta"}, {"Fleet", "Masts", "Tall"},
                     {"Harbour", "Quay"}, {"Zulu"}}
            << QStringList{};
        QTest::newRow("branches close")
            << fleet << Paths{{"Fleet", "Boats", "Alpha"}, {"Fleet", "Boats", "Bravo"}, {"Fleet", "Buoys", "Red"}, {"Loose"}}
            << QStringList{"Boats", "Fleet"};
        // By place: the open "Fleet" row now shows the closed "Loose"; the
        // leaf "Loose" row now shows "Zed" and gains branches.
        QTest::newRow("rows change kind")
            << fleet << Paths{{"Fleet", "Boats", "Alpha"}, {"Loose", "Inner"}, {"Zed", "Deep", "Deeper", "Leaf"}}
            << QStringList{"Loose"};
        QTest::newRow("branch becomes a leaf")
            << fleet << Paths{{"Fleet"}, {"Loose"}} << QStringList{"Fleet"};
        QTest::newRow("to nothing") << fleet << Paths{} << QStringList{};
        QTest::newRow("from nothing") << Paths{} << fleet << QStringList{};
    }
    void updateTreeInPlace()
    {
        QFETCH(Paths, before);
        QFETCH(Paths, after);
        QFETCH(QStringList, closed);
        const auto byLabelDescending = [](TreeViewNode *a, TreeViewNode *b) { return a->label > b->label; };
        m->sortComparator = byLabelDescending;
        m->beginResetModel();
        m->root.clear();
        insertPaths(m->root, before);
        m->endResetModel();
        // A leaf's second line and icon, to see them follow their row.
        if (TreeViewNode *first = m->root.childNode(0)) {
            first->subtext = "old";
            first->icon = "qrc:/old.svg";
        }
        const QPersistentModelIndex firstRow(m->index(0, 0));

        CTreeModel expected;
        expected.sortComparator = byLabelDescending;
        expected.beginResetModel();
        insertPaths(expected.root, after);
        expected.endResetModel();

        QSignalSpy collapse(m.get(), &CTreeModel::collapseItem);
        QSignalSpy current(m.get(), &CTreeModel::setCurrentItem);
        TreeViewNode tree;
        m->startTree(tree);
        insertPaths(tree, after);
        m->updateTree(tree);

        QCOMPARE(shown(*m), shown(expected));
        QVERIFY(tree.children.empty());
        QStringList closedLabels;
        for (const auto &args : collapse)
            closedLabels << QString::fromStdString(m->getNode(args.at(0).value<QModelIndex>())->label);
        QCOMPARE(closedLabels, closed);
        QCOMPARE(current.size(), 1);
        QVERIFY(!current.at(0).at(0).value<QModelIndex>().isValid());
        // A row that stays is the same row of the model, now showing the new
        // contents; its node knows its new model and parent.
        if (m->rowCount() > 0 && !before.isEmpty()) {
            QVERIFY(firstRow.isValid());
            QCOMPARE(firstRow.data(CTreeModel::TextRole), expected.index(0, 0).data(CTreeModel::TextRole));
        }
        std::function<void(TreeViewNode *)> owned = [&](TreeViewNode *n) {
            for (TreeViewNode *c : n->children) {
                QCOMPARE(c->parent, n);
                QCOMPARE(c->model, static_cast<ITreeNodeModel *>(m.get()));
                owned(c);
            }
        };
        owned(&m->root);
        // Open branches are kept on the nodes for the view to hear of.
        QSignalSpy expand(m.get(), &CTreeModel::expandItem);
        m->setExpandedAndSelected();
        QSignalSpy expectedExpand(&expected, &CTreeModel::expandItem);
        expected.setExpandedAndSelected();
        QCOMPARE(expand.size(), expectedExpand.size());
    }

    void extraPadding()
    {
        ovtest::TestShell shell;
        shell.lastPressTouchScreen = true;
        CTreeModel touch;
        QCOMPARE(touch.extraPadding, 15.0);
        QCOMPARE(m->extraPadding, 8.0);
        QSignalSpy spy(m.get(), &CTreeModel::onPaddingChanged);
        QVERIFY(m->setProperty("extraPadding", 8.0));
        QCOMPARE(spy.size(), 0);
        QVERIFY(m->setProperty("extraPadding", 12.0));
        QCOMPARE(spy.size(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_TreeModel)
#include "tst_TreeModel.moc"
