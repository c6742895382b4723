// The menu of marks, waypoints and routes: the entries in every state, the
// delete confirmations by age and lock on a shifted clock, joins that never
// consume a locked route, links opened only on the web, the conversion to
// a track, the optimisation hint, and menus and questions whose objects are
// destroyed while they are open (run under ASan).
#include "charts/ZentileView.h"
#include "core/ActionSheetMenu.h"
#include "core/DataSource.h"
#include "core/Heartbeat.h"
#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "core/file_save.h"
#include "core/file_utils.h"
#include "elevation/gxelevationdata.h"
#include "overlays/MarkManager.h"
#include "overlays/MarkMenu.h"
#include "overlays/OverlayServices.h"
#include "overlays/OverlayTrack.h"
#include "overlays/TrackManager.h"

#include "../core/ExternalTool.h"
#include "charts/MapViewFixtures.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Moves the program's clock on by `seconds` from now.
void shiftClock(double seconds)
{
    // Assigns the correction rather than adding to it, so each call is measured from the real
    // clock and shiftClock(0) removes any earlier shift. The heartbeat's stored timestamp is
    // cleared only when a heartbeat source is registered.
    CDataSource::timestamp_correction = seconds;
    if (CDataSource *heartbeat = Listener<CHeartbeat>::pDatasource)
        heartbeat->ClearTimestamp();
}

// Every entry as its path of labels joined by ':', depth first; caution
// entries end in " !".
void flatten(const TreeViewNode &node, const QString &prefix, QStringList &out)
{
    // Leaves are action items and submenus are recursed into with their label and ':' as the
    // prefix. For example, "For Walking" under "Optimize route" under "Route Operations" comes out
    // as "Route Operations:Optimize route:For Walking". An item whose appearance is 2 gets " !"
    // appended.
    for (const TreeViewNode *n : node.children) {
        const QString label = prefix + QString::fromStdString(n->label);
        if (dynamic_cast<const CActionSheetItem *>(n))
            out << label + (n->appearance == 2 ? " !" : "");
        else
            flatten(*n, label + ":", out);
    }
}

// Looks up an item by the same colon-joined path that flatten produces, but without the " !"
// suffix. It searches depth first and returns the first matching item, or nullptr when none
// matches.
CActionSheetItem *findEntry(TreeViewNode &node, const QString &path, const QString &prefix = {})
{
    for (TreeViewNode *n : node.children) {
        const QString label = prefix + QString::fromStdString(n->label);
        // Only an action item can match. A submenu whose path equals the wanted path is searched
        // into rather than returned.
        if (auto *item = dynamic_cast<CActionSheetItem *>(n); item && label == path)
            return item;
        if (CActionSheetItem *found = findEntry(*n, path, label + ":"))
            return found;
    }
    return nullptr;
}

// Builds a route in g_mark_manager.routes from (lat, lon) pairs, which ClearAll later empties.
// Waypoints are named after the route with a 1-based index, so "Coast" gives Coast1, Coast2 and
// Coast3. The deletion test expects "Coast2" for the middle waypoint.
COverlayRoute *makeRoute(const std::vector<std::pair<double, double>> &points, const char *name)
{
    auto *route = new COverlayRoute;
    route->name = name;
    int i = 0;
    for (const auto &[lat, lon] : points) {
        // The flag is raised only around the constructor and lowered at once, so marks made later
        // through CreateNewMark are built without it.
        COverlayMark::creating_route = true;
        auto *wp = new COverlayMark;
        COverlayMark::creating_route = false;
        wp->lat = lat;
        wp->lon = lon;
        wp->name = std::string(name) + std::to_string(++i);
        route->addWaypoint(wp);
    }
    g_mark_manager.routes.push_back(route);
    // The route is announced as added only once all its waypoints are in place.
    route->Dispatch(COverlayObject::ADDED_OR_MOVED);
    return route;
}

