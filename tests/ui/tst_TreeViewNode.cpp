/*
 * Tests the node tree behind the lists and menus: inserting by label path or by one separated
 * string, finding and expanding categories, passing check states down and summing them up,
 * selection with its model notices, display order under the model's comparator, aggregate scale,
 * times and bounds, flattening single-child chains, and saving, restoring and merging the set of
 * open branches. Most cases use a bare TreeViewNode. The cases that need model notices, or that
 * need new nodes to pick up the model, checkable and button, hang nodes under a CTreeModel's root
 * instead. The last cases feed TreeOutlineNode hand-made streams that must fail to read.
 */
#include "ui/TreeModel.h"
#include "core/TreeOutlineNode.h"
#include "core/treeviewnode.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <vector>

namespace {
// The insertPath case expects 4 from the root. Only one node that has data sits at the top level,
// so this walk must also reach nodes further down, such as x1 and x2 two categories below.
int dataCount(TreeViewNode &n)
{
    int c = 0;
    n.forEachChildWithData([&](void *) { ++c; });
    return c;
}
} // namespace

class tst_TreeViewNode : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ovtest::isolateUserFolders(); }

    void insertPath()
    {
        // A model's root, not a bare node, so that created nodes take the model and this button
        // (checked below).
        CTreeModel model;
        model.root.button = "qrc:/b.svg";
        TreeViewNode &root = model.root;
        int a = 1, b = 2;
        TreeViewNode *leaf = root.InsertPath({"Only"}, &a, 0);
        QCOMPARE(leaf->parent, &root);
        QCOMPARE(leaf->data, static_cast<void *>(&a));
        // Null data makes a category. Inserting the same category path again returns the existing
        // node instead of adding a second one.
        TreeViewNode *cat = root.InsertPath({"Cat"}, nullptr, 0);
        QCOMPARE(root.InsertPath({"Cat"}, nullptr, 0), cat);
        QVERIFY(!cat->data);
        // The same path twice gives two leaves under one category.
        TreeViewNode *x1 = root.InsertPath({"Cat", "Sub", "X"}, &a, 0);
        TreeViewNode *x2 = root.InsertPath({"Cat", "Sub", "X"}, &b, 0);
        QVERIFY(x1 != x2 && x1->parent == x2->parent);
        // Only "Sub" is under "Cat"; the two X leaves sit one level further down.
        QCOMPARE(cat->count(), 1);
        // Created nodes inherit model, checkable and button.
        QCOMPARE(x1->model, &model);
        QVERIFY(x1->checkable);
        QCOMPARE(x1->button, QString("qrc:/b.svg"));
        // InsertPath descends into a data node of that label; the segmented
        // insertion and search only take categories.
        TreeViewNode *under = root.InsertPath({"Only", "Child"}, &b, 0);
        QCOMPARE(under->parent, leaf);
        QVERIFY(!root.FindSegmentedCategory("Only", ':'));
        auto *item = new TreeViewNode("Only:Item");
        // InsertSegmented does not reuse the data node "Only". It makes a separate "Only" category
        // beside it, without data, and puts "Item" under that.
        root.InsertSegmented(item, ':');
        QVERIFY(item->parent != leaf && item->parent->parent == &root && !item->parent->data);
        QCOMPARE(dataCount(root), 4);
    }

    void segmented()
    {
        TreeViewNode root;
        // Spaces around each segment are dropped, both in the labels of the categories created and
        // in the leaf's own label.
        auto *c = new TreeViewNode("  A : B :C  ");
        root.InsertSegmented(c, ':');
        QCOMPARE(c->label, std::string("C"));
        QCOMPARE(c->parent->label, std::string("B"));
        QCOMPARE(c->parent->parent->label, std::string("A"));
        QCOMPARE(c->getSegmentedPath(), std::string("A:B:C"));
        auto *plain = new TreeViewNode("x:y");
        // Separator 0 turns off splitting, so "x:y" stays one label under the root.
        root.InsertSegmented(plain, 0); // never split
        QCOMPARE(plain->parent, &root);
        auto *lead = new TreeViewNode(":z");
        root.InsertSegmented(lead, ':'); // empty head: directly here
        QCOMPARE(lead->parent, &root);
        QCOMPARE(lead->label, std::string("z"));
        // An empty path names the node the search starts from.
        QCOMPARE(root.FindSegmentedCategory("", ':'), &root);
        QCOMPARE(root.FindSegmentedCategory("A:B", ':'), c->parent);
        int payload = 0;
        c->data = &payload;
        // Once C has data it is no longer found as a category, even though the path still matches.
        QVERIFY(!root.FindSegmentedCategory("A:B:C", ':')); // a data node is no category
    }

    void expandSegmented()
    {
        TreeViewNode root;
        // Two children share the label " - ". The checks after ExpandSegmented(":In") show that
        // both of them are opened, and "In" under the second one as well.
        TreeViewNode *dash1 = root.addChild(" - ");
        TreeViewNode *dash2 = root.addChild(" - ");
        TreeViewNode *inner = dash2->addChild("In");
        root.ExpandSegmented(":In", ':');
        QVERIFY(dash1->expanded && dash2->expanded && inner->expanded);
        TreeViewNode *a = root.addChild("A");
        // The search stops at the missing segment, but "A", which was matched before it, stays
        // expanded.
        root.ExpandSegmented("A:Missing:Deeper", ':');
        QVERIFY(a->expanded);
    }

    void checkStates()
    {
        CTreeModel model;
        TreeViewNode *top = model.root.addChild("top");
        TreeViewNode *mid = top->addChild("mid");
        TreeViewNode *g1 = mid->addChild("g1");
        TreeViewNode *g2 = mid->addChild("g2");
        TreeViewNode *other = top->addChild("other");
        // Checking a node passes the Checked state down to every descendant, including "other".
        top->changedChecked(Qt::Checked);
        for (TreeViewNode *n : {top, mid, g1, g2, other})
            QCOMPARE(n->checkState, int(Qt::Checked));
        // Unchecking one grandchild makes its parent and the top node partly checked, i.e. state
        // 1.
        g1->changedChecked(Qt::Unchecked);
        QCOMPARE(mid->checkState, int(Qt::PartiallyChecked));
        QCOMPARE(top->checkState, int(Qt::PartiallyChecked));
        // Children that are not checkable do not count.
        TreeViewNode lone;
        lone.addChild("n1");
        lone.addChild("n2")->checkState = Qt::Checked;
        lone.setCheckedFromChildren();
        QCOMPARE(lone.checkState, int(Qt::Unchecked));
    }

    void selection()
    {
        CTreeModel model;
        TreeViewNode *a = model.root.addChild("a");
        TreeViewNode *sep = a->addChild("sep");
        sep->appearance = 6;
        TreeViewNode *b = a->addChild("b");
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // select sets appearance 5 and sends one dataChanged for b alone, naming only role 262.
        b->select();
        QCOMPARE(b->appearance, 5);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().internalPointer(), static_cast<void *>(b));
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{262});
        // deSelectAll resets b to appearance 0 but keeps the separator's 6. It adds exactly one
        // more dataChanged.
        a->deSelectAll();
        QVERIFY(!b->selected && b->appearance == 0 && sep->appearance == 6);
        QCOMPARE(changed.count(), 2);
        b->toggleSelection();
        QVERIFY(b->selected);
        // Called both on the selected node and from the root. After that, the parent a of the
        // selected b is expanded.
        b->expandParentsOfSelected();
        model.root.expandParentsOfSelected();
        QVERIFY(a->expanded);
    }

    void displayOrder()
    {
        CTreeModel model;
        // Orders by label length. Labels of equal length keep the order they were added in.
        model.sortComparator = [](TreeViewNode *x, TreeViewNode *y) { return x->label.size() < y->label.size(); };
        TreeViewNode *r = &model.root;
        r->addChild("ccc");
        r->addChild("a");
        r->addChild("bb");
        r->addChild("d");
        QCOMPARE(r->childNode(0)->label, std::string("a"));
        QCOMPARE(r->childNode(1)->label, std::string("d")); // equivalent: insertion order
        QCOMPARE(r->childNode(3)->label, std::string("ccc"));
        // childNode takes a position in display order; -1 and count() fall outside it and return
        // null.
        QVERIFY(!r->childNode(-1) && !r->childNode(r->count()));
        QCOMPARE(r->childNode(2)->pos(), 2);
        QVERIFY(r->childNode(0)->isTopLevel());
        QCOMPARE(model.rowCount(), 4);
        // The model's rows follow the same display order; role 256 gives the label.
        QCOMPARE(model.data(model.index(3, 0), 256).toString(), QString("ccc"));
    }

    void aggregates()
    {
        TreeViewNode root;
        TreeViewNode *a = root.addChild("a");
        TreeViewNode *b = a->addChild("b");
        // The root takes the smaller of the two scales: 5 from 5 and 7.
        b->set_scale(5);
        a->addChild("c")->set_scale(7);
        QCOMPARE(root.scale, 5.0);
        b->set_creation_time(100);
        b->set_modification_time(200);
        a->addChild("d")->set_modification_time(150);
        // Times combine upward: creation 100 from its only setter, and modification 200, the later
        // of 200 and 150.
        QCOMPARE(root.creationTime, 100.0);
        QCOMPARE(root.modificationTime, 200.0);
        b->setBounds(CBounds(0, 1, 0, 1));
        a->addChild("e")->setBounds(CBounds(-1, 0.5, 0.5, 3));
        // Bounds are the union of both children's: (0,1,0,1) and (-1,0.5,0.5,3) give (-1,1,0,3).
        QCOMPARE(root.bounds, CBounds(-1, 1, 0, 3));
        root.clear();
        QCOMPARE(root.count(), 0);
        // clear removes the children but does not recompute scale, times or bounds.
        QCOMPARE(root.scale, 5.0); // aggregates stay
    }

    void flatten()
    {
        TreeViewNode root;
        TreeViewNode *europe = root.addChild("Europe");
        TreeViewNode *france = europe->addChild("France");
        france->addChild("Paris");
        france->addChild("Lyon");
        TreeViewNode *two = root.addChild("Two");
        two->addChild("x")->addChild("y");
        two->addChild("z");
        // Europe's only child, France, has children, so France is folded into Europe. The labels
        // are joined with '/', and France's children move up and are reparented to Europe.
        root.flatten_tree('/');
        QCOMPARE(europe->label, std::string("Europe/France"));
        QCOMPARE(europe->count(), 2);
        QCOMPARE(europe->children[0]->parent, europe);
        QCOMPARE(two->label, std::string("Two"));
        // "Two" has two children, so it is kept as it is. x keeps its label because its only child
        // y has no children.
        QCOMPARE(two->children[0]->label, std::string("x")); // a single child without children stays
    }

    void expansionOutlines()
    {
        TreeViewNode root;
        root.expanded = true;
        TreeViewNode *a = root.addChild("A");
        a->addChild("a1")->addChild("leaf");
        a->expanded = true;
        a->children[0]->expanded = true;
        TreeViewNode *b = root.addChild("B");
        b->addChild("b1");
        // Only open branches go into the outline. B is closed, so A is its one top-level child.
        std::unique_ptr<TreeOutlineNode> outline(root.getExpandedTree());
        QVERIFY(outline);
        QCOMPARE(int(outline->children.size()), 1);

        // Round trip through a serialised file.
        QTemporaryDir dir;
        const std::string file = dir.filePath("outline.entf").toStdString();
        QVERIFY(outline->WriteFile(file));
        TreeOutlineNode back;
        QVERIFY(back.ReadFile(file));
        QCOMPARE(back.children.front()->label, std::string("A"));
        QCOMPARE(back.children.front()->children.front()->label, std::string("a1"));

        TreeViewNode fresh;
        TreeViewNode *fa = fresh.addChild("A");
        fa->addChild("a1")->addChild("leaf");
        fresh.addChild("B")->addChild("b1");
        // Returns 3, matching the outline's root, A and a1. B is not in the outline, so it stays
        // closed.
        QCOMPARE(fresh.setExpandedTree(&back), 3);
        QVERIFY(fa->expanded && fa->children[0]->expanded && !fresh.children[1]->expanded);

        // Merging: a branch absent from the tree stays; a present collapsed one goes.
        auto *ghost = new TreeOutlineNode;
        ghost->label = "Ghost";
        back.children.push_back(ghost);
        fa->expanded = false;
        fresh.children[1]->expanded = true;
        // Merging keeps Ghost, which has no node in the tree. It drops A, which is now closed, and
        // appends B, which is now open.
        fresh.updateExpandedTree(&back);
        QStringList labels;
        for (auto *o : back.children)
            labels << QString::fromStdString(o->label);
        QCOMPARE(labels, (QStringList{"Ghost", "B"}));

        // More than 100 children: only the node itself opens.
        for (int n : {100, 101}) {
            TreeViewNode wide;
            for (int i = 0; i < n; ++i)
                wide.addChild("c")->addChild("x");
            TreeOutlineNode o;
            o.children.push_back(new TreeOutlineNode);
            o.children.front()->label = "c";
            QCOMPARE(wide.setExpandedTree(&o), n == 100 ? 2 : 1);
        }
    }

    void outlineReading()
    {
        // A section that ends right after the label: no children.
        CSerializable::OutStream out;
        // An in-memory stream holding one section that has a label and nothing after it.
        QVERIFY(out.OpenMemory());
        {
            CSerializable::Section s(out);
            std::string label = "top";
            QVERIFY(s.declare(label));
        }
        QVERIFY(out.Finish(false));
        TreeOutlineNode a;
        CSerializable::InStream in;
        QVERIFY(in.Open(out.bytes().data(), out.bytes().size()));
        // A missing child count after the label reads as zero children, and the read succeeds.
        QVERIFY(a.Serialize(in));
        QCOMPARE(a.label, std::string("top"));
        QVERIFY(a.children.empty());

        CSerializable::OutStream big;
        QVERIFY(big.OpenMemory());
        {
            CSerializable::Section s(big);
            std::string label = "top";
            // A child count of 10000001 with no children written after it makes the read fail.
            int32_t count = 10000001;
            QVERIFY(s.declare(label) && s.declare_fblock(&count, 4));
        }
        QVERIFY(big.Finish(false));
        TreeOutlineNode b;
        CSerializable::InStream in2;
        QVERIFY(in2.Open(big.bytes().data(), big.bytes().size()));
        QVERIFY(!b.Serialize(in2));

        // A count that the bytes after it cannot hold (2,359,296 children in
        // 17 bytes) fails at once instead of making millions of outlines.
        const QByteArray tiny("\x49\xf2\xac\x73\xbe\x0d\x00\x00\x00\x00\x00\x00\x00\x00\x00\x24\x00", 17);
        TreeOutlineNode c;
        CSerializable::InStream in3;
        QVERIFY(in3.Open(reinterpret_cast<const uint8_t *>(tiny.constData()), size_t(tiny.size())));
        // The read fails and leaves no children half-built in the outline.
        QVERIFY(!c.Serialize(in3));
        QVERIFY(c.children.empty());
    }

    // Outlines nested `levels` deep (the top node is the first level), made
    // byte by byte so that no writer's recursion limits the fixture: each
    // level is a section with an empty label and one child.
    void outlineDepth_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("reads");
        QTest::newRow("deepest allowed") << TreeOutlineNode::kMaxDepth << true;
        QTest::newRow("one level more") << TreeOutlineNode::kMaxDepth + 1 << false;
        // An input far past the depth limit must be refused as well.
        QTest::newRow("hostile, 200000 levels") << 200000 << false;
    }
    void outlineDepth()
    {
        QFETCH(int, levels);
        QFETCH(bool, reads);
        std::vector<uint8_t> body;
        // Writes a 32-bit value in host byte order at the given offset; the vector must already be
        // long enough.
        auto put32 = [](std::vector<uint8_t> &v, size_t at, uint32_t x) { std::memcpy(v.data() + at, &x, 4); };
        // Innermost first: label length 0 and no child count.
        body.resize(size_t(levels) * 13);
        size_t end = body.size();
        size_t start = end - 9;
        body[start] = CSerializable::kSectionMarker;
        put32(body, start + 1, 9);
        put32(body, start + 5, 0);
        for (int level = levels - 1; level >= 1; --level) {
            start -= 13;
            body[start] = CSerializable::kSectionMarker;
            // All sections end at the same byte, so each section's length runs from its own marker
            // to the end and covers every section inside it.
            put32(body, start + 1, uint32_t(end - start));
            put32(body, start + 5, 0);
            put32(body, start + 9, 1);
        }
        std::vector<uint8_t> bytes(4);
        put32(bytes, 0, CSerializable::kSignature);
        // The signature is followed by the body from the outermost marker onward, so the 4 spare
        // leading bytes are left out.
        bytes.insert(bytes.end(), body.begin() + long(start), body.end());

        TreeOutlineNode outline;
        // A label set in advance, so the test can see that a failed read clears it.
        outline.label = "before";
        CSerializable::InStream in;
        QVERIFY(in.Open(bytes.data(), bytes.size()));
        QCOMPARE(outline.Serialize(in), reads);
        // Follows the chain of first children. A failed read leaves no children, so the depth
        // stays 1.
        int depth = 1;
        for (const TreeOutlineNode *o = &outline; !o->children.empty(); o = o->children.front())
            ++depth;
        QCOMPARE(depth, reads ? levels : 1);
        if (!reads)
            QVERIFY(outline.label.empty());
    }
};

QTEST_GUILESS_MAIN(tst_TreeViewNode)
#include "tst_TreeViewNode.moc"
