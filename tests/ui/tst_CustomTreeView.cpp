// The tree list through its real QML: rows read from the model, clicks,
// check boxes and keys reported to the model, the model's expand and current
// row followed, scrolling keys, and rows recycled on a long list.
#include "core/GraphicsResolution.h"
#include "ui/Dialog.h"
#include "ui/TreeModel.h"
#include "support/DialogHost.h"
#include "support/QmlWarnings.h"
#include "support/TestSupport.h"

#include <QQmlComponent>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QGuiApplication>
#include <QTest>

#include <memory>

namespace {

int g_data = 0;

} // namespace

class tst_CustomTreeView : public QObject
{
    Q_OBJECT
    std::unique_ptr<QQuickItem> m_host;
    CTreeModel *m = nullptr;
    QQuickItem *m_view = nullptr;

    QQuickWindow *window() const { return ovtest::DialogHost::instance().window(); }

    // `groups` branches of `leaves` leaves each, all with check boxes.
    void fill(int groups, int leaves)
    {
        m->beginResetModel();
        m->root.clear();
        for (int g = 0; g < groups; ++g)
            for (int l = 0; l < leaves; ++l)
                m->root.InsertPath({"Group " + std::to_string(g), "Item " + std::to_string(l)}, &g_data, 0);
        m->endResetModel();
    }

