// Map shop requests and replies against the local rig (HTTPS, the service
// host mapped to it): request bodies as sent, record filtering and order,
// the best free map.
#include "catalogue/ChartOutline.h"
#include "core/treeviewnode.h"
#include "catalogue/MapShop.h"
#include "catalogue/SelectMapTypes.h"
#include "charts/ZentileView.h"
#include "core/NetworkTestHooks.h"
#include "support/ShopRig.h"
#include "support/TestSupport.h"

#include <QDataStream>
#include <QDir>
#include <QtTest>

#include <functional>
#include <set>

namespace {
const char *kHost = "shop.orvane.invalid";

using Offer = ovtest::ShopOffer;

// Decodes a typed-stream string: int32 count, then 16-bit units.
QString readString(QDataStream &in)
{
    // The count starts at zero, so a stream with no count left in it gives an empty string; only
    // the low byte of each unit is kept, which leaves the ASCII texts these tests compare
    // unchanged.
    qint32 n = 0;
    in >> n;
    QString s;
    for (int i = 0; i < n; ++i) {
        quint16 u;
        in >> u;
        s += QChar(u & 0xFF);
    }
    return s;
}
} // namespace

// Each case puts a reply into the shop rig, drives a COnlineMapList call and waits for its
// callback. It then checks the kept records, their order or the tree built from them, and decodes
// the little-endian request body the rig recorded.
class tst_MapShop : public QObject
{
    Q_OBJECT
    std::unique_ptr<ovtest::ShopRig> shop;
    // Points into the rig owned by `shop`; valid from initTestCase on, for as long as `shop`
    // lives.
    ovtest::Rig *rig = nullptr;

    // Sets the reply the shop rig serves from then on: a status, an optional list of owned
    // numbers, the offers, and optionally a reply that stops before its end.
    bool writeReply(int32_t status, const std::vector<int32_t> *owned, const std::vector<Offer> &offers,
                    bool cutShort = false)
    {
        return shop->writeReply(status, owned, offers, cutShort);
    }

    // Body of the latest request the rig saw, or an empty array when it saw none.
    QByteArray lastBody()
    {
        const auto reqs = rig->requests();
        return reqs.isEmpty() ? QByteArray() : reqs.last().body;
    }

