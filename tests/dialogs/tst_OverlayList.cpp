// The overlay list through its real QML in a real window: the tree built
// from the managers (default categories, empty segments, tombstones, objects
// without a position, the GPX test files imported), the search, the five
// orders (distance against GeodSolve), the sort settings on disk, the click
// rules with real mouse and touch input, the check boxes, the category
// operations and the picker, the outline file (read by ovformats.py, damaged,
// foreign and hostile), and a kill -9 while the marks of a category rename
// are saved. Screenshots go to tst_OverlayList_shots/ beside the program.
#include "core/ActionSheetMenu.h"
#include "core/DataSource.h"
#include "core/MessageBox.h"
#include "core/platform_utils.h"
#include "dialogs/Dlg_edit_mark.h"
#include "dialogs/Dlg_edit_route.h"
#include "dialogs/Dlg_overlay_list.h"
#include "overlays/GPXReader.h"
#include "overlays/MarkManager.h"
#include "overlays/TrackManager.h"
#include "ui/Dialog.h"
#include "ui/Dlg_Rename.h"
#include "ui/TreeModel.h"
#include "views/MapControllable.h"

#include "core/ExternalTool.h"
#include "support/RealDialogs.h"
#include "support/Rig.h"
#include "support/TestShell.h"

#include <QApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointingDevice>
#include <QProcess>
#include <QRandomGenerator>
#include <QStyleHints>

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using ovtest::DialogHost;

// Far beyond what a loaded machine takes; a hang fails sooner than the suite limit.
constexpr int kWait = 120000;

// Every notice of the overlay objects while it lives.
struct Notices : Listener<COverlayObject>
{
    std::vector<std::pair<const COverlayObject *, int>> seen;
    void OnUpdate(COverlayObject &object) override { seen.emplace_back(&object, int(object.lastAction())); }
    int count(const COverlayObject *object, int action) const
    {
        int n = 0;
        for (const auto &[o, a] : seen)
            n += o == object && a == action;
        return n;
    }
    // How often a mark, route or track was published with `action` (a
    // track is published through its sections, a route with its waypoints).
    int published(CSyncable *object, int action) const
    {
        if (auto *track = dynamic_cast<COverlayTrack *>(object))
            return track->sections.empty() ? 0 : count(track->sections.front(), action);
        return count(dynamic_cast<COverlayObject *>(object), action);
    }
};

// The maps as the list sees them: a viewed centre and the areas shown.
struct Maps : IMapPages
{
    DblPoint centre{0, -99};
    std::vector<CBounds> shown;
    bool ShowAreaOnTheMap(const CBounds &b) override
    {
        shown.push_back(b);
        return b.isValid();
    }
    DblPoint GetCurrentlyViewedLocation() override { return centre; }
};

COverlayMark *addMark(const std::string &name, const std::string &category, double lat = 50.7, double lon = -1.3)
{
    auto *mark = new COverlayMark;
    mark->name = name;
    mark->category = category;
    mark->lat = lat;
    mark->lon = lon;
    mark->created_time = mark->modified_time = 1.7e9;
    g_mark_manager.marks.push_back(mark);
    return mark;
}

COverlayRoute *addRoute(const std::string &name, const std::string &category,
                        const std::vector<std::pair<double, double>> &points)
{
    auto *route = new COverlayRoute;
    route->name = name;
    route->category = category;
    route->created_time = route->modified_time = 1.7e9;
    for (const auto &[lat, lon] : points) {
        COverlayMark::creating_route = true;
        auto *w = new COverlayMark;
        COverlayMark::creating_route = false;
        w->lat = lat;
        w->lon = lon;
        route->addWaypoint(w);
    }
    g_mark_manager.routes.push_back(route);
    return route;
}

COverlayTrack *addTrack(const std::string &name, const std::string &category, int points = 3)
{
    auto *track = new COverlayTrack;
    track->name = name;
    track->category = category;
    track->created_time = track->modified_time = 1.7e9;
    for (int i = 0; i < points; ++i)
        track->addPoint(CTrackPoint{45.2 + i * 0.001, 13.6, 1.7e9 + 20 * i, 100.0f + i, 0}, false);
    g_track_manager.push_back(track);
    return track;
}

CSyncable *byName(const std::string &name)
{
    for (COverlayMark *m : g_mark_manager.marks)
        if (m->name == name)
            return m;
    for (COverlayRoute *r : g_mark_manager.routes)
        if (r->name == name)
            return r;
    for (COverlayTrack *t : g_track_manager)
        if (t->name == name)
            return t;
    return nullptr;
}

// The labels of a node's children in display order.
QStringList labels(TreeViewNode *node)
{
    QStringList out;
    for (int i = 0; node && i < node->count(); ++i)
        out << QString::fromStdString(node->childNode(i)->label);
    return out;
}

// The row at a path of labels joined by '/' (labels may hold ':').
TreeViewNode *rowAt(TreeViewNode *root, const QString &path)
{
    TreeViewNode *at = root;
    for (const QString &label : path.split('/')) {
        TreeViewNode *next = nullptr;
        for (TreeViewNode *c : at->children)
            if (QString::fromStdString(c->label) == label)
                next = c;
        if (!next)
            return nullptr;
        at = next;
    }
    return at;
}

// Every object row as "category path/name", depth first in list order.
QStringList objectRows(TreeViewNode *root)
{
    QStringList out;
    forEachChildLeafNode(root, [&out](TreeViewNode *n) {
        out << QString::fromStdString(n->parent->getSegmentedPath() + "/" + n->label);
    });
    out.sort();
    return out;
}

// Items under `root` (visual children) whose object name is `name`.
void itemsNamed(QQuickItem *root, const QString &name, QList<QQuickItem *> &out)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            out << child;
        itemsNamed(child, name, out);
    }
}

// Whether `item` lies in a row item the tree shows a row with: row items
// waiting in the tree's pool for reuse keep their old texts and still say
// they are visible.
bool inShownRow(QQuickItem *tree, QQuickItem *item)
{
    QQuickItem *delegate = item;
    while (delegate && !delegate->inherits("QQuickTreeViewDelegate"))
        delegate = delegate->parentItem();
    if (!delegate)
        return false;
    QQuickItem *shown = nullptr;
    QMetaObject::invokeMethod(tree, "itemAtCell", Q_RETURN_ARG(QQuickItem *, shown),
                              Q_ARG(QPoint, QPoint(0, delegate->property("row").toInt())));
    return shown == delegate;
}