    // The item the view shows a row with; null for a row without one.
    QQuickItem *rowItem(int row) const
    {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(m_view, "itemAtCell", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(QPoint, QPoint(0, row)));
        return item;
    }
    // The items showing rows (pooled items wait unseen among them).
    QList<QQuickItem *> rowItems() const
    {
        QList<QQuickItem *> rows;
        auto *content = m_view->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *item : content->childItems())
            if (item->inherits("QQuickTreeViewDelegate") && item == rowItem(item->property("row").toInt()))
                rows << item;
        return rows;
    }
    QPoint textPoint(int row) const
    {
        QQuickItem *item = rowItem(row);
        auto *label = item ? item->findChild<QQuickItem *>("treeNodeLabel") : nullptr;
        if (!label)
            return {};
        return label->mapToScene(QPointF(label->width() - 40, label->height() / 2)).toPoint();
    }
    int rows() const { return m_view->property("rows").toInt(); }
    // What a row's item shows: its text, then "+box" for a check box and
    // "+button" for the trailing button; empty without an item.
    QString rowText(int row) const
    {
        QQuickItem *item = rowItem(row);
        auto *label = item ? item->findChild<QQuickItem *>("treeNodeLabel") : nullptr;
        if (!label)
            return {};
        QString shows;
        for (QQuickItem *text : label->findChildren<QQuickItem *>())
            if (text->inherits("QQuickText") && text->parentItem()->inherits("QQuickColumn")) {
                shows = text->property("text").toString();
                break;
            }
        for (QQuickItem *box : label->findChildren<QQuickItem *>())
            if (box->inherits("QQuickCheckBox") && box->isVisible() && box->parentItem()->isVisible())
                shows += "+box";
        auto *button = label->findChild<QQuickItem *>("treeRowButton");
        if (button && button->isVisible())
            shows += "+button";
        return shows;
    }
    QStringList shownTexts() const
    {
        QStringList texts;
        for (int row = 0; row < rows(); ++row)
            texts << rowText(row);
        return texts;
    }
    // Changes the shown tree in place into `groups` groups of the leaves
    // named, the groups in `open` opened.
    void update(const QList<QStringList> &groups, const QList<int> &open)
    {
        TreeViewNode tree;
        m->startTree(tree);
        for (int g = 0; g < groups.size(); ++g) {
            TreeViewNode *group = tree.addChild("Group " + std::string(1, char('A' + g)));
            group->expanded = open.contains(g);
            // A leaf named with "!" has a button and no check box.
            for (const QString &leaf : groups[g]) {
                TreeViewNode *node = group->addChild(leaf.toStdString());
                node->data = &g_data;
                if (leaf.startsWith('!')) {
                    node->checkable = false;
                    node->button = "qrc:/Help.svg";
                }
            }
        }
        m->updateTree(tree);
        m->setExpandedAndSelected();
    }
    double contentY() const { return m_view->property("contentY").toDouble(); }
    QModelIndex current() const
    {
        QObject *selection = m_view->property("selectionModel").value<QObject *>();
        return selection->property("currentIndex").value<QModelIndex>();
    }
    void key(Qt::Key k)
    {
        m_view->forceActiveFocus();
        QTest::keyClick(window(), k);
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        ovtest::trapQmlWarnings();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
    }

    void init()
    {
        QQmlComponent component(theAppEngine, QUrl::fromLocalFile(QFINDTESTDATA("../data/ui/TreeHost.qml")));
        m_host.reset(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(m_host, qPrintable(component.errorString()));
        m_host->setParentItem(window()->contentItem());
        m = m_host->findChild<CTreeModel *>("treemodel");
        m_view = m_host->findChild<QQuickItem *>("tree");
        QVERIFY(m && m_view);
        fill(3, 4);
        QTRY_COMPARE(rows(), 3);
    }

    void cleanup()
    {
        m_host.reset();
    }

    void clicksOnRows()
    {
        QSignalSpy clicked(m, &CTreeModel::clickedItem);
        QSignalSpy right(m, &CTreeModel::rightClickedItem);
        QTest::mouseClick(window(), Qt::LeftButton, {}, textPoint(1));
        // A branch opens, and the model keeps that.
        QTRY_COMPARE(rows(), 7);
        QVERIFY(m->root.childNode(1)->expanded);
        QCOMPARE(m->getNode(current())->label, std::string("Group 1"));
        QVERIFY(clicked.isEmpty());

        QTest::mouseClick(window(), Qt::LeftButton, {}, textPoint(3));
        QTRY_COMPARE(clicked.size(), 1);
        QCOMPARE(m->getNode(clicked.at(0).at(0).value<QModelIndex>())->label, std::string("Item 1"));
        QVERIFY(clicked.at(0).at(1).value<QQuickItem *>());

        QTest::mouseClick(window(), Qt::RightButton, {}, textPoint(4));
        QTRY_COMPARE(right.size(), 1);
        QCOMPARE(m->getNode(current())->label, std::string("Item 2"));

        QTest::mouseClick(window(), Qt::LeftButton, {}, textPoint(1));
        QTRY_COMPARE(rows(), 3);
        QVERIFY(!m->root.childNode(1)->expanded);
    }

    // A double click on a branch first opens it, then reports the double
    // click; the trailing button reports itself as the anchor.
    void doubleClickAndButton()
    {
        QSignalSpy doubled(m, &CTreeModel::doubleClickedItem);
        QSignalSpy button(m, &CTreeModel::clickedItemButton);
        QTest::mouseDClick(window(), Qt::LeftButton, {}, textPoint(0));
        QTRY_COMPARE(doubled.size(), 1);
        QTRY_COMPARE(rows(), 7);
        QCOMPARE(m->getNode(doubled.at(0).at(0).value<QModelIndex>()), m->root.childNode(0));

        m->root.childNode(2)->button = "qrc:/Help.svg";
        m->emitDataChanged(m->root.childNode(2), 0);
        QQuickItem *trailing = nullptr;
        QTRY_VERIFY((trailing = rowItem(6) ? rowItem(6)->findChild<QQuickItem *>("treeRowButton") : nullptr) &&
                    trailing->isVisible());
        QSignalSpy clicked(m, &CTreeModel::clickedItem);
        QTest::mouseClick(window(), Qt::LeftButton, {},
                          trailing->mapToScene(QPointF(trailing->width() / 2, trailing->height() / 2)).toPoint());
        QTRY_COMPARE(button.size(), 1);
        QCOMPARE(button.at(0).at(1).value<QQuickItem *>(), trailing);
        QCOMPARE(m->getNode(current()), m->root.childNode(2));
        // The button's click is its own: the row under it reports nothing.
        QCOMPARE(clicked.size(), 0);
        QCOMPARE(doubled.size(), 1);
    }

    void checkBoxClick()
    {
        QSignalSpy spy(m, &CTreeModel::clickedCheckbox);
        QQuickItem *row = rowItem(0);
        QVERIFY(row);
        QQuickItem *box = nullptr;
        for (QQuickItem *item : row->findChildren<QQuickItem *>())
            if (item->inherits("QQuickCheckBox") && item->isVisible())
                box = item;
        QVERIFY(box);
        m->root.childNode(0)->childNode(0)->checkState = 2;
        m->setCheckedStates();
        m->emitDataChanged(m->root.childNode(0), 0);
        QTRY_COMPARE(box->property("checkState").toInt(), 1);
        // Partly checked -> checked, with the whole group.
        QTest::mouseClick(window(), Qt::LeftButton, {}, box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint());
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(m->root.childNode(0)->checkState, 2);
        QCOMPARE(m->root.childNode(0)->childNode(3)->checkState, 2);
        QTest::mouseClick(window(), Qt::LeftButton, {}, box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint());
        QTRY_COMPARE(spy.size(), 2);
        QCOMPARE(m->root.childNode(0)->childNode(3)->checkState, 0);
        QTRY_COMPARE(box->property("checkState").toInt(), 0);
    }

    void returnAndSpace()
    {
        QSignalSpy clicked(m, &CTreeModel::clickedItem);
        QSignalSpy toggled(m, &CTreeModel::clickedCheckbox);
        // No current row: Space toggles nothing.
        key(Qt::Key_Space);
        QCOMPARE(toggled.size(), 0);
        QCOMPARE(m->root.childNode(0)->checkState, 0);
        QCOMPARE(m->root.childNode(2)->checkState, 0);

        // Return opens a closed branch, leaves an open one, clicks a leaf
        // with the view as the anchor.
        Q_EMIT m->setCurrentItem(m->getIndex(m->root.childNode(2)));
        key(Qt::Key_Return);
        QTRY_COMPARE(rows(), 7);
        QVERIFY(m->root.childNode(2)->expanded);
        key(Qt::Key_Return);
        QCOMPARE(rows(), 7);
        QVERIFY(clicked.isEmpty());
        Q_EMIT m->setCurrentItem(m->getIndex(m->root.childNode(2)->childNode(1)));
        key(Qt::Key_Return);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(1).value<QQuickItem *>(), m_view);

        key(Qt::Key_Space);
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(m->root.childNode(2)->childNode(1)->checkState, 2);
        QCOMPARE(m->root.childNode(2)->checkState, 1);
    }

    // The model re-opens branches after a rebuild, parents first.
    void followsModel()
    {
        m->beginResetModel();
        m->endResetModel();
        m->root.childNode(0)->expanded = true;
        m->root.childNode(0)->childNode(2)->selected = true;
        m->setExpandedAndSelected();
        QTRY_COMPARE(rows(), 7);
        QCOMPARE(m->getNode(current()), m->root.childNode(0)->childNode(2));
    }

    // A tree changed in place: the view shows the new rows, opens and closes
    // the branches as the new tree has them, and drops its current row.
    void followsTreeChangedInPlace()
    {
        QTest::mouseClick(window(), Qt::LeftButton, {}, textPoint(1));
        QTRY_COMPARE(rows(), 7);
        Q_EMIT m->setCurrentItem(m->getIndex(m->root.childNode(1)->childNode(0)));
        QVERIFY(current().isValid());

        // Group 1 was open: the row now shows a closed group.
        update({{"a1", "a2"}, {"b1", "b2", "b3"}}, {0});
        QTRY_COMPARE(shownTexts(), QStringList({"Group A+box", "a1+box", "a2+box", "Group B+box"}));
        QVERIFY(!current().isValid());

        // Rows that move, come or go keep nothing of the row they showed.
        update({{"x"}, {"!y1", "y2"}, {}, {"w"}}, {1, 3});
        QTRY_COMPARE(shownTexts(),
                     QStringList({"Group A+box", "Group B+box", "!y1+button", "y2+box", "Group C+box", "Group D+box", "w+box"}));
        update({{"!p", "q", "!r", "s"}}, {0});
        QTRY_COMPARE(shownTexts(), QStringList({"Group A+box", "!p+button", "q+box", "!r+button", "s+box"}));

        update({{"only"}}, {});
        QTRY_COMPARE(shownTexts(), QStringList({"Group A+box"}));
        // The closed group opens on a click, and the model hears of it.
        QTest::mouseClick(window(), Qt::LeftButton, {}, textPoint(0));
        QTRY_COMPARE(shownTexts(), QStringList({"Group A+box", "only+box"}));
        QVERIFY(m->root.childNode(0)->expanded);
    }

    void scrollingKeys()
    {
        // Short content: End and PageDown stay at the top.
        key(Qt::Key_End);
        QCOMPARE(contentY(), 0.0);
        key(Qt::Key_PageDown);
        QCOMPARE(contentY(), 0.0);

        fill(200, 1);
        QTRY_COMPARE(rows(), 200);
        const double height = m_view->height();
        key(Qt::Key_PageDown);
        QCOMPARE(contentY(), height - 40);
        key(Qt::Key_PageDown);
        QCOMPARE(contentY(), 2 * (height - 40));
        key(Qt::Key_PageUp);
        QCOMPARE(contentY(), 2 * (height - 40) - (height - 30));
        key(Qt::Key_End);
        const double end = 150 + m_view->property("contentHeight").toDouble() - height;
        QCOMPARE(contentY(), end);
        key(Qt::Key_Home);
        QCOMPARE(contentY(), 0.0);
        Q_EMIT m->setCurrentItem(m->getIndex(m->root.childNode(150)));
        QTRY_VERIFY(contentY() > 0);
        QVERIFY(rowItem(150));
        Q_EMIT m->scrollToTop();
        QCOMPARE(contentY(), 0.0);
    }

    // Holding the pointer on a row is a right click: the row becomes current
    // and the model hears of it once, with no click.
    void pressAndHold()
    {
        QSignalSpy clicked(m, &CTreeModel::clickedItem);
        QSignalSpy right(m, &CTreeModel::rightClickedItem);
        QTest::mouseClick(window(), Qt::LeftButton, {}, textPoint(2));
        QTRY_COMPARE(rows(), 7);
        const QPoint at = textPoint(4);
        QTest::mousePress(window(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(right.size(), 1);
        // The release carries the time it was held for (test events carry
        // made-up times).
        QTest::mouseRelease(window(), Qt::LeftButton, {}, at,
                            QGuiApplication::styleHints()->mousePressAndHoldInterval() + 200);
        QCOMPARE(m->getNode(right.at(0).at(0).value<QModelIndex>())->label, std::string("Item 1"));
        QCOMPARE(m->getNode(current())->label, std::string("Item 1"));
        QVERIFY(clicked.isEmpty());
        QCOMPARE(right.size(), 1);
    }

    // While the scroll bar shows, the trailing button stands 10 pixels
    // further in, clear of it.
    void trailingButtonClearsTheScrollBar()
    {
        m->root.childNode(0)->button = "qrc:/Help.svg";
        m->emitDataChanged(m->root.childNode(0), 0);
        const auto buttonRight = [this]() -> double {
            QQuickItem *row = rowItem(0);
            QQuickItem *b = row ? row->findChild<QQuickItem *>("treeRowButton") : nullptr;
            return b && b->isVisible() ? b->mapToScene(QPointF(b->width(), 0)).x() : -1;
        };
        // (Once the row has laid out: the button then ends near the right edge.)
        QTRY_VERIFY(buttonRight() > m_view->width() / 2);
        const double still = buttonRight();
        // Enough rows to scroll: the first group opened wide.
        m->beginResetModel();
        for (int i = 0; i < 40; ++i)
            m->root.childNode(0)->addChild("More " + std::to_string(i))->data = &g_data;
        m->endResetModel();
        QTRY_COMPARE(rows(), 3);
        Q_EMIT m->expandItem(m->getIndex(m->root.childNode(0)));
        QTRY_VERIFY(m_view->property("contentHeight").toDouble() > m_view->height());
        QTRY_COMPARE(buttonRight(), still - 10);
    }

    // Only the rows on screen have items, however long the list.
    void longListRecyclesRows()
    {
        fill(20000, 0);
        m->beginResetModel();
        m->root.clear();
        for (int i = 0; i < 20000; ++i)
            m->root.addChild("Row " + std::to_string(i))->data = &g_data;
        m->endResetModel();
        QTRY_COMPARE(rows(), 20000);
        const int live = rowItems().size();
        QVERIFY2(live > 0 && live < 40, qPrintable(QString::number(live)));
        for (int i = 0; i < 20; ++i)
            key(Qt::Key_PageDown);
        QVERIFY(contentY() > 0);
        QVERIFY(rowItems().size() < 40);
    }
};

QTEST_MAIN(tst_CustomTreeView)
#include "tst_CustomTreeView.moc"