    // Five offers: scale, name, type, address and resource. A '|' in a type nests categories
    // ("Nautical|Charts" becomes Nautical, then Charts), and "Topo|2016" counts as an old edition.
    // "Topo 2" is the only offer whose resource (17) is not 0.
    const std::vector<Offer> offers = {
        {"Detailed Harbour", 0.005f, "Nautical|Charts", "/OVS/n/h.ztl", 0},
        {"Topo 10", 0.02f, "Topo", "/OVS/t/topo10.ztl", 0},
        {"Topo 2", 0.015f, "Topo", "/OVS/t/topo2.ztl", 17},
        {"Coast", 0.012f, "Nautical|Charts", "/OVS/n/coast.ztl", 0},
        {"Test Map", 0.03f, "Topo|2016", "/OVS/t/old.ovpkg", 0},
    };

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        shop = std::make_unique<ovtest::ShopRig>(kHost);
        QVERIFY(shop->isReady());
        rig = &shop->rig();
    }

    // The hide list and the sort key are static, so each case starts with nothing hidden and with
    // sort_by 1, the scale order that areaRequest expects.
    void init()
    {
        rig->clear();
        CZentileView::ovs_hide.clear();
        CChartOutline::CSortedPointer::sort_by = 1;
    }

    void areaRequest()
    {
        // The reply owns 17 and 4; the list's owned set also holds 0, as checked below.
        const std::vector<int32_t> owned = {17, 4};
        QVERIFY(writeReply(0, &owned, offers));
        CZentileView::ovs_hide = {"Test", ""};
        const double pts[4] = {50.25, -1.5, 51.0, 2.0};
        COnlineMapList *got = nullptr;
        // Building the list with points sends the area request; the callback is handed the list
        // itself, so the pointer compared below must be `list`'s address.
        COnlineMapList list(pts, 2, "user", [&got](COnlineMapList *l) { got = l; });
        QVERIFY(ovtest::waitUntil([&] { return got != nullptr; }));
        QCOMPARE(got, &list);
        QVERIFY(list.complete);
        QCOMPARE(list.trailer, 77);
        QCOMPARE(list.owned_ids, (std::set<uint32_t>{0, 4, 17}));

        // Sorted by scale, "Test Map" hidden, the empty hide entry hides nothing.
        QStringList names;
        for (const MapShopData &m : list.maps)
            names << QString::fromStdString(m.name);
        // Scale order: 0.005, 0.012, 0.015, 0.02. "Test Map" (0.03) is filtered out by the hide
        // entry "Test".
        QCOMPARE(names, (QStringList{"Detailed Harbour", "Coast", "Topo 2", "Topo 10"}));
        QVERIFY(list.MapMatchesResourceList(*list.maps.begin()));

        CChartOutline::CSortedPointer::sort_by = 0;
        // With sort_by 0 the order is by name, but not by plain byte comparison: "Topo 2" comes
        // before "Topo 10".
        list.re_sort();
        names.clear();
        for (const MapShopData &m : list.maps)
            names << QString::fromStdString(m.name);
        QCOMPARE(names, (QStringList{"Coast", "Detailed Harbour", "Topo 2", "Topo 10"}));

        const auto req = rig->requests().last();
        QCOMPARE(req.method, QString("POST"));
        QCOMPARE(req.path, QString("/cgi-bin/tavrindel3.cgi"));
        QVERIFY(req.tls);
        QCOMPARE(req.header("Content-Type"), QByteArray("application/binary"));
        // Area body: kind, version and point count as int32, then each point as two doubles, then
        // the user text as a typed-stream string, with nothing after it.
        QDataStream in(req.body);
        in.setByteOrder(QDataStream::LittleEndian);
        in.setFloatingPointPrecision(QDataStream::DoublePrecision);
        qint32 kind, version, count;
        double a, b, c, d;
        in >> kind >> version >> count >> a >> b >> c >> d;
        // 101 marks an area request and 102 marks a search (see searchRequest); both carry version
        // 5.
        QCOMPARE(kind, 101);
        QCOMPARE(version, 5);
        QCOMPARE(count, 2);
        QCOMPARE(a, 50.25);
        QCOMPARE(b, -1.5);
        QCOMPARE(c, 51.0);
        QCOMPARE(d, 2.0);
        QCOMPARE(readString(in), QString("user"));
        QVERIFY(in.atEnd());

        // With no points the owned numbers go out, ascending, before the text.
        rig->clear();
        bool done = false;
        // With a point count of zero, the int32 count of owned numbers and the numbers themselves
        // take the place of the coordinates.
        list.sendArea(nullptr, 0, "me", [&done](COnlineMapList *) { done = true; });
        QVERIFY(ovtest::waitUntil([&] { return done; }));
        QDataStream in2(lastBody());
        in2.setByteOrder(QDataStream::LittleEndian);
        qint32 n, i0, i1, i2;
        in2 >> kind >> version >> count >> n >> i0 >> i1 >> i2;
        QCOMPARE(count, 0);
        QCOMPARE(n, 3);
        // The owned set {0, 4, 17} goes out in ascending order, whatever order the reply listed
        // them in.
        QCOMPARE((QList<qint32>{i0, i1, i2}), (QList<qint32>{0, 4, 17}));
        QCOMPARE(readString(in2), QString("me"));
    }

    void searchRequest()
    {
        // No owned list in this reply, so owned_ids stays empty; nothing is hidden, so all five
        // offers are kept.
        QVERIFY(writeReply(0, nullptr, offers));
        COnlineMapList list;
        bool done = false;
        list.doSearch("Topo", 45.5, 7.25, [&done](COnlineMapList *) { done = true; });
        QVERIFY(ovtest::waitUntil([&] { return done; }));
        QVERIFY(list.complete);
        QCOMPARE(list.maps.size(), size_t(5));
        QVERIFY(list.owned_ids.empty());
        QDataStream in(lastBody());
        in.setByteOrder(QDataStream::LittleEndian);
        in.setFloatingPointPrecision(QDataStream::DoublePrecision);
        qint32 kind, version;
        in >> kind >> version;
        QCOMPARE(kind, 102);
        QCOMPARE(version, 5);
        // A search body has no point count: the text follows the version directly, and latitude
        // and longitude come after it.
        QCOMPARE(readString(in), QString("Topo"));
        double lat, lon;
        in >> lat >> lon;
        QCOMPARE(lat, 45.5);
        QCOMPARE(lon, 7.25);
    }

    void failedReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("cutShort");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<int>("kept");
        // Status 3 keeps no record; a reply cut short keeps the 4 of 5 records that arrived; HTTP
        // 500 keeps none. None of the three marks the list complete.
        QTest::newRow("refused") << 3 << false << 0 << 0;
        QTest::newRow("cut short") << 0 << true << 0 << 4;
        QTest::newRow("server error") << 0 << false << 500 << 0;
    }
    void failedReplies()
    {
        QFETCH(int, status);
        QFETCH(bool, cutShort);
        QFETCH(int, httpStatus);
        QFETCH(int, kept);
        QVERIFY(writeReply(status, nullptr, offers, cutShort));
        if (httpStatus)
            rig->fault(QJsonObject{{"path", "/cgi-bin/tavrindel3.cgi"}, {"status", httpStatus}});
        COnlineMapList list;
        bool done = false;
        list.doSearch("x", 0, 0, [&done](COnlineMapList *) { done = true; });
        QVERIFY(ovtest::waitUntil([&] { return done; }));
        QVERIFY(!list.complete);
        QCOMPARE(int(list.maps.size()), kept);
    }

    // Latitude 91 is out of range: the list sends nothing and never calls back.
    void invalidPointSendsNothing()
    {
        const double pts[2] = {91, 0};
        bool done = false;
        COnlineMapList list(pts, 1, "", [&done](COnlineMapList *) { done = true; });
        // A search sent afterwards over the same service: once its reply is
        // in, a request of the refused area would have reached the server
        // before it.
        QVERIFY(writeReply(0, nullptr, offers));
        COnlineMapList after;
        bool afterDone = false;
        after.doSearch("after", 0, 0, [&afterDone](COnlineMapList *) { afterDone = true; });
        QVERIFY(ovtest::waitUntil([&] { return afterDone; }, ovtest::kHangMs));
        QVERIFY(!done);
        const auto requests = rig->requests();
        QCOMPARE(requests.size(), 1);
        // The search text as 16-bit little-endian units; the length 10 is passed because the
        // literal holds zero bytes.
        QVERIFY(requests.front().body.contains(QByteArray("a\0f\0t\0e\0r\0", 10)));
    }

    void bestFreeMap_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("asked");
        QTest::newRow("valid") << 10.0 << 10.0;
        // An out-of-range latitude is not sent: the request asks for 51.5, 0 instead, as the
        // longitude check below expects.
        QTest::newRow("latitude 91") << 91.0 << 51.5;
    }
    void bestFreeMap()
    {
        QFETCH(double, lat);
        QFETCH(double, asked);
        const std::vector<int32_t> none;
        QVERIFY(writeReply(0, &none, offers));
        std::string address = "unset";
        // With these offers and no owned numbers, the answer expected is Topo 10's address.
        COnlineMapList::FindBestFreeMap(lat, 3.0, [&address](const std::string &a) { address = a; });
        QVERIFY(ovtest::waitUntil([&] { return address != "unset"; }));
        QCOMPARE(address, std::string("/OVS/t/topo10.ztl"));
        QDataStream in(lastBody());
        in.setByteOrder(QDataStream::LittleEndian);
        in.setFloatingPointPrecision(QDataStream::DoublePrecision);
        qint32 kind, version, count;
        double la, lo;
        in >> kind >> version >> count >> la >> lo;
        QCOMPARE(count, 1);
        QCOMPARE(la, asked);
        QCOMPARE(lo, lat > 90 ? 0.0 : 3.0);
    }

    void bestFreeMapNone()
    {
        // Status 7 with no offers: the callback still comes, with an empty address.
        QVERIFY(writeReply(7, nullptr, {}));
        std::string address = "unset";
        COnlineMapList::FindBestFreeMap(0, 0, [&address](const std::string &a) { address = a; });
        QVERIFY(ovtest::waitUntil([&] { return address != "unset"; }));
        QCOMPARE(address, std::string());
    }

    void typeTree()
    {
        COnlineMapList list;
        for (const Offer &o : offers)
            list.maps.insert(MapShopData{o.scale, o.name, o.type, o.address, o.resource});
        // Only resource 0 is owned, so with the second argument true "Topo 2" (resource 17) is
        // left out of the tree.
        list.owned_ids = {0};
        TreeViewNode root;
        // Types in the last argument start expanded; here only "Topo" does.
        list.CreateTypeTree(&root, true, {"Topo"});
        // Returns null for a null parent, so a broken chain fails its QVERIFY instead of
        // dereferencing null.
        auto child = [](TreeViewNode *n, const char *label) -> TreeViewNode * {
            if (n)
                for (TreeViewNode *c : n->children)
                    if (c->label == label)
                        return c;
            return nullptr;
        };
        QVERIFY(child(child(&root, "Nautical"), "Charts"));
        QVERIFY(child(child(child(&root, "Nautical"), "Charts"), "Coast"));
        QVERIFY(child(child(&root, "Topo"), "Topo 10"));
        QVERIFY(!child(child(&root, "Topo"), "Topo 2")); // not owned
        // "Topo|2016" goes under "Old Editions", keeping its segments, and the .ovpkg address puts
        // it in a "Packages" node, which starts expanded.
        TreeViewNode *packages = child(child(child(&root, "Old Editions"), "Topo"), "2016");
        QVERIFY(child(child(packages, "Packages"), "Test Map"));
        QVERIFY(child(packages, "Packages")->expanded);
        QVERIFY(child(&root, "Topo")->expanded);
        root.clear();
    }

    // The map nodes whose address is the shop address of a local chart are
    // selected, their ancestors expanded; nothing else changes.
    void selectedZtl_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("selected"); // path of each selected node from the root
        // The rows show that the folder just above the file has to agree as well as the file name:
        // t/topo10.ztl matches, while topo10.ztl in another folder does not.
        QTest::newRow("chart of a map") << "/data/maps/t/topo10.ztl" << QStringList{"Topo/Topo 10"};
        QTest::newRow("deeper type") << "/home/u/OVS/n/coast.ztl" << QStringList{"Nautical/Charts/Coast"};
        QTest::newRow("same name, other folder") << "/data/maps/topo10.ztl" << QStringList{};
        QTest::newRow("package index") << "/d/t/old.ovpkg" << QStringList{"Old Editions/Topo/2016/Packages/Test Map"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void selectedZtl()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, selected);
        COnlineMapList list;
        for (const Offer &o : offers)
            list.maps.insert(MapShopData{o.scale, o.name, o.type, o.address, o.resource});
        TreeViewNode root;
        list.CreateTypeTree(&root, false, {});
        COnlineMapList::set_selected_ztl(&root, path.toStdString());
        QStringList got;
        // Collects the label path of each selected node and checks that every ancestor below the
        // root is expanded.
        std::function<void(TreeViewNode *, const QString &)> walk = [&](TreeViewNode *n, const QString &at) {
            for (TreeViewNode *c : n->children) {
                const QString here = (at.isEmpty() ? "" : at + "/") + QString::fromStdString(c->label);
                if (c->selected) {
                    got << here;
                    for (TreeViewNode *up = c->parent; up != &root; up = up->parent)
                        QVERIFY2(up->expanded, up->label.c_str());
                }
                walk(c, here);
            }
        };
        walk(&root, "");
        QCOMPARE(got, selected);
        // Branches without a match stay closed.
        if (!selected.join("").startsWith("Nautical"))
            QVERIFY(!root.FindSegmentedCategory("Nautical", '|')->expanded);
        root.clear();
    }

    // Every child takes part, also past the 51st: 60 map types, each one a
    // category holding one map, all of them open, then two closed.
    void expandedTypesAllChildren()
    {
        COnlineMapList list;
        std::set<std::string> types, all;
        for (int i = 0; i < 60; ++i) {
            // Letters only: a type with "20" in it would go under "Old Editions".
            const std::string type = std::string("T") + char('a' + i / 26) + char('a' + i % 26);
            list.maps.insert(MapShopData{0.001f * float(i + 1), "Map " + std::to_string(i), type,
                                         "/OVS/m/" + std::to_string(i) + ".ztl", 0});
            all.insert(type);
        }
        TreeViewNode root;
        list.CreateTypeTree(&root, false, all);
        QCOMPARE(root.count(), 60);
        root.expanded = true;
        // "Kept" is no type in the tree, so no save below may remove it.
        CSelectMapTypes::map_types_selected = {"Kept"};
        // Saving with true adds the type of every expanded category to the selected set.
        list.save_map_types_expanded(&root, true);
        types = all;
        types.insert("Kept");
        QCOMPARE(CSelectMapTypes::map_types_selected, types);

        root.FindSegmentedCategory("Tad", '|')->expanded = false;
        root.FindSegmentedCategory("Tch", '|')->expanded = false;
        // Categories closed since the last save lose their type from the set; the other expanded
        // types stay.
        list.save_map_types_expanded(&root, true);
        types.erase("Tad");
        types.erase("Tch");
        QCOMPARE(CSelectMapTypes::map_types_selected, types);

        // Saved as closed: every type of the tree goes, others stay.
        list.save_map_types_expanded(&root, false);
        QCOMPARE(CSelectMapTypes::map_types_selected, std::set<std::string>{"Kept"});
        root.clear();
    }

    void oldEdition_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("old");
        // A year in the text, or a capital "Old", marks an old edition; lowercase "old" does not.
        QTest::newRow("year") << "Topo|2016" << true;
        QTest::newRow("Old") << "Old Charts" << true;
        QTest::newRow("lower old") << "old" << false;
        QTest::newRow("plain") << "Topo" << false;
    }
    void oldEdition()
    {
        QFETCH(QString, text);
        QFETCH(bool, old);
        QCOMPARE(COnlineMapList::IsOldEdition(text.toUtf8().constData()), old);
    }
};

// Runs the cases under a QCoreApplication; no GUI application is created.
QTEST_GUILESS_MAIN(tst_MapShop)
#include "tst_MapShop.moc"