// The visible text item showing `label` in a row of the tree; its row item
// in `row` when asked.
QQuickItem *rowText(QQuickItem *tree, const QString &label, QQuickItem **row = nullptr)
{
    QList<QQuickItem *> rows;
    itemsNamed(tree, "treeNodeLabel", rows);
    for (QQuickItem *r : rows) {
        if (!inShownRow(tree, r))
            continue;
        std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *i) -> QQuickItem * {
            for (QQuickItem *c : i->childItems()) {
                if (c->isVisible() && c->property("text").toString() == label &&
                    QString(c->metaObject()->className()).startsWith("QQuickText"))
                    return c;
                if (QQuickItem *f = find(c))
                    return f;
            }
            return nullptr;
        };
        if (QQuickItem *t = find(r); t && r->isVisible() && r->y() + r->height() > 0) {
            if (row)
                *row = r;
            return t;
        }
    }
    return nullptr;
}

QQuickItem *checkBoxOf(QQuickItem *row)
{
    std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *i) -> QQuickItem * {
        for (QQuickItem *c : i->childItems()) {
            if (QString(c->metaObject()->className()).startsWith("TreeRowCheckBox"))
                return c;
            if (QQuickItem *f = find(c))
                return f;
        }
        return nullptr;
    };
    return find(row);
}

QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Waits until the frame of a dialog, of either size kind, has opened.
bool waitOpen(QQuickItem *dialog)
{
    QQuickItem *frame = nullptr;
    for (const char *name : {"dlgFixedSize", "dlgVariableSize"})
        if (!frame && dialog)
            frame = dialog->findChild<QQuickItem *>(name, Qt::FindDirectChildrenOnly);
    return frame && ovtest::waitUntil([frame] { return !frame->property("isTransitioning").toBool(); },
                                      kWait);
}

QJsonObject runPython(const QStringList &arguments)
{
    QProcess p;
    p.start(ovtest::python(), QStringList{ovtest::sourceDir() + "/tests/core/ovformats.py"} + arguments);
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

std::string outlinePath() { return getAppDirectory() + "/" + CDlg_overlay_list::kOutlineFile; }

// ---- The writer process of the kill test ---------------------------------------------------

constexpr int kMovedMarks = 10000;

// Renames the one category of 10,000 marks through the list, generation
// after generation ("gen 1", "gen 2", ...), and saves the marks after each;
// prints each generation saved.
int runMover(const char *folder)
{
    g_mark_manager.folder = folder;
    for (int i = 0; i < kMovedMarks; ++i)
        addMark("m" + std::to_string(i), "gen 0", 50 + i * 1e-4, -1);
    g_mark_manager.marks_changed = true;
    if (!g_mark_manager.SaveIfNeeded())
        return 2;
    std::printf("0\n");
    std::fflush(stdout);
    CDlg_overlay_list dlg;
    dlg.tree_model = new CTreeModel(&dlg);
    dlg.CreateOverlayTree();
    for (int gen = 1;; ++gen) {
        dlg.applyRenameCategory("gen " + std::to_string(gen - 1), "gen " + std::to_string(gen));
        if (!g_mark_manager.SaveIfNeeded())
            return 3;
        std::printf("%d\n", gen);
        std::fflush(stdout);
    }
}

} // namespace

class tst_OverlayList : public QObject
{
    Q_OBJECT
    ovtest::HostWindowSession m_session;
    std::unique_ptr<ovtest::TestShell> m_shell;
    std::unique_ptr<QQuickItem> m_anchor;
    std::vector<std::unique_ptr<CActionSheetMenu>> m_menus;
    Maps m_maps;
    QPointingDevice *m_touch = nullptr;

    QQuickWindow *window() const { return DialogHost::instance().window(); }

    CDlg_overlay_list *open()
    {
        CDlg_overlay_list *dlg = CDlg_overlay_list::showOverlayList(OV_HWND(m_anchor.get()));
        return dlg && waitOpen(dlg) ? dlg : nullptr;
    }
    static TreeViewNode *root(CDlg_overlay_list *dlg) { return &dlg->tree_model->root; }
    static QQuickItem *tree(CDlg_overlay_list *dlg) { return ovtest::itemNamed(dlg, "overlayTree"); }

    // The on-screen text of a row, after opening its categories.
    QQuickItem *showRow(CDlg_overlay_list *dlg, const std::string &category, const QString &label)
    {
        if (!category.empty())
            dlg->tree_model->expandCategory(category);
        // Rows of a branch closed or rebuilt go with the next events.
        if (!ovtest::drainPostedEvents())
            return nullptr;
        QQuickItem *text = nullptr;
        if (!QTest::qWaitFor([&] { return (text = rowText(tree(dlg), label)) != nullptr; }, ovtest::kHangMs))
            return nullptr;
        return text;
    }

    void click(QQuickItem *item, Qt::KeyboardModifiers keys = {})
    {
        QTest::mouseClick(window(), Qt::LeftButton, keys, centreOf(item));
    }
    void tap(QQuickItem *item)
    {
        const QPoint at = centreOf(item);
        QTest::touchEvent(window(), m_touch).press(0, at, window());
        QTest::touchEvent(window(), m_touch).release(0, at, window());
    }

    // The fixture of the category cases: marks without a category and in
    // "Marks", in Walks, Walks:2024 and Boats, a route without a category
    // and a track in Walks:2024.
    void categoryFixture()
    {
        addMark("loose", "");
        addMark("explicit", "Marks");
        addMark("w1", "Walks");
        addMark("w2", "Walks:2024");
        addMark("b1", "Boats");
        addRoute("r1", "", {{50.7, -1.3}, {50.71, -1.31}});
        addTrack("t1", "Walks:2024");
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        ovtest::trapQmlWarnings();
        PersistantData::LoadAll("overlaylist");
        installDialogPresenters();
        m_shell = std::make_unique<ovtest::TestShell>();
        setMenuPresenter([this](std::unique_ptr<CActionSheetMenu> menu, OV_HWND) { m_menus.push_back(std::move(menu)); });
        setMessageBoxPresenter([](CMessageBoxRequest &) {});
        setMapPages(&m_maps);
        m_touch = QTest::createTouchDevice();
        QVERIFY(m_session.start());
        window()->resize(700, 900);
        m_anchor = std::make_unique<QQuickItem>();
        DialogHost::instance().adopt(m_anchor.get());
        m_anchor->setPosition(QPointF(30, 30));
        m_anchor->setSize(QSizeF(20, 20));
    }