// Opens the solent_approach chart in an 800 by 600 view and waits up to kHangMs for the open
// callback. On a timeout or a failed open it returns nullptr, so the caller's QVERIFY(view) fails
// instead of using a half-open view.
std::unique_ptr<CZentileView> openViewMarkMenu()
{
    auto v = std::make_unique<CZentileView>(OV_HWND());
    v->setScreenRect(0, 0, 800, 600);
    bool done = false, ok = false;
    v->onOpen(OV_HWND(), mvtest::chartPath("solent_approach").c_str(), false, [&](bool r) {
        done = true;
        ok = r;
    });
    // qWaitFor runs the event loop, which lets the asynchronous open callback set done and ok
    // through their captured references.
    if (!QTest::qWaitFor([&] { return done; }, ovtest::kHangMs) || !ok)
        return nullptr;
    return v;
}

struct Optimizer : IRouteOptimizer
{
    const COverlayRoute *last = nullptr;
    std::vector<std::string> modes;
    void OptimizeRoute(OV_HWND, COverlayRoute *route, const std::string &mode) override
    {
        modes.push_back(mode);
        last = route;
    }
    bool isLastOptimizedRoute(const COverlayRoute *route) const override { return route == last; }
};

} // namespace

// m_menu holds the last menu presented, m_boxes holds copies of every message box request, and
// m_opened holds every URL that reached the desktop services handler.
class tst_MarkMenu : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<CActionSheetMenu> m_menu;
    std::vector<CMessageBoxRequest> m_boxes;
    QList<QUrl> m_opened;

    // m_menu is reset first, so an object that presents no menu yields an empty list rather than a
    // stale menu from an earlier call.
    QStringList menuOf(COverlayObject *object)
    {
        m_menu.reset();
        object->onMenuDown(OV_HWND());
        QStringList out;
        if (m_menu)
            flatten(m_menu->root, {}, out);
        // A leading entry equal to the menu title is dropped, so the expected lists hold only the
        // actions.
        if (!out.isEmpty() && out.front() == QString::fromStdString(m_menu->title))
            out.removeFirst(); // the title line
        return out;
    }
    void choose(const char *path)
    {
        // A failing QVERIFY returns only from choose, not from the calling test, so the caller
        // carries on after the failure is recorded.
        QVERIFY(m_menu);
        CActionSheetItem *item = findEntry(m_menu->root, path);
        QVERIFY2(item, path);
        item->itemClicked();
    }

public Q_SLOTS:
    // QDesktopServices calls this slot by the name "openUrl", as registered in initTestCase, so
    // its name and signature must stay as they are.
    void openUrl(const QUrl &url) { m_opened << url; }

