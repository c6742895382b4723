/*
 * Checks the menu tree behind the action sheets. InsertSegmented splits a label on a separator
 * into nested category nodes, reusing a category whose trimmed name matches, and
 * FindSegmentedCategory walks the same path. CMenuTree adds items this way, CActionSheetMenu keeps
 * labels flat, and itemClicked runs the action given to Add.
 */
#include "core/ActionSheetMenu.h"

#include <QTest>

class tst_ActionSheetMenu : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // "Units:Bearings:Magnetic" nests under reused, trimmed categories; the
    // item keeps the last segment.
    void segmentedInsertion()
    {
        TreeViewNode root;
        auto *a = new TreeViewNode("Units:Bearings:Magnetic");
        auto *b = new TreeViewNode(" Units : Bearings :True North ");
        root.InsertSegmented(a, ':');
        root.InsertSegmented(b, ':');
        root.InsertSegmented(new TreeViewNode("Plain"), ':');
        // Two top-level children: the shared "Units" category, reached from both spellings, and
        // "Plain".
        QCOMPARE(root.children.size(), size_t(2));
        TreeViewNode *bearings = root.FindSegmentedCategory("Units:Bearings", ':');
        QVERIFY(bearings);
        QCOMPARE(bearings->children.size(), size_t(2));
        QCOMPARE(a->label, std::string("Magnetic"));
        QCOMPARE(b->label, std::string("True North"));
        QCOMPARE(b->parent, bearings);
        // The path from the bearings category runs back through "Units" to the root.
        QCOMPARE(bearings->parent->parent, &root);
        QCOMPARE(root.children[1]->label, std::string("Plain"));
        root.clear();
        QVERIFY(root.children.empty());
    }

    void menusRunTheirActions()
    {
        int chosen = 0;
        CMenuTree tree("Settings");
        // The third argument to Add becomes the item's appearance.
        auto *item = tree.Add("Settings:Units:Metric", [&] { chosen = 2; }, 5);
        QCOMPARE(item->appearance, 5);
        QCOMPARE(tree.root.FindSegmentedCategory("Settings:Units", ':')->children.front(), item);
        item->itemClicked();
        QCOMPARE(chosen, 2);

        CActionSheetMenu flat("Title");
        auto *entry = flat.Add("A:B", [&] { chosen = 7; });
        QCOMPARE(flat.root.children.back()->label, std::string("A:B")); // no nesting
        entry->itemClicked();
        QCOMPARE(chosen, 7);
    }
};

QTEST_GUILESS_MAIN(tst_ActionSheetMenu)
#include "tst_ActionSheetMenu.moc"