    void cleanupTestCase() { setMapPages(nullptr); }

    void init()
    {
        CDlg_overlay_list::sort_mode = 0;
        CDlg_overlay_list::reverse_sort = false;
        m_maps.centre = {0, -99};
        m_shell->lastPressTouchScreen = false;
        CategoryActionItem::callback = nullptr;
    }

    void cleanup()
    {
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
        QTRY_VERIFY_WITH_TIMEOUT(DialogHost::instance().dialogLayer()->childItems().isEmpty(), kWait);
        ovtest::drainPostedEvents();
        g_mark_manager.ClearAll();
        g_track_manager.ClearAll();
        m_menus.clear();
        std::remove(outlinePath().c_str());
    }

    // The tree of the imported GPX files and the special objects: default
    // categories merged with explicit ones, an empty path segment, no
    // tombstones, a positionless mark that widens nothing, sub-texts, check
    // states, category bounds and times.
    void treeFromManagers()
    {
        size_t imported = 0;
        QDirIterator files(ovtest::sharedDir() + "/testdata/gpx", {"*.gpx"});
        while (files.hasNext()) {
            const std::string path = files.next().toStdString();
            QVERIFY2(ImportGPXFile(path), path.c_str());
            ++imported;
        }
        QCOMPARE(imported, size_t(7));
        COverlayMark *loose = addMark("Loose", "", 50.70, -1.30);
        COverlayMark *explicitMark = addMark("Explicit", "Marks", 50.80, -1.10);
        COverlayMark *nested = addMark("Nested", "A::B", 10, 20);
        COverlayMark *p1 = addMark("P1", "Pair", 50.70, -1.30);
        addMark("P2", "Pair", 50.80, -1.10)->modified_time = 1.8e9;
        COverlayTrack *empty = addTrack("Empty", "Pair", 0);
        empty->created_time = 1.6e9;
        COverlayMark *gone = addMark("Gone", "Marks");
        gone->DeleteSyncItem();
        loose->setVisible(false);

        size_t live = 0;
        for (COverlayMark *m : g_mark_manager.marks)
            live += !m->isDeleted();
        for (COverlayRoute *r : g_mark_manager.routes)
            live += !r->isDeleted();
        for (COverlayTrack *t : g_track_manager)
            live += !t->isDeleted();

        CDlg_overlay_list *dlg = open();
        QVERIFY(dlg);
        TreeViewNode *top = root(dlg);
        QCOMPARE(objectRows(top).size(), qsizetype(live));
        QVERIFY(!objectRows(top).contains("Marks/Gone"));
        // One "Marks" node: the uncategorised marks and the explicit ones.
        QCOMPARE(std::count_if(top->children.begin(), top->children.end(),
                               [](TreeViewNode *n) { return n->label == "Marks"; }),
                 1);
        TreeViewNode *marks = rowAt(top, "Marks");
        QVERIFY(rowAt(top, "Marks/Loose") && rowAt(top, "Marks/Explicit"));
        // An empty segment is a category with an empty label.
        TreeViewNode *b = rowAt(top, "A//B/Nested");
        QVERIFY(b);
        QCOMPARE(b->data, static_cast<void *>(static_cast<CSyncable *>(nested)));
        QCOMPARE(QString::fromStdString(b->parent->getSegmentedPath()), QString("A::B"));
        // Positions widen the categories up to the root; the track without
        // a point keeps the empty box and widens nothing.
        TreeViewNode *pair = rowAt(top, "Pair");
        QVERIFY(!rowAt(top, "Pair/Empty")->bounds.isValid());
        CBounds want;
        p1->getLonLatBounds(want);
        static_cast<COverlayMark *>(byName("P2"))->getLonLatBounds(want);
        QCOMPARE(pair->bounds, want);
        QVERIFY(top->bounds.min_y <= 10 && top->bounds.max_x >= 20);
        // Times: the earliest creation and the latest modification below.
        QCOMPARE(pair->creationTime, 1.6e9);
        QCOMPARE(pair->modificationTime, 1.8e9);
        QVERIFY(top->modificationTime >= 1.8e9);
        // Sub-texts, check states (a category with a hidden mark is partly
        // checked).
        // The sub-text as the view reads it.
        const QString subtext = dlg->treeModel()
                                    ->data(dlg->treeModel()->getIndex(rowAt(top, "Marks/Explicit")), CTreeModel::SubtextRole)
                                    .toString();
        QCOMPARE(subtext.toStdString(), explicitMark->getSubText(dlg->origin));
        QVERIFY(!subtext.isEmpty());
        QCOMPARE(rowAt(top, "Marks/Loose")->checkState, int(Qt::Unchecked));
        QCOMPARE(marks->checkState, int(Qt::PartiallyChecked));
        QCOMPARE(rowAt(top, "A")->checkState, int(Qt::Checked));
        QVERIFY(top->checkable && marks->checkable && rowAt(top, "Pair/Empty")->checkable);
        // The imported tracks are under "Tracks", the GPX waypoints under
        // "Marks", the routes under "Routes".
        QVERIFY(rowAt(top, "Tracks") && rowAt(top, "Tracks")->count() > 0);
        QCOMPARE(labels(top).first(), QString("A")); // categories first, natural order
    }