private Q_SLOTS:
    void initTestCase()
    {
        PersistantData::LoadAll("markmenu");
        // Marks, routes and tracks are kept in the temporary directory for the whole run.
        g_mark_manager.folder = m_dir.path().toStdString();
        g_track_manager.folder = m_dir.path().toStdString();
        setMenuPresenter([this](std::unique_ptr<CActionSheetMenu> menu, OV_HWND) { m_menu = std::move(menu); });
        // push_back copies the request, so the answer callbacks stay callable after the presenter
        // returns.
        setMessageBoxPresenter([this](CMessageBoxRequest &r) { m_boxes.push_back(r); });
        // Every listed scheme is routed to openUrl, including the non-web ones. A file, javascript
        // or mailto link therefore shows up in m_opened if the menu passes it on.
        for (const char *scheme : {"http", "https", "file", "javascript", "mailto", "ftp"})
            QDesktopServices::setUrlHandler(scheme, this, "openUrl");
    }
    void init()
    {
        g_mark_manager.ClearAll();
        g_track_manager.ClearAll();
        // Cleared so that no earlier test's view, such as the one joinRoute destroys on return, is
        // left in it.
        COverlayMark::mark_menu_ztv = nullptr;
        m_boxes.clear();
        m_opened.clear();
        shiftClock(0);
    }
    void cleanup()
    {
        // The optimizer is reset here as well, because the optimizers in objectsDestroyedWhileOpen
        // and optimisationHint are locals. A failed check returns before their own reset, which
        // would otherwise leave a pointer to a destroyed object.
        m_menu.reset();
        g_mark_manager.CancelNavigation();
        g_mark_manager.ClearAll();
        GXElevationData::release();
        setRouteOptimizer(nullptr);
        shiftClock(0);
    }

    // The entries of each kind of object in each state, in order.
    void entries_data()
    {
        // state is a space-separated list of flags that entries() turns into a setup.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("free mark") << "mark" << QStringList{
            "Go-To", "Create Route", "Edit Mark", "Hide Mark", "Lock Mark", "Save Mark As", "Delete Mark !"};
        QTest::newRow("goto mark, link, locked, hidden") << "mark goto link locked hidden" << QStringList{
            "Cancel Navigation", "Create Route", "Edit Mark", "Open Link", "Show Mark", "Unlock Mark",
            "Save Mark As", "Delete Mark !"};
        // These route operations appear for any unoptimised route. Once the route is optimised,
        // the three modes give way to "Revert to original".
        const QStringList ops{"Route Operations:Reverse route", "Route Operations:Optimize route:For Walking",
                              "Route Operations:Optimize route:For Cycling",
                              "Route Operations:Optimize route:For Driving", "Route Operations:Convert to Track"};
        // A middle waypoint offers Go-To, Insert Waypoint and Split Route. The first waypoint of
        // the followed route below has neither Go-To nor Split Route, and a last waypoint has Add
        // Waypoints instead of Insert and Split.
        QTest::newRow("middle waypoint")
            << "middle" << QStringList{"Follow Route", "Edit Route", "Edit Waypoint"} + ops +
                                  QStringList{"Waypoint Operations:Go-To", "Waypoint Operations:Insert Waypoint",
                                              "Waypoint Operations:Split Route",
                                              "Waypoint Operations:Delete Waypoint !", "Hide Route", "Lock Route",
                                              "Save Route As", "Delete Route !"};
        QTest::newRow("first waypoint of the followed route")
            << "first follow" << QStringList{"Cancel Navigation", "Edit Route", "Edit Waypoint"} + ops +
                                        QStringList{"Waypoint Operations:Insert Waypoint",
                                                    "Waypoint Operations:Delete Waypoint !", "Hide Route",
                                                    "Lock Route", "Save Route As", "Delete Route !"};
        // Route Profile and 3D Fly-through appear only in this row, the one where elevation data
        // is created.
        QTest::newRow("last waypoint, locked route, elevation, link")
            << "last locked elevation link"
            << QStringList{"Follow Route", "Edit Route", "Edit Waypoint", "Route Profile", "3D Fly-through"} + ops +
                   QStringList{"Waypoint Operations:Go-To", "Waypoint Operations:Add Waypoints",
                               "Waypoint Operations:Delete Waypoint !", "Open Link", "Hide Route", "Unlock Route",
                               "Save Route As", "Delete Route !"};
        QTest::newRow("just optimised")
            << "middle optimised"
            << QStringList{"Follow Route", "Edit Route", "Edit Waypoint", "Route Operations:Reverse route",
                           "Route Operations:Optimize route:Revert to original", "Route Operations:Convert to Track",
                           "Waypoint Operations:Go-To", "Waypoint Operations:Insert Waypoint",
                           "Waypoint Operations:Split Route", "Waypoint Operations:Delete Waypoint !", "Hide Route",
                           "Lock Route", "Save Route As", "Delete Route !"};
    }
    void entries()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, expected);
        CMarkManager &m = g_mark_manager;
        // "mark" makes a free mark, and anything else makes a three-waypoint route. "first" and
        // "last" pick waypoint 0 or 2, and the middle one is the default.
        const QStringList flags = state.split(' ');
        COverlayMark *target = nullptr;
        if (flags.contains("mark")) {
            target = m.CreateNewMark(nullptr, 50.7, -1.2);
            if (flags.contains("goto"))
                m.SetGoto(target);
        } else {
            COverlayRoute *r = makeRoute({{50.7, -1.2}, {50.71, -1.2}, {50.72, -1.21}}, "R");
            target = flags.contains("first") ? r->waypoints[0] : flags.contains("last") ? r->waypoints[2]
                                                                                          : r->waypoints[1];
            if (flags.contains("follow"))
                m.SetFollowRoute(r);
            if (flags.contains("locked"))
                r->setLocked(true);
            if (flags.contains("optimised")) {
                // Static, so it outlives this call. cleanup clears the optimizer pointer anyway.
                static Optimizer optimizer;
                optimizer.last = r;
                setRouteOptimizer(&optimizer);
            }
        }
        if (flags.contains("link"))
            target->link = "https://example.org/info";
        // For a waypoint, "locked" has already locked its route above. Only a free mark, with no
        // route, is locked itself.
        if (flags.contains("locked") && !target->route)
            target->setLocked(true);
        if (flags.contains("hidden"))
            target->setVisible(false);
        // The terrain folder lives until the end of the function. The elevation data is released
        // before the route-level menu is checked, and again in cleanup.
        QTemporaryDir terrainFolder;
        if (flags.contains("elevation"))
            GXElevationData::create(terrainFolder.path().toStdString());
        QCOMPARE(menuOf(target), expected);
        QCOMPARE(QString::fromStdString(m_menu->title), QString::fromStdString(target->name));
        GXElevationData::release();
        // A route's menu is its last waypoint's.
        if (target->route) {
            const QStringList routeMenu = menuOf(target->route);
            QCOMPARE(QString::fromStdString(m_menu->title), QString::fromStdString(target->route->waypoints.back()->name));
            QVERIFY(routeMenu.contains("Waypoint Operations:Add Waypoints"));
        }
    }

    // Deleting without a question only for an unlocked object made within
    // the last minute by the program's clock; a created time in the future
    // asks. Waypoints are always asked for.
    void deleteConfirmations_data()
    {
        // age is how far the clock is moved on after the object is made. 30 s deletes at once, 120
        // s asks, and -30 s puts the created time in the future, which asks too.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("age");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("title"); // empty: deleted at once
        QTest::addColumn<QString>("text");
        QTest::newRow("mark 30 s") << "mark" << 30.0 << false << "" << "";
        QTest::newRow("mark 2 min") << "mark" << 120.0 << false << "Delete Mark" << "Delete \"M\".\nAre you sure?";
        QTest::newRow("mark made in the future") << "mark" << -30.0 << false << "Delete Mark"
                                                 << "Delete \"M\".\nAre you sure?";
        QTest::newRow("locked mark 10 s") << "mark" << 10.0 << true << "Delete Mark"
                                          << "Delete \"M\" (locked).\nAre you sure?";
        QTest::newRow("route 10 s") << "route" << 10.0 << false << "" << "";
        QTest::newRow("locked route 10 s") << "route" << 10.0 << true << "Delete route"
                                           << "Delete \"Coast\" (locked).\nAre you sure?";
        QTest::newRow("route made in the future") << "route" << -5.0 << false << "Delete route"
                                                  << "Delete \"Coast\".\nAre you sure?";
        QTest::newRow("waypoint 10 s") << "waypoint" << 10.0 << false << "Delete Waypoint"
                                       << "Delete \"Coast2\".\nAre you sure?";
    }
    void deleteConfirmations()
    {
        QFETCH(QString, kind);
        QFETCH(double, age);
        QFETCH(bool, locked);
        QFETCH(QString, title);
        QFETCH(QString, text);
        CMarkManager &m = g_mark_manager;
        COverlayMark *mark = nullptr;
        CSyncable *gone = nullptr;
        if (kind == "mark") {
            mark = m.CreateNewMark(nullptr, 50.7, -1.2);
            mark->name = "M";
            gone = mark;
        } else {
            COverlayRoute *r = makeRoute({{50.7, -1.2}, {50.71, -1.2}, {50.72, -1.21}}, "Coast");
            // The route's created time is set to now, so the clock shift below becomes its age.
            r->created_time = CHeartbeat::Timestamp();
            // For both "route" and "waypoint" the menu used is the middle waypoint's (Coast2), and
            // gone is the route. In the waypoint case, only that waypoint should disappear.
            mark = r->waypoints[1];
            gone = r;
        }
        // locked applies to gone, meaning the free mark itself or the whole route.
        if (locked)
            gone->setLocked(true);
        // Shifted after creation, so the object's age equals the row's age in seconds.
        shiftClock(age);
        menuOf(mark);
        choose(kind == "waypoint" ? "Waypoint Operations:Delete Waypoint" : kind == "mark" ? "Delete Mark"
                                                                                           : "Delete Route");
        if (title.isEmpty()) {
            QVERIFY(m_boxes.empty());
            QVERIFY(gone->isDeleted());
            return;
        }
        // Exactly one question is raised, and nothing is deleted until it is answered.
        QCOMPARE(m_boxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(m_boxes[0].title), title);
        QCOMPARE(QString::fromStdString(m_boxes[0].text), text);
        QVERIFY(!gone->isDeleted());
        m_boxes[0].answer(0); // Yes
        // After Yes, the route survives with two of its three waypoints.
        if (kind == "waypoint") {
            QCOMPARE(mark == nullptr, false);
            QCOMPARE(m.routes.front()->waypoints.size(), size_t(2));
        } else {
            QVERIFY(gone->isDeleted());
        }
    }

    // A menu and a question outlive their objects: the entries and the
    // answer then do nothing (ASan reports any use of a freed object).
    void objectsDestroyedWhileOpen_data()
    {
        QTest::addColumn<bool>("waypoint");
        QTest::newRow("free mark") << false;
        QTest::newRow("waypoint") << true;
    }
    void objectsDestroyedWhileOpen()
    {
        QFETCH(bool, waypoint);
        CMarkManager &m = g_mark_manager;
        // Installed so that the Optimize entries exist and any optimisation request after the
        // objects are gone would be recorded.
        Optimizer optimizer;
        setRouteOptimizer(&optimizer);
        COverlayMark *mark;
        if (waypoint)
            mark = makeRoute({{50.7, -1.2}, {50.71, -1.2}, {50.72, -1.21}}, "Gone")->waypoints[1];
        else
            mark = m.CreateNewMark(nullptr, 50.7, -1.2);
        // The link makes "Open Link" appear, so it is also clicked after the mark is gone.
        mark->link = "https://example.org/";
        // Both deletes must raise questions. If the first deleted at once, the second choice would
        // act on a destroyed object before the test could destroy it on purpose.
        shiftClock(600); // every delete asks
        QStringList entries = menuOf(mark);
        // For a waypoint, two questions are queued, one for the route and one for the waypoint.
        // For a free mark, the same delete is asked twice.
        choose(waypoint ? "Delete Route" : "Delete Mark");
        choose(waypoint ? "Waypoint Operations:Delete Waypoint" : "Delete Mark");
        QCOMPARE(m_boxes.size(), size_t(2));
        // The questions are answered Yes only after every mark and route has been destroyed.
        m.ClearAll(); // every object is destroyed
        for (const CMessageBoxRequest &box : m_boxes)
            box.answer(0);
        optimizer.modes.clear();
        m_boxes.clear();
        // The menu is moved out because an entry that presents a new menu would assign m_menu and
        // destroy this one while its items are being clicked.
        std::unique_ptr<CActionSheetMenu> menu = std::move(m_menu);
        for (const QString &entry : entries) {
            QString path = entry;
            // The caution suffix is stripped because findEntry matches plain label paths.
            path.remove(" !");
            CActionSheetItem *item = findEntry(menu->root, path);
            QVERIFY2(item, qPrintable(path));
            item->itemClicked();
        }
        QVERIFY(optimizer.modes.empty());
        QVERIFY(m_opened.isEmpty());
        QVERIFY(m.marks.empty() && m.routes.empty());
        QVERIFY(g_track_manager.empty()); // no conversion of a gone route
        setRouteOptimizer(nullptr);
    }

    // "Join Route" joins the route ending within 20 pixels; a locked route is
    // never the one consumed, from the menu or otherwise.
    void joinRoute_data()
    {
        // Route A runs from x=100 to x=400 at y=300, and route B starts gapPixels to the right of
        // A's end. A 10 px gap is within the 20 px reach and a 30 px gap is not. A locked B is not
        // offered even at 10 px.
        QTest::addColumn<double>("gapPixels");
        QTest::addColumn<bool>("consumedLocked");
        QTest::addColumn<bool>("offered");
        QTest::newRow("10 px") << 10.0 << false << true;
        QTest::newRow("30 px") << 30.0 << false << false;
        QTest::newRow("10 px, locked") << 10.0 << true << false;
    }
    void joinRoute()
    {
        QFETCH(double, gapPixels);
        QFETCH(bool, consumedLocked);
        QFETCH(bool, offered);
        auto view = openViewMarkMenu();
        QVERIFY(view);
        const auto at = [&](double x, double y) {
            double lat, lon;
            view->ScreenTolatlong(x, y, lat, lon);
            return std::pair<double, double>{lat, lon};
        };
        COverlayRoute *a = makeRoute({at(100, 300), at(300, 300), at(400, 300)}, "A");
        COverlayRoute *b = makeRoute({at(400 + gapPixels, 300), at(600, 300), at(700, 300)}, "B");
        b->setLocked(consumedLocked);
        COverlayMark *end = a->waypoints.back();
        // The right click at A's end, at (400, 300), gives the menu this view for measuring in
        // pixels. It must report that it was handled.
        QVERIFY(end->onRightClick(view.get(), FPoint{400, 300}, DblPoint{end->lon, end->lat}));
        const QStringList entries = menuOf(end);
        QCOMPARE(entries.contains("Join Route"), offered);
        if (offered) {
            choose("Join Route");
            // A absorbs B's waypoints and B is deleted.
            QCOMPARE(a->waypoints.size(), size_t(5));
            QVERIFY(b->isDeleted());
        }
        // The join itself refuses to consume a locked route.
        b->setLocked(true);
        if (!b->isDeleted()) {
            const size_t before = a->waypoints.size();
            a->JoinRoute(b);
            QCOMPARE(a->waypoints.size(), before);
            QVERIFY(!b->isDeleted());
        }
    }

    // "Open Link" opens web links only.
    void openLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        // Matching the scheme ignores case, as "HTTP" shows. Every refused link raises one message
        // box and opens nothing.
        QTest::newRow("https") << "https://example.org/harbour?x=1" << true;
        QTest::newRow("http, upper case") << "HTTP://example.org/" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("mailto") << "mailto:a@example.org" << false;
        QTest::newRow("no scheme") << "example.org" << false;
    }
    void openLink()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        COverlayMark *mark = g_mark_manager.CreateNewMark(nullptr, 50.7, -1.2);
        mark->link = link.toStdString();
        menuOf(mark);
        choose("Open Link");
        QCOMPARE(m_opened.size(), opened ? 1 : 0);
        QCOMPARE(m_boxes.size(), size_t(opened ? 0 : 1));
        // QUrl stores the scheme in lower case, so both sides are lowered before comparing.
        if (opened)
            QCOMPARE(m_opened[0].toString().toLower(), link.toLower());
    }

    // A route named Coast becomes the track Coast-converted at the top of
    // the track list; the route stays, hidden.
    void convertToTrack()
    {
        // An existing track is added first, so the checks below show the new track goes to the
        // front of the list.
        g_track_manager.push_back(new COverlayTrack);
        COverlayRoute *r = makeRoute({{50.7, -1.2}, {50.71, -1.2}, {50.72, -1.21}}, "Coast");
        menuOf(r);
        choose("Route Operations:Convert to Track");
        QCOMPARE(g_track_manager.size(), size_t(2));
        QCOMPARE(g_track_manager.front()->name, std::string("Coast-converted"));
        // One track point per route waypoint, which is three here.
        QCOMPARE(g_track_manager.front()->getTotalPoints(), 3);
        QVERIFY(!r->isVisible() && !r->isDeleted());
    }

    // "Save Route As" offers the route's name made safe for a file and
    // writes the route as GPX 1.1 (checked by xmllint against the schema);
    // a route deleted before the path is chosen writes nothing.
    void saveAsGPX()
    {
        OVTEST_REQUIRE_TOOL("xmllint");
        COverlayRoute *r = makeRoute({{50.7, -1.2}, {50.71, -1.2}, {50.72, -1.21}}, "Coast/North");
        std::vector<CFileOpenSaveDialog *> shown;
        // Dialogs are captured instead of shown. The earlier presenter is put back at the end, but
        // not if a check fails before then.
        const auto previous = CFileOpenSaveDialog::setPresenter([&](CFileOpenSaveDialog *d) { shown.push_back(d); });
        menuOf(r->waypoints[1]);
        choose("Save Route As");
        QCOMPARE(shown.size(), size_t(1));
        // The offered file name is make_safe_filename of the route name plus ".gpx". The slash in
        // "Coast/North" is there to exercise it.
        QCOMPARE(QString::fromStdString(shown[0]->file_name), QString::fromStdString(make_safe_filename("Coast/North") + ".gpx"));
        const QString path = m_dir.path() + "/coast.gpx";
        // Finishing the dialog with a path is what makes the route be written.
        shown[0]->finish({path.toStdString()});
        QProcess lint;
        lint.start("xmllint", {"--noout", "--schema", ovtest::sharedDir() + "/testdata/gpx/gpx.xsd", path});
        QVERIFY(lint.waitForFinished(ovtest::kHangMs));
        QVERIFY2(lint.exitCode() == 0, lint.readAllStandardError().constData());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // One rtept element per waypoint, three in all.
        QCOMPARE(f.readAll().count("<rtept"), 3);

        shown.clear();
        menuOf(r);
        choose("Save Route As");
        // The route is deleted after the dialog opens but before a path is chosen, so finishing
        // must not create the file.
        g_mark_manager.DeleteRoute(r);
        const QString late = m_dir.path() + "/late.gpx";
        shown[0]->finish({late.toStdString()});
        QVERIFY(!QFile::exists(late));
        CFileOpenSaveDialog::setPresenter(previous);
    }

    // The optimisation hint comes once per installation, before the first
    // request; without a directions service the user is told.
    void optimisationHint()
    {
        CMarkManager &m = g_mark_manager;
        // false means the hint has not yet been shown. With no optimizer set, only a "not
        // available" box appears and the flag stays false.
        m.optimize_route_tip = false;
        COverlayRoute *r = makeRoute({{50.7, -1.2}, {50.71, -1.2}, {50.72, -1.21}}, "Opt");
        menuOf(r);
        choose("Route Operations:Optimize route:For Walking");
        QCOMPARE(m_boxes.size(), size_t(1)); // not available
        QVERIFY(!m.optimize_route_tip);
        Optimizer optimizer;
        setRouteOptimizer(&optimizer);
        m_boxes.clear();
        menuOf(r);
        choose("Route Operations:Optimize route:For Cycling");
        QCOMPARE(m_boxes.size(), size_t(1));
        // Checks the hint's length, so that a different text or the "not available" message would
        // fail.
        QCOMPARE(m_boxes[0].text.size(), size_t(137));
        QVERIFY(m.optimize_route_tip);
        QCOMPARE(optimizer.modes, (std::vector<std::string>{"bicycling"}));
        // m_boxes is not cleared before the revert, so a count still of one shows that no second
        // hint was raised.
        menuOf(r);
        choose("Route Operations:Optimize route:Revert to original");
        QCOMPARE(m_boxes.size(), size_t(1)); // no second hint
        QCOMPARE(optimizer.modes, (std::vector<std::string>{"bicycling", "revert"}));
        setRouteOptimizer(nullptr);
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    // qExec runs every private slot as a test, calling init before and cleanup after each one, and
    // once per data row for the slots that have _data functions.
    tst_MarkMenu test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MarkMenu.moc"