    // The search: name or category path, without case, trimmed; never the
    // description; extra categories stay listed.
    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("empty lists all") << "" << QStringList{"Boats/b1", "Marks/explicit", "Marks/loose",
                                                              "Routes/r1", "Walks/w1", "Walks:2024/t1",
                                                              "Walks:2024/w2"};
        QTest::newRow("category part, sub-categories too")
            << "alk" << QStringList{"Walks/w1", "Walks:2024/t1", "Walks:2024/w2"};
        QTest::newRow("sub-category only") << "2024" << QStringList{"Walks:2024/t1", "Walks:2024/w2"};
        QTest::newRow("Marks: only explicit ones") << "marks" << QStringList{"Marks/explicit"};
        QTest::newRow("name, any case, trimmed") << "  \tB1\r\n" << QStringList{"Boats/b1"};
        QTest::newRow("description alone is no match") << "harbour" << QStringList{};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        categoryFixture();
        static_cast<COverlayMark *>(byName("w1"))->description = "by the harbour";
        CDlg_overlay_list *dlg = open();
        QVERIFY(dlg);
        dlg->applyNewTopCategory("Trips:Day");
        QQuickItem *field = ovtest::itemNamed(dlg, "searchText");
        QVERIFY(field);
        QVERIFY(field->setProperty("text", text));
        QCOMPARE(objectRows(root(dlg)), rows);
        QVERIFY(rowAt(root(dlg), "Trips/Day")); // the extra category stays
    }

    // The five orders and reverse on one category: natural order of labels,
    // dates, size, distance; categories first; objects without a position
    // first in size and distance orders even reversed.
    void sortOrders_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<QStringList>("order");
        // Mark 2: created 3, modified 9, 5 km; Mark 10: 1, 7, 1 km; Route:
        // 2, 8, the largest, 20 km; Nowhere (a route without waypoints): 4,
        // 6, no position.
        QTest::newRow("alpha") << 0 << false << QStringList{"Sub", "Mark 2", "Mark 10", "Nowhere", "Route"};
        QTest::newRow("alpha reversed") << 0 << true << QStringList{"Sub", "Route", "Nowhere", "Mark 10", "Mark 2"};
        QTest::newRow("created") << 1 << false << QStringList{"Sub", "Mark 10", "Route", "Mark 2", "Nowhere"};
        QTest::newRow("created reversed") << 1 << true << QStringList{"Sub", "Nowhere", "Mark 2", "Route", "Mark 10"};
        QTest::newRow("modified") << 2 << false << QStringList{"Sub", "Nowhere", "Mark 10", "Route", "Mark 2"};
        // The two marks are the same size: they keep the list's order.
        QTest::newRow("size") << 3 << false << QStringList{"Sub", "Nowhere", "Mark 2", "Mark 10", "Route"};
        QTest::newRow("size reversed") << 3 << true << QStringList{"Sub", "Nowhere", "Route", "Mark 2", "Mark 10"};
        QTest::newRow("distance") << 4 << false << QStringList{"Sub", "Nowhere", "Mark 10", "Mark 2", "Route"};
        QTest::newRow("distance reversed") << 4 << true << QStringList{"Sub", "Nowhere", "Route", "Mark 2", "Mark 10"};
        QTest::newRow("unknown mode sorts by label") << 9 << false
                                                     << QStringList{"Sub", "Mark 2", "Mark 10", "Nowhere", "Route"};
    }
    void sortOrders()
    {
        QFETCH(int, mode);
        QFETCH(bool, reverse);
        QFETCH(QStringList, order);
        m_maps.centre = {-1.0, 50.0};
        auto times = [](CSyncable *o, double created, double modified) {
            o->created_time = created;
            o->modified_time = modified;
        };
        times(addMark("Mark 2", "C", 50.045, -1.0), 3, 9);
        times(addMark("Mark 10", "C", 50.009, -1.0), 1, 7);
        times(addRoute("Route", "C", {{50.17, -1.0}, {50.19, -1.03}}), 2, 8);
        times(addRoute("Nowhere", "C", {}), 4, 6);
        addMark("Deep", "C:Sub", 0, 0);
        CDlg_overlay_list::sort_mode = mode;
        CDlg_overlay_list::reverse_sort = reverse;
        CDlg_overlay_list *dlg = open();
        QVERIFY(dlg);
        QCOMPARE(labels(rowAt(root(dlg), "C")), order);
    }

    // The distance order equals the order of GeodSolve's geodesic distances
    // from the viewed centre (the marks lie apart far more than the local
    // grid's error).
    void distanceOrderAgainstGeodSolve()
    {
        const double centreLat = 50.25, centreLon = -1.8;
        m_maps.centre = {centreLon, centreLat};
        QString input;
        std::vector<std::pair<double, double>> places;
        for (int i = 0; i < 16; ++i) {
            const double bearing = i * 2.4;
            const double range = 0.02 + 0.035 * ((i * 7) % 16);
            const double lat = centreLat + range * std::cos(bearing);
            const double lon = centreLon + range * std::sin(bearing) * 1.5;
            places.emplace_back(lat, lon);
            addMark("P" + std::to_string(i), "Near", lat, lon);
            input += QString("%1 %2 %3 %4\n").arg(centreLat, 0, 'f', 9).arg(centreLon, 0, 'f', 9)
                         .arg(lat, 0, 'f', 9).arg(lon, 0, 'f', 9);
        }
        const auto rows = ovtest::toolLines(ovtest::runTool("GeodSolve", {"-i", "-p", "3"}, input));
        QCOMPARE(rows.size(), qsizetype(places.size()));
        std::vector<std::pair<double, QString>> byDistance;
        for (int i = 0; i < rows.size(); ++i)
            byDistance.emplace_back(rows[i].value(2).toDouble(), QString("P%1").arg(i));
        std::sort(byDistance.begin(), byDistance.end());
        for (size_t i = 1; i < byDistance.size(); ++i)
            QVERIFY2(byDistance[i].first - byDistance[i - 1].first > 500, "marks too close to order safely");
        QStringList expected;
        for (const auto &entry : byDistance)
            expected << entry.second;
        CDlg_overlay_list::sort_mode = CDlg_overlay_list::SORT_DISTANCE;
        CDlg_overlay_list *dlg = open();
        QVERIFY(dlg);
        QCOMPARE(labels(rowAt(root(dlg), "Near")), expected);
        CDlg_overlay_list::reverse_sort = true;
        dlg->CreateOverlayTree();
        std::reverse(expected.begin(), expected.end());
        QCOMPARE(labels(rowAt(root(dlg), "Near")), expected);
        qInfo("compared %d distances with GeodSolve", int(expected.size()));
    }

    // The order is a setting of section "CDlg_overlay_list", written to the
    // settings file and read back at the next start.
    void sortSurvivesRestart()
    {
        CDlg_overlay_list::sort_mode = CDlg_overlay_list::SORT_SIZE;
        CDlg_overlay_list::reverse_sort = true;
        CDlg_overlay_list::persistor.modified = true;
        QVERIFY(PersistantData::SaveAll());
        const QJsonObject ini =
            runPython({"read-ini", QString::fromStdString(PersistantData::Filename())});
        QCOMPARE(ini.value("CDlg_overlay_list:sort_mode").toString().toInt(nullptr, 0), 3);
        QCOMPARE(ini.value("CDlg_overlay_list:reverse_sort").toString().toInt(nullptr, 0), 1);
        CDlg_overlay_list::sort_mode = 0;
        CDlg_overlay_list::reverse_sort = false;
        PersistantData::LoadAll("overlaylist");
        QCOMPARE(CDlg_overlay_list::sort_mode, 3);
        QVERIFY(CDlg_overlay_list::reverse_sort);
    }

    // Mouse: a click selects one object; Control toggles; Shift selects the
    // range from the last clicked object; a click on a category changes
    // nothing; a double click opens the editor; the editor's OK rebuilds
    // the list and its View closes it.
    void mouseClicks()
    {
        for (int i = 1; i <= 5; ++i)
            addMark("M" + std::to_string(i), "Set");
        COverlayRoute *route = addRoute("Leg", "Set", {{50.7, -1.3}, {50.71, -1.31}});
        CDlg_overlay_list *dlg = open();
        QVERIFY(dlg);
        TreeViewNode *set = rowAt(root(dlg), "Set");
        auto chosen = [&] {
            QStringList out;
            for (int i = 0; i < set->count(); ++i)
                if (set->childNode(i)->selected)
                    out << QString::fromStdString(set->childNode(i)->label);
            return out;
        };
        QQuickItem *m2 = showRow(dlg, "Set", "M2");
        QVERIFY(m2);
        click(m2);
        QCOMPARE(chosen(), QStringList{"M2"});
        QCOMPARE(dlg->selected, byName("M2"));
        click(rowText(tree(dlg), "M4"), Qt::ShiftModifier);
        QCOMPARE(chosen(), (QStringList{"M2", "M3", "M4"}));
        click(rowText(tree(dlg), "M3"), Qt::ControlModifier);
        QCOMPARE(chosen(), (QStringList{"M2", "M4"}));
        QVERIFY(!dlg->selected); // toggled off: no anchor, nothing chosen
        QVERIFY(!dlg->anchor.isValid());
        click(rowText(tree(dlg), "Leg"), Qt::ControlModifier);
        QCOMPARE(chosen(), (QStringList{"Leg", "M2", "M4"}));
        // A click on a category keeps the selection and the chosen object.
        click(rowText(tree(dlg), "Set"));
        QCOMPARE(chosen(), (QStringList{"Leg", "M2", "M4"}));
        QCOMPARE(dlg->selected, static_cast<CSyncable *>(route));
        dlg->tree_model->expandCategory("Set");
        click(showRow(dlg, "Set", "M5"));
        QCOMPARE(chosen(), QStringList{"M5"});
        QVERIFY(ovtest::keepScreenshot("mouse_selection"));

        // A double click opens the editor; OK rebuilds the list.
        QTest::mouseDClick(window(), Qt::LeftButton, {}, centreOf(rowText(tree(dlg), "M1")));
        CDlg_edit_mark *editor = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (editor = COVDialog::findLive<CDlg_edit_mark>()) != nullptr; },
                                kWait));
        QVERIFY(waitOpen(editor));
        byName("M1")->name = "M1 renamed";
        QPointer<CDlg_edit_mark> closing(editor);
        editor->closeDialog(0);
        QVERIFY(rowAt(root(dlg), "Set/M1 renamed"));
        QVERIFY(!dlg->closed);
        QVERIFY(ovtest::waitGone(closing.data()));
        QVERIFY(ovtest::drainPostedEvents());
        // The editor's View closes the list.
        QTest::mouseDClick(window(), Qt::LeftButton, {}, centreOf(showRow(dlg, "Set", "Leg")));
        CDlg_edit_route *routeEditor = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (routeEditor = COVDialog::findLive<CDlg_edit_route>()) != nullptr; },
                                kWait));
        QVERIFY(waitOpen(routeEditor));
        routeEditor->closeDialog(2);
        QVERIFY(dlg->closed);
    }

    // Touch: a tap selects the object alone and opens its editor; in
    // multi-select mode a tap toggles it and opens nothing.
    void touchTaps()
    {
        addMark("T1", "Set");
        addMark("T2", "Set");
        addMark("T3", "Set");
        m_shell->lastPressTouchScreen = true;
        CDlg_overlay_list *dlg = open();
        QVERIFY(dlg);
        QQuickItem *t1 = showRow(dlg, "Set", "T1");
        QVERIFY(t1);
        tap(t1);
        CDlg_edit_mark *editor = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (editor = COVDialog::findLive<CDlg_edit_mark>()) != nullptr; },
                                kWait));
        QVERIFY(rowAt(root(dlg), "Set/T1")->selected);
        QVERIFY(waitOpen(editor));
        editor->closeDialog(1);
        QVERIFY(ovtest::waitGone(editor));

        dlg->multi_select = true;
        tap(rowText(tree(dlg), "T2"));
        tap(rowText(tree(dlg), "T3"));
        QVERIFY(rowAt(root(dlg), "Set/T1")->selected);
        QVERIFY(rowAt(root(dlg), "Set/T2")->selected);
        QVERIFY(rowAt(root(dlg), "Set/T3")->selected);
        // A second tap on the same row within the double-click time is a
        // double tap: the toggle back is a tap of its own.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        tap(rowText(tree(dlg), "T2"));
        QVERIFY(!rowAt(root(dlg), "Set/T2")->selected);
        QVERIFY(!dlg->selected);
        QVERIFY(ovtest::drainPostedEvents());
        QVERIFY(!COVDialog::findLive<CDlg_edit_mark>());
    }

    // Check boxes: unticking a category hides every object below it (each
    // published once; hidden ones are left alone); unticking one object of
    // a selection hides the whole selection.
    void checkBoxes()
    {
        categoryFixture();
        COverlayMark *b2 = addMark("b2", "Boats");
        b2->setVisible(false);
        Notices notices;
        CDlg_overlay_list *dlg = open();
        QVERIFY(dlg);
        QCOMPARE(rowAt(root(dlg), "Boats")->checkState, int(Qt::PartiallyChecked));
        QQuickItem *row = nullptr;
        QVERIFY(showRow(dlg, "", "Walks"));
        rowText(tree(dlg), "Walks", &row);
        QQuickItem *box = checkBoxOf(row);
        QVERIFY(box);
        click(box);
        for (const char *name : {"w1", "w2", "t1"}) {
            QVERIFY2(!byName(name)->visible, name);
            QCOMPARE(notices.published(byName(name), 1), 1);
        }
        QVERIFY(byName("b1")->visible);
        QCOMPARE(rowAt(root(dlg), "Walks/2024")->checkState, int(Qt::Unchecked));
        // Ticking Boats shows b2 and leaves b1 (already shown) unpublished.
        notices.seen.clear();
        rowText(tree(dlg), "Boats", &row);
        click(checkBoxOf(row));
        QVERIFY(b2->visible);
        QCOMPARE(notices.published(b2, 1), 1);
        QCOMPARE(notices.published(byName("b1"), 1), 0);

        // One object of a selection: all selected are hidden.
        QQuickItem *b1 = showRow(dlg, "Boats", "b1");
        click(b1);
        click(showRow(dlg, "Marks", "loose"), Qt::ControlModifier);
        rowText(tree(dlg), "b1", &row);
        click(checkBoxOf(row));
        QVERIFY(!byName("b1")->visible);
        QVERIFY(!byName("loose")->visible);
        QVERIFY(byName("explicit")->visible);
        QVERIFY(ovtest::keepScreenshot("check_boxes"));
    }

    // The category operations as one table: what each object's category
    // becomes, which objects are stamped and published (exactly those whose
    // category changed) and which category is opened afterwards.
    void categoryOperations_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QStringList>("changed"); // name=new category
        QTest::addColumn<QString>("expanded");
        QTest::newRow("move sub-category into a sibling")
            << "move" << "Walks:2024" << "Boats" << QStringList{"w2=Boats:2024", "t1=Boats:2024"} << "Boats:2024";
        QTest::newRow("move to the top level")
            << "move" << "Walks:2024" << "" << QStringList{"w2=2024", "t1=2024"} << "2024";
        QTest::newRow("move default Marks takes the uncategorised")
            << "move" << "Marks" << "Walks" << QStringList{"loose=Walks:Marks", "explicit=Walks:Marks"}
            << "Walks:Marks";
        QTest::newRow("rename default Routes") << "rename" << "Routes" << "Trips" << QStringList{"r1=Trips"}
                                               << "Trips";
        QTest::newRow("rename with sub-categories")
            << "rename" << "Walks" << "Hikes" << QStringList{"w1=Hikes", "w2=Hikes:2024", "t1=Hikes:2024"} << "Hikes";
        QTest::newRow("rename sub-category") << "rename" << "Walks:2024" << "May"
                                             << QStringList{"w2=Walks:May", "t1=Walks:May"} << "Walks:May";
        QTest::newRow("unchanged rename stamps nothing") << "rename" << "Walks" << "Walks" << QStringList{} << "";
        QTest::newRow("unchanged rename of a default stamps nothing")
            << "rename" << "Marks" << "Marks" << QStringList{} << "";
        QTest::newRow("remove top level")
            << "remove" << "Walks" << "" << QStringList{"w1=", "w2=2024", "t1=2024"} << "";
        QTest::newRow("remove sub-category") << "remove" << "Walks:2024" << ""
                                             << QStringList{"w2=Walks", "t1=Walks"} << "Walks";
        QTest::newRow("remove default Marks stamps only explicit")
            << "remove" << "Marks" << "" << QStringList{"explicit="} << "";
        QTest::newRow("move selected") << "selected" << "b1,loose" << "Walks:2024"
                                       << QStringList{"b1=Walks:2024", "loose=Walks:2024"} << "Walks:2024";
        QTest::newRow("move selected into its own category")
            << "selected" << "w1,b1" << "Walks" << QStringList{"b1=Walks"} << "Walks";
        QTest::newRow("move selected, empty path") << "selected" << "w1" << "" << QStringList{} << "";
        QTest::newRow("rename below an empty segment") << "rename" << "A::B" << "C" << QStringList{"e1=A::C"}
                                                       << "A::C";
        QTest::newRow("remove an empty segment") << "remove" << "A:" << "" << QStringList{"e1=A:B"} << "A";
    }
    void categoryOperations()
    {
        QFETCH(QString, op);
        QFETCH(QString, path);
        QFETCH(QString, argument);
        QFETCH(QStringList, changed);
        QFETCH(QString, expanded);
        categoryFixture();
        addMark("e1", "A::B");
        CDlg_overlay_list *dlg = open();
        QVERIFY(dlg);
        std::map<std::string, std::string> before;
        for (const char *name : {"loose", "explicit", "w1", "w2", "b1", "r1", "t1", "e1"}) {
            before[name] = byName(name)->category;
            byName(name)->modified_time = 5;
        }
        Notices notices;
        const std::string p = path.toStdString(), a = argument.toStdString();
        if (op == "move")
            dlg->applyMoveCategory(p, rowAt(root(dlg), path.split(':').join('/'))->label, a);
        else if (op == "rename")
            dlg->applyRenameCategory(p, a);
        else if (op == "remove")
            dlg->applyRemoveCategory(p);
        else {
            dlg->tree_model->root.deSelectAll();
            for (const QString &name : path.split(','))
                forEachChildLeafNode(root(dlg), [&](TreeViewNode *n) {
                    if (n->data == byName(name.toStdString()))
                        n->select();
                });
            dlg->applyMoveSelected(a);
        }
        std::map<std::string, std::string> want = before;
        for (const QString &c : changed)
            want[c.section('=', 0, 0).toStdString()] = c.section('=', 1).toStdString();
        for (const auto &[name, category] : want) {
            CSyncable *o = byName(name);
            QCOMPARE(QString::fromStdString(o->category), QString::fromStdString(category));
            const bool changes = category != before[name];
            QCOMPARE(o->modified_time != 5, changes);
            QCOMPARE(notices.published(o, 2), changes ? 1 : 0);
        }
        int publishedObjects = 0;
        for (const auto &entry : want)
            publishedObjects += notices.published(byName(entry.first), 2) > 0;
        QCOMPARE(publishedObjects, int(changed.size()));
        for (const auto &[o, a] : notices.seen)
            QCOMPARE(a, 2);
        if (!expanded.isEmpty()) {
            TreeViewNode *open = rowAt(root(dlg), expanded.split(':').join('/'));
            QVERIFY(open && open->expanded);
        }
        // The tree shows the result.
        for (const auto &[name, category] : want) {
            CSyncable *o = byName(name);
            const std::string shown = category.empty() ? (o->GetTypeId() == COverlayRoute::kTypeId ? "Routes" : "Marks")
                                                       : category;
            QVERIFY2(objectRows(root(dlg)).contains(QString::fromStdString(shown + "/" + name)), name.c_str());
        }
    }

    // The picker lists every category but the moved node's parent, the node
    // and what is below it; submenus end in '/'; after the separator the
    // entries that fit the node.
    void picker_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QStringList>("entries");
        // The categories in the order first met: Marks, Walks (with 2024
        // and the extra Walks:Extra), Boats, Routes.
        QTest::newRow("object in Walks:2024")
            << "Walks/2024/w2"
            << QStringList{"Marks", "Walks", "Walks/ > Extra", "Boats", "Routes", "", "New Sub-category",
                           "New Top category"};
        QTest::newRow("top-level category") << "Walks" << QStringList{"Marks", "Boats", "Routes", ""};
        QTest::newRow("sub-category") << "Walks/2024"
                                      << QStringList{"Marks", "Walks/ > Extra", "Boats", "Routes", "",
                                                     "New Sub-category", "Top-level"};
        QTest::newRow("object in Marks")
            << "Marks/loose"
            << QStringList{"Walks", "Walks/ > 2024", "Walks/ > Extra", "Boats", "Routes", "", "New Sub-category",
                           "New Top category"};
    }
    void picker()
    {
        QFETCH(QString, node);
        QFETCH(QStringList, entries);
        categoryFixture();
        CDlg_overlay_list *dlg = open();
        QVERIFY(dlg);
        dlg->applyNewSubCategory("Walks", "Extra");
        TreeViewNode *moved = rowAt(root(dlg), node);
        QVERIFY(moved);
        std::unique_ptr<CMenuTree> menu(dlg->buildCategoryPicker(OV_HWND(m_anchor.get()), moved));
        QStringList shown;
        for (TreeViewNode *e : menu->root.children) {
            if (e->children.empty()) {
                shown << QString::fromStdString(e->label);
                continue;
            }
            for (TreeViewNode *sub : e->children) {
                shown << QString::fromStdString(e->label + " > " + sub->label);
                // A submenu's entry chooses the full path.
                QCOMPARE(QString::fromStdString(static_cast<CategoryActionItem *>(sub)->category_path),
                         QString::fromStdString(e->label.substr(0, e->label.size() - 1) + ":" + sub->label));
            }
        }
        QCOMPARE(shown, entries);
    }

    // Through the real picker and the real name dialog: "New Sub-category"
    // puts an object into a new category inside its own, "New Top category"
    // at the top, "Top-level" moves a category up; a cancelled rename
    // changes and stamps nothing; an action whose dialog has gone does
    // nothing.
    void pickerAndNameDialogs()
    {
        categoryFixture();
        CDlg_overlay_list *dlg = open();
        QVERIFY(dlg);
        auto entry = [this](const std::string &label) -> CActionSheetItem * {
            if (m_menus.empty())
                return nullptr;
            for (TreeViewNode *e : m_menus.back()->root.children)
                if (e->label == label)
                    return static_cast<CActionSheetItem *>(e);
            return nullptr;
        };
        auto answer = [](const QString &text, int code) {
            CDlg_Rename *box = nullptr;
            if (!QTest::qWaitFor([&] { return (box = COVDialog::findLive<CDlg_Rename>()) != nullptr; },
                                 kWait) ||
                !waitOpen(box))
                return QString();
            const QString title = box->title;
            box->setName(text);
            box->closeDialog(code);
            return title;
        };
        const OV_HWND at(m_anchor.get());

        dlg->moveSelectedTo(at, (rowAt(root(dlg), "Walks/2024/w2")->select(), rowAt(root(dlg), "Walks/2024/w2")));
        QVERIFY(entry("New Sub-category"));
        entry("New Sub-category")->itemClicked();
        QCOMPARE(answer("May", 0), QString("New sub-category name"));
        QCOMPARE(QString::fromStdString(byName("w2")->category), QString("Walks:2024:May"));
        QVERIFY(rowAt(root(dlg), "Walks/2024/May")->expanded);

        dlg->moveSelectedTo(at, (rowAt(root(dlg), "Boats/b1")->select(), rowAt(root(dlg), "Boats/b1")));
        entry("New Top category")->itemClicked();
        QCOMPARE(answer("Sea", 0), QString("New top-level category name"));
        QCOMPARE(QString::fromStdString(byName("b1")->category), QString("Sea"));

        dlg->moveCategory(at, rowAt(root(dlg), "Walks/2024"));
        entry("Top-level")->itemClicked();
        QCOMPARE(QString::fromStdString(byName("w2")->category), QString("2024:May"));
        QCOMPARE(QString::fromStdString(byName("t1")->category), QString("2024"));
        QVERIFY(CategoryActionItem::callback); // "Top-level" leaves the receiver set

        // A category entry chooses its path and empties the receiver.
        dlg->moveSelectedTo(at, (rowAt(root(dlg), "Sea/b1")->select(), rowAt(root(dlg), "Sea/b1")));
        entry("Marks")->itemClicked();
        QCOMPARE(QString::fromStdString(byName("b1")->category), QString("Marks"));
        QVERIFY(!CategoryActionItem::callback);

        // The rename dialog cancelled: nothing changes, nothing is stamped.
        byName("w1")->modified_time = 5;
        Notices notices;
        dlg->renameCategory(at, rowAt(root(dlg), "Walks"));
        QCOMPARE(answer("Hikes", 1), QString("Change Category Name"));
        QCOMPARE(QString::fromStdString(byName("w1")->category), QString("Walks"));
        QCOMPARE(byName("w1")->modified_time, 5.0);
        QVERIFY(notices.seen.empty());

        // New categories from the menus: kept while the dialog lives.
        dlg->newTopCategory(at);
        QCOMPARE(answer("Trips:Day", 0), QString("New Category Name"));
        dlg->newSubCategory(at, rowAt(root(dlg), "Walks"));
        QCOMPARE(answer("Later", 0), QString("New Sub-category Name"));
        QVERIFY(rowAt(root(dlg), "Trips/Day") && rowAt(root(dlg), "Walks/Later"));
        QVERIFY(!rowAt(root(dlg), "Walks/Later")->expanded);
        dlg->applyRemoveCategory("Trips");
        QVERIFY(rowAt(root(dlg), "Trips/Day")); // its sub-category is still kept
        dlg->applyRemoveCategory("Trips:Day");
        QVERIFY(!rowAt(root(dlg), "Trips"));

        // A name that comes after the list closed touches nothing.
        dlg->renameCategory(at, rowAt(root(dlg), "Walks"));
        QPointer<CDlg_overlay_list> gone(dlg);
        dlg->closeDialog(1);
        QCOMPARE(answer("Hikes", 0), QString("Change Category Name"));
        QCOMPARE(QString::fromStdString(byName("w1")->category), QString("Walks"));
        QVERIFY(ovtest::waitGone(gone.data()));
    }

    // "overlay_cats.entf": written at close, read by an independent reader,
    // and the categories open again in the next list; a damaged, foreign or
    // hostile file gives an empty outline and is replaced at the next close.
    void outlineFile()
    {
        categoryFixture();
        CDlg_overlay_list *dlg = open();
        QVERIFY(dlg);
        dlg->tree_model->expandCategory("Walks");
        dlg->tree_model->expandCategory("Walks:2024");
        dlg->tree_model->expandCategory("Boats");
        QVERIFY(showRow(dlg, "", "w2"));
        QPointer<CDlg_overlay_list> first(dlg);
        dlg->closeDialog(1);
        QVERIFY(ovtest::waitGone(first.data()));
        const QJsonObject read = runPython({"read-outline", QString::fromStdString(outlinePath())});
        QCOMPARE(read.value("label").toString(), QString(""));
        QStringList top;
        for (const QJsonValue &c : read.value("children").toArray()) {
            top << c.toObject().value("label").toString();
            if (c.toObject().value("label").toString() == "Walks")
                QCOMPARE(c.toObject().value("children").toArray().at(0).toObject().value("label").toString(),
                         QString("2024"));
        }
        top.sort();
        QCOMPARE(top, (QStringList{"Boats", "Walks"}));

        dlg = open();
        QVERIFY(dlg);
        QVERIFY(rowAt(root(dlg), "Walks")->expanded && rowAt(root(dlg), "Walks/2024")->expanded);
        QVERIFY(rowAt(root(dlg), "Boats")->expanded && !rowAt(root(dlg), "Marks")->expanded);
        QVERIFY(showRow(dlg, "", "w2")); // on screen without being opened again
        QVERIFY(ovtest::keepScreenshot("reopened_outline"));
        dlg->closeDialog(1);
        QVERIFY(ovtest::waitGone(dlg));

        // Damaged, foreign and hostile files.
        const QString path = QString::fromStdString(outlinePath());
        const QByteArray valid = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(!valid.isEmpty());
        QVERIFY(runPython({"write-outline-deep", path + ".deep", "200000"}).value("written").toBool());
        const std::vector<std::pair<const char *, QByteArray>> bad{
            {"cut short", valid.left(valid.size() - 3)},
            {"foreign", QByteArray("<?xml version=\"1.0\"?><gpx></gpx>")},
            {"bad root count", valid.left(13) + QByteArray("\xff\xff\xff\x7f", 4) + valid.mid(17)},
            {"200,000 levels", [&] {
                 QFile f(path + ".deep");
                 return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
             }()},
        };
        for (const auto &[what, bytes] : bad) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
            f.close();
            ovtest::allowQmlWarnings(QRegularExpression("does not read|Set aside|cut short"));
            dlg = open();
            QVERIFY2(dlg, what);
            QVERIFY2(!rowAt(root(dlg), "Walks")->expanded, what);
            dlg->tree_model->expandCategory("Boats");
            dlg->closeDialog(1);
            QVERIFY(ovtest::waitGone(dlg));
            const QJsonObject again = runPython({"read-outline", path});
            QVERIFY2(!again.contains("failed"), what);
            QCOMPARE(again.value("children").toArray().at(0).toObject().value("label").toString(), QString("Boats"));
        }
    }

    // kill -9 while the marks are saved after the list renamed the category
    // of 10,000 of them: "marks.ovtf" then reads whole, every mark in the
    // same generation's category, never a mixture.
    void killDuringSave()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (int round = 0; round < 3; ++round) {
            QProcess mover;
            ovtest::inOwnProcessGroup(mover);
            mover.start(QCoreApplication::applicationFilePath(), {"--mover", dir.path()});
            QVERIFY(mover.waitForStarted());
            int reported = -1;
            const int wanted = 1 + QRandomGenerator::global()->bounded(3);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    while (mover.canReadLine())
                        reported = mover.readLine().trimmed().toInt();
                    return reported >= wanted || mover.state() != QProcess::Running;
                },
                kWait));
            QVERIFY(mover.state() == QProcess::Running);
            QTest::qWait(QRandomGenerator::global()->bounded(200));
            ::kill(pid_t(mover.processId()), SIGKILL);
            QVERIFY(mover.waitForFinished(kWait));
            ovtest::endProcessGroup(mover);
            const QJsonObject marks = runPython({"read-overlays", "marks", dir.filePath("marks.ovtf")});
            QVERIFY(!marks.contains("failed"));
            const QJsonArray records = marks.value("records").toArray();
            QCOMPARE(records.size(), qsizetype(kMovedMarks));
            const QString category = records.at(0).toObject().value("category").toString();
            QVERIFY2(category.startsWith("gen "), qPrintable(category));
            QVERIFY(category.mid(4).toInt() >= reported);
            for (const QJsonValue &r : records)
                QCOMPARE(r.toObject().value("category").toString(), category);
            QFile::remove(dir.filePath("marks.ovtf"));
        }
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--mover") == 0) {
        QCoreApplication app(argc, argv);
        return runMover(argv[2]);
    }
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    tst_OverlayList test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_OverlayList.moc"
