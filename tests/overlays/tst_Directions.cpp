// Route optimisation against the directions service emulated in the local
// rig (tests/rig/directions_service.py reads the request with its own reader
// and encodes its answer by the published polyline algorithm): the request
// and the rebuilt route, the revert, the limits, every failure and hostile
// reply leaving the route as it was, and a route deleted or saved while the
// request runs.
#include "overlays/Directions.h"

#include "core/AppShell.h"
#include "core/MessageBox.h"
#include "core/NetworkTestHooks.h"
#include "core/PersistantData.h"
#include "core/ServiceHosts.h"
#include "core/SimpleGrid.h"
#include "core/platform_utils.h"
#include "overlays/MarkManager.h"

#include "support/Rig.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace ovtest;

namespace {

// The reserved .invalid name never resolves through public DNS; initTestCase has the rig route it,
// and the child process maps it to loopback itself.
const char *kHost = "directions.orvane.invalid";

// One message box as the presenter received it, so tests can check both title and text.
struct Box
{
    std::string title, text;
};

// Shell that records busy calls. The set and cleared counters let cleanup check that every busy
// state an optimisation starts is ended, on success and on every failure path. All other shell
// calls do nothing.
class BusyShell : public IAppShell
{
public:
    int set = 0, cleared = 0;
    QString text;
    void setStatusMessage(const QString &) override {}
    // Only the last busy text is kept; optimiseAndRevert checks it after a single call.
    void setAppBusy(const char *t) override
    {
        ++set;
        text = t;
    }
    void clearAppBusy() override { ++cleared; }
    bool darkTheme() const override { return false; }
    bool lastPressWasTouchScreen() const override { return false; }
    bool lastPressWasStylus() const override { return false; }
    void closeAllMapsPendingDownload() override {}
    void reopenAllMapsAfterDownload() override {}
};

// Builds a route from (lat, lon) pairs with waypoints named W1, W2, … in order, and registers it
// in g_mark_manager.routes as a user's route would be. init's ClearAll empties that list before
// the next test.
COverlayRoute *routeOf(const QList<std::pair<double, double>> &latLon)
{
    auto *route = new COverlayRoute;
    route->name = "Walk";
    int i = 0;
    for (const auto &[lat, lon] : latLon) {
        // The flag is raised only around each waypoint's construction and lowered before the next
        // statement, so no mark made afterwards sees it.
        COverlayMark::creating_route = true;
        auto *wp = new COverlayMark;
        COverlayMark::creating_route = false;
        wp->lat = lat;
        wp->lon = lon;
        wp->name = "W" + std::to_string(++i);
        route->addWaypoint(wp);
    }
    g_mark_manager.routes.push_back(route);
    return route;
}

// The route as it stands: its waypoint objects and their places.
struct Snapshot
{
    // Raw pointers, so a comparison proves the revert restored the very same objects, not equal
    // copies.
    std::vector<COverlayMark *> objects;
    // Values as (lat, lon, name), comparable after the objects themselves have been replaced.
    std::vector<std::tuple<double, double, std::string>> places;
    std::string name, description;
    explicit Snapshot(const COverlayRoute *r) : name(r->name), description(r->description)
    {
        for (COverlayMark *w : r->waypoints) {
            objects.push_back(w);
            places.emplace_back(w->lat, w->lon, w->name);
        }
    }
    // Compares objects, places, name and description together; tests that expect a new name or
    // description compare only objects or places.
    bool operator==(const Snapshot &) const = default;
};

// Request files are created in the temp directory with names starting "directions"; tests check
// that none remain once a request has finished or was abandoned.
QStringList leftoverRequestFiles()
{
    return QDir(QString::fromStdString(getTmpDirectory())).entryList({"directions*"}, QDir::Files);
}

} // namespace

class tst_Directions : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    // Created in initTestCase under m_root; it serves the directions path over TLS and records
    // each request it receives.
    std::unique_ptr<Rig> m_rig;
    // Filled by the presenter set in initTestCase and emptied in init, so each test sees only its
    // own boxes.
    QList<Box> m_boxes;
    BusyShell m_shell;

    // The rule starts from the extra fault keys and then sets path and directions, so those two
    // keys in extra are overwritten. Returns whether the rig accepted the rule.
    bool serve(const QJsonObject &options, const QJsonObject &extra = {})
    {
        QJsonObject rule = extra;
        rule["path"] = kDirectionsPath;
        rule["directions"] = options;
        return m_rig->fault(rule);
    }
    // Runs one optimisation (or revert) to its end.
    bool run(const std::string &mode, COverlayRoute *route)
    {
        GoogleDirections(nullptr, mode, route);
        // False if the request is still running when waitUntil gives up, which fails the caller's
        // QVERIFY.
        return waitUntil([] { return !directionsRequestRunning(); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Loads the settings under the "directions" name before anything reads them.
        PersistantData::LoadAll("directions");
        m_rig = std::make_unique<Rig>(m_root.path(), QStringList{kHost});
        QVERIFY(m_rig->isRunning());
        QVERIFY(m_rig->routeHost(kHost));
        CServiceHosts::directions_host = kHost;
        // Boxes are recorded instead of shown, so no test blocks on a dialog.
        setMessageBoxPresenter([this](CMessageBoxRequest &r) { m_boxes.append({r.title, r.text}); });
        setAppShell(&m_shell);
    }
    void cleanupTestCase()
    {
        g_mark_manager.ClearAll();
        setAppShell(nullptr);
    }
    void init()
    {
        m_rig->clear();
        m_boxes.clear();
        // Counters reset per test so cleanup compares only this test's busy calls.
        m_shell.set = m_shell.cleared = 0;
        g_mark_manager.ClearAll();
    }
    // Equal counts mean each optimisation that set the app busy also cleared it.
    void cleanup() { QCOMPARE(m_shell.set, m_shell.cleared); }

    // The request carries the mode and every waypoint; the answer's steps
    // become the waypoints (the shared boundary point once), with the
    // maneuvers, addresses, duration, summary and icons; the revert brings
    // back the very same waypoint objects.
    void optimiseAndRevert()
    {
        COverlayRoute *route = routeOf({{47.0, 8.0}, {47.01, 8.01}, {47.0, 8.02}});
        const Snapshot before(route);
        QVERIFY(serve({{"summary", "Lakeside path"},
                       {"maneuvers", QJsonArray{"Head north", QJsonValue()}},
                       {"start_address", ", Quay 1"},
                       {"end_address", ", Station"},
                       {"duration", "1 hour 5 mins"}}));
        // Zeroed so that a positive value afterwards shows the optimisation itself stamped the
        // route.
        route->modified_time = 0;
        GoogleDirections(nullptr, "walking", route);
        // Right after the call the request is pending, the route is already the one that can be
        // reverted, and it is hidden from the chart.
        QVERIFY(directionsRequestRunning());
        QVERIFY(isLastOptimizedRoute(route));
        QVERIFY(!route->isVisible());
        QCOMPARE(m_shell.set, 1);
        QCOMPARE(m_shell.text, QString("Online route optimization"));
        QVERIFY(waitUntil([] { return !directionsRequestRunning(); }));

        const QList<Rig::Request> requests = m_rig->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QString("POST"));
        QCOMPARE(requests[0].path, QString(kDirectionsPath));
        QVERIFY(requests[0].tls);
        const QJsonObject sent = requests[0].directions;
        QCOMPARE(sent.value("mode").toString(), QString("walking"));
        const QJsonArray points = sent.value("points").toArray();
        QCOMPARE(points.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Points go out as [lon, lat]: index 0 is checked against the longitude (get<1>) and
            // index 1 against the latitude (get<0>).
            QCOMPARE(points[i].toArray()[0].toDouble(), std::get<1>(before.places[size_t(i)]));
            QCOMPARE(points[i].toArray()[1].toDouble(), std::get<0>(before.places[size_t(i)]));
        }

        QVERIFY(m_boxes.isEmpty());
        QVERIFY(route->isVisible());
        QVERIFY(route->modified_time > 0);
        QVERIFY(isLastOptimizedRoute(route));
        QCOMPARE(route->name, std::string("Lakeside path"));
        QCOMPARE(route->description, std::string("Duration 1 hour 5 mins"));
        // Two steps of three points each, sharing the middle waypoint.
        const auto &w = route->waypoints;
        // Three waypoints give two steps of three points each; the point they share is kept once,
        // so 3 + 3 − 1 = 5 waypoints.
        QCOMPARE(w.size(), size_t(5));
        // Even indices are the original places: i/2 maps 0→0, 2→1 and 4→2, within 1e-5 degrees
        // after the round trip through the encoding.
        for (int i : {0, 2, 4}) {
            QVERIFY(std::fabs(w[size_t(i)]->lat - std::get<0>(before.places[size_t(i / 2)])) < 1e-5);
            QVERIFY(std::fabs(w[size_t(i)]->lon - std::get<1>(before.places[size_t(i / 2)])) < 1e-5);
        }
        // The service's bent points, 300 m off the straight line.
        CSimpleGrid grid;
        // The grid origin is the midpoint of the first two waypoints, so w[1]'s distance from it
        // is how far the service bent the path, 300 m ± 5.
        grid.SetOrigin((47.0 + 47.01) / 2, (8.0 + 8.01) / 2);
        QVERIFY(std::fabs(grid.distance(w[1]->lat, w[1]->lon) - 300) < 5);
        for (const COverlayMark *m : w)
            QCOMPARE(m->route, route);
        // The first maneuver is joined to the start address: "Head north" + ", Quay 1". The second
        // maneuver is null, so the last waypoint takes the end address alone.
        QCOMPARE(w[0]->name, std::string("Head north, Quay 1"));
        QCOMPARE(w[4]->name, std::string(", Station"));
        // Step ends get a green Flag and points inside a step get a black None; w[2], the shared
        // boundary point, is also a Flag.
        const GraphicsColor green(QColor::fromRgba(0xFF00C800)), black(QColor::fromRgba(0xFF000000));
        QCOMPARE(w[0]->icon, std::string("Flag"));
        QCOMPARE(w[0]->color, green);
        QCOMPARE(w[1]->icon, std::string("None"));
        QCOMPARE(w[1]->color, black);
        QCOMPARE(w[2]->icon, std::string("Flag"));
        QCOMPARE(w[4]->icon, std::string("Flag"));
        QCOMPARE(w[4]->color, green);
        QVERIFY(leftoverRequestFiles().isEmpty());

        route->modified_time = 0;
        // A revert runs without a request, so its result is checked directly, with no wait.
        GoogleDirections(nullptr, "revert", route);
        QVERIFY(Snapshot(route).objects == before.objects);
        QVERIFY(Snapshot(route).places == before.places);
        QVERIFY(route->modified_time > 0);
        QVERIFY(!isLastOptimizedRoute(route));
        // After a successful revert nothing is kept, so a second revert is refused with a box.
        GoogleDirections(nullptr, "revert", route);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].title, std::string("Problem"));
        QCOMPARE(m_boxes[0].text, std::string("Cannot undo optimization on this route."));
    }

    // Ten waypoints and 500 km are sent; one more of either is refused with
    // its message; a single waypoint does nothing.
    void limits_data()
    {
        // Each row spreads the waypoints evenly along a line of the given total length, in metres.
        QTest::addColumn<int>("waypoints");
        QTest::addColumn<double>("metres");
        QTest::addColumn<QString>("message");
        // 10 waypoints over 9000 m is 1000 m apart; the 11-waypoint row keeps the same 1000 m
        // spacing over 10000 m, so only the count breaks the limit.
        QTest::newRow("10 waypoints") << 10 << 9000.0 << QString();
        QTest::newRow("11 waypoints") << 11 << 10000.0 << QString("The route has more than 10 waypoints.");
        QTest::newRow("1 waypoint") << 1 << 0.0 << QString();
        QTest::newRow("500 km") << 2 << 499999.999 << QString();
        QTest::newRow("500.001 km") << 2 << 500001.0 << QString("The route is too long (500km max).");
    }
    void limits()
    {
        QFETCH(int, waypoints);
        QFETCH(double, metres);
        QFETCH(QString, message);
        // Any request that is sent is answered with a status, so it ends in one box and never
        // changes the route; only whether it was sent and what was shown differ between rows.
        QVERIFY(serve({{"status", "ZERO_RESULTS"}}));
        // Along the equator, where the grid's scale is the same everywhere.
        CSimpleGrid grid;
        grid.SetOrigin(0, 10);
        QList<std::pair<double, double>> points;
        for (int i = 0; i < waypoints; ++i)
            points.append({0, 10 + (waypoints > 1 ? metres / (waypoints - 1) * i / grid.metres_per_deg_lon : 0)});
        COverlayRoute *route = routeOf(points);
        const Snapshot before(route);
        QVERIFY(run("driving", route));
        // A request goes out only with at least two waypoints and no limit message.
        const bool sent = waypoints > 1 && message.isEmpty();
        QCOMPARE(m_rig->requests().size(), sent ? 1 : 0);
        if (sent) {
            QCOMPARE(m_rig->requests()[0].directions.value("points").toArray().size(), waypoints);
            QCOMPARE(m_boxes.size(), 1); // the status
        } else if (!message.isEmpty()) {
            QCOMPARE(m_boxes.size(), 1);
            QCOMPARE(QString::fromStdString(m_boxes[0].text), message);
        } else {
            QVERIFY(m_boxes.isEmpty());
        }
        // Whether the route was refused, sent or left alone, it is unchanged, shown, and has
        // nothing to revert.
        QVERIFY(Snapshot(route) == before);
        QVERIFY(route->isVisible());
        QVERIFY(!isLastOptimizedRoute(route));
    }

    // Every failure shows its message titled "Problem" and leaves the route
    // as it was: the same waypoint objects, shown, nothing kept to revert.
    void failures_data()
    {
        QTest::addColumn<QJsonObject>("options");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("message");
        const QString corrupt = "Corrupt response";
        const QString failed = "Communication with the server failed";
        const QJsonObject none;
        // The first three rows are transport faults injected by the rig; each yields the
        // communication message, not the corrupt one.
        QTest::newRow("server error") << none << QJsonObject{{"status", 500}} << failed;
        QTest::newRow("connection dropped") << none << QJsonObject{{"drop", true}} << failed;
        QTest::newRow("body cut short") << none << QJsonObject{{"short_body", 60}} << failed;
        QTest::newRow("ZERO_RESULTS") << QJsonObject{{"status", "ZERO_RESULTS"}} << none << "Status: ZERO_RESULTS";
        // The newline in the service's message is shown as a space: "No way\nfound" becomes "No
        // way found".
        QTest::newRow("status with its message")
            << QJsonObject{{"status", "NOT_FOUND"}, {"error_message", "No way\nfound"}} << none
            << "Status: NOT_FOUND No way found";
        // Markup in the service's message comes back verbatim in the text, character for
        // character.
        QTest::newRow("markup stays text")
            << QJsonObject{{"status", "DENIED"}, {"error_message", "<b>key</b> <img src='http://x/'>"}} << none
            << "Status: DENIED <b>key</b> <img src='http://x/'>";
        QTest::newRow("not XML") << QJsonObject{{"body", "Service Unavailable"}} << none << corrupt;
        // An empty body counts as a failed exchange, unlike a non-empty body that is not the
        // expected document.
        QTest::newRow("empty") << QJsonObject{{"body", ""}} << none << failed;
        QTest::newRow("other document") << QJsonObject{{"body", "<kml><status>OK</status></kml>"}} << none
                                        << corrupt;
        QTest::newRow("OK without route") << QJsonObject{{"no_route", true}} << none << corrupt;
        QTest::newRow("route without leg") << QJsonObject{{"no_leg", true}} << none << corrupt;
        QTest::newRow("truncated XML")
            << QJsonObject{{"body", "<DirectionsResponse><status>OK</status><route><leg><step><polyline><points>"
                                    "_p~iF~ps|U_ulLnnqC</points></polyline></step><step><polyline><poi"}}
            << none << corrupt;
        // A document type with nested entities is rejected as corrupt; it never becomes a status
        // string.
        QTest::newRow("document type")
            << QJsonObject{{"body", "<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                                    "<DirectionsResponse><status>&b;</status></DirectionsResponse>"}}
            << none << corrupt;
        // Builds a complete OK answer with one step whose polyline text is given verbatim, so only
        // the decoder can fail.
        auto withPoints = [](const char *points) {
            return QJsonObject{{"body", QString("<DirectionsResponse><status>OK</status><route><leg><step>"
                                                "<polyline><points>%1</points></polyline></step></leg></route>"
                                                "</DirectionsResponse>")
                                            .arg(points)}};
        };
        QTest::newRow("polyline cut inside a value") << withPoints("_p~iF~ps|") << none << corrupt;
        QTest::newRow("polyline value overflows") << withPoints("~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~?") << none
                                                  << corrupt;
        QTest::newRow("polyline character outside") << withPoints("_p~iF ~ps|U") << none << corrupt;
        QTest::newRow("polyline latitude alone") << withPoints("_p~iF") << none << corrupt;
        // The rig encodes these step points itself; a latitude of 95 lies beyond ±90.
        QTest::newRow("point off the globe")
            << QJsonObject{{"steps", QJsonArray{QJsonArray{QJsonArray{47, 8}, QJsonArray{95, 8}}}}} << none
            << corrupt;
        QJsonArray many;
        // One step of 200001 points; the rig builds and encodes the polyline from this list.
        for (int i = 0; i < 200001; ++i)
            many.append(QJsonArray{47, 8});
        QTest::newRow("too many points") << QJsonObject{{"steps", QJsonArray{many}}} << none << corrupt;
    }
    void failures()
    {
        QFETCH(QJsonObject, options);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, message);
        QVERIFY(serve(options, fault));
        COverlayRoute *route = routeOf({{47.0, 8.0}, {47.01, 8.01}});
        const Snapshot before(route);
        QVERIFY(run("bicycling", route));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].title, std::string("Problem"));
        QCOMPARE(QString::fromStdString(m_boxes[0].text), message);
        QVERIFY(Snapshot(route) == before);
        // The waypoints still belong to this route, not just equal in place.
        for (const COverlayMark *w : route->waypoints)
            QCOMPARE(w->route, route);
        QVERIFY(route->isVisible());
        QVERIFY(!isLastOptimizedRoute(route));
        // The temporary request file is removed even when the exchange fails.
        QVERIFY(leftoverRequestFiles().isEmpty());
    }

    // Steps without geometry leave the route without waypoints, and without
    // the addresses and duration; the revert still restores it.
    void stepsWithoutGeometry()
    {
        // The answer's steps have no polyline, but it still carries a duration and a summary.
        QVERIFY(serve({{"no_polyline", true}, {"duration", "5 mins"}, {"summary", "S"}}));
        COverlayRoute *route = routeOf({{47.0, 8.0}, {47.01, 8.01}});
        const Snapshot before(route);
        // Set after the snapshot, so the check below shows the duration did not replace the user's
        // description.
        route->description = "mine";
        QVERIFY(run("walking", route));
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(route->waypoints.empty());
        QCOMPARE(route->description, std::string("mine"));
        // The summary still renames the route even though no waypoints came back.
        QCOMPARE(route->name, std::string("S"));
        GoogleDirections(nullptr, "revert", route);
        QVERIFY(Snapshot(route).objects == before.objects);
    }

    // Optimising B makes A's optimisation permanent: A can no longer be
    // reverted, B can.
    void secondRouteMakesFirstPermanent()
    {
        // The rig's default answer, with no options, is enough for both routes.
        QVERIFY(serve({}));
        COverlayRoute *a = routeOf({{47.0, 8.0}, {47.01, 8.01}});
        COverlayRoute *b = routeOf({{46.0, 7.0}, {46.01, 7.01}});
        const Snapshot beforeB(b);
        QVERIFY(run("walking", a));
        QVERIFY(isLastOptimizedRoute(a));
        const Snapshot optimisedA(a);
        QVERIFY(run("walking", b));
        QVERIFY(!isLastOptimizedRoute(a));
        QVERIFY(isLastOptimizedRoute(b));
        GoogleDirections(nullptr, "revert", a);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, std::string("Cannot undo optimization on this route."));
        // A refused revert leaves A exactly as optimised, name and description included.
        QVERIFY(Snapshot(a) == optimisedA);
        GoogleDirections(nullptr, "revert", b);
        QVERIFY(Snapshot(b).objects == beforeB.objects);
    }

    // The route goes away while the service works: deleted by the user (a
    // tombstone) or freed altogether. The late answer touches nothing.
    void routeGoneDuringRequest_data()
    {
        QTest::addColumn<bool>("freed");
        QTest::newRow("deleted") << false;
        QTest::newRow("freed") << true;
    }
    void routeGoneDuringRequest()
    {
        QFETCH(bool, freed);
        // The hold named "gone" keeps the rig's answer back until release is called, so the route
        // can be removed while the request is in flight.
        QVERIFY(serve({{"summary", "Late"}}, {{"hold", "gone"}}));
        COverlayRoute *route = routeOf({{47.0, 8.0}, {47.01, 8.01}});
        GoogleDirections(nullptr, "walking", route);
        // Waiting for the rig to record the request proves it has left the program before the
        // route goes away.
        QVERIFY(waitUntil([this] { return m_rig->requests().size() == 1; }));
        // The request went from a file of its own that only the user reads.
        const QStringList files = leftoverRequestFiles();
        QCOMPARE(files.size(), 1);
        // Not a fixed name: each request writes its own file.
        QVERIFY(files[0] != "directions.xml");
        const QFileInfo info(QDir(QString::fromStdString(getTmpDirectory())).filePath(files[0]));
        // No group or other read or write bits are set on the request file.
        QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        if (freed) {
            // Removed from the manager and deleted, so the finished request holds only a dangling
            // pointer; isLastOptimizedRoute must no longer report it.
            g_mark_manager.routes.erase(std::find(g_mark_manager.routes.begin(), g_mark_manager.routes.end(), route));
            delete route;
            QVERIFY(!isLastOptimizedRoute(route));
        } else {
            g_mark_manager.DeleteRoute(route);
        }
        QVERIFY(m_rig->release("gone"));
        QVERIFY(waitUntil([] { return !directionsRequestRunning(); }));
        QVERIFY(m_boxes.isEmpty());
        if (!freed) {
            QVERIFY(route->waypoints.empty());
            QVERIFY(route->name != "Late");
            QVERIFY(!isLastOptimizedRoute(route));
        }
        // The request file is removed even though its route is gone.
        QVERIFY(leftoverRequestFiles().isEmpty());
    }

    // A save while the request runs writes the route with its waypoints and
    // as the user shows or hides it (the route is only held back from the
    // chart meanwhile), so the program ending before the answer loses
    // nothing; the answer, good or bad, leaves the user's visibility too.
    void saveDuringRequestKeepsWaypoints_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("shown");
        QTest::newRow("failed, shown") << "OVER_QUERY_LIMIT" << true;
        QTest::newRow("failed, hidden") << "OVER_QUERY_LIMIT" << false;
        QTest::newRow("optimised, shown") << "OK" << true;
        QTest::newRow("optimised, hidden") << "OK" << false;
    }
    void saveDuringRequestKeepsWaypoints()
    {
        QFETCH(QString, status);
        QFETCH(bool, shown);
        // OVER_QUERY_LIMIT ends in an error box and OK in an optimised route; both are held until
        // the save below has run.
        QVERIFY(serve({{"status", status}}, {{"hold", "save"}}));
        COverlayRoute *route = routeOf({{47.0, 8.0}, {47.01, 8.01}, {47.02, 8.0}});
        route->setVisible(shown);
        const Snapshot before(route);
        // Marks the routes as changed before the request starts, as a user edit would.
        g_mark_manager.routes_changed = true;
        GoogleDirections(nullptr, "walking", route);
        QVERIFY(waitUntil([this] { return m_rig->requests().size() == 1; }));
        // While the request runs the route is hidden from the chart, whatever the user chose.
        QVERIFY(!route->isVisible());
        g_mark_manager.routes_changed = g_mark_manager.marks_changed = true;
        // SaveIfNeeded writes while the route is held back; the reload below must still see its
        // original waypoints and the user's visibility.
        QVERIFY(g_mark_manager.SaveIfNeeded());
        QVERIFY(m_rig->release("save"));
        QVERIFY(waitUntil([] { return !directionsRequestRunning(); }));
        QCOMPARE(route->isVisible(), shown);
        // Both the visibility accessor and the stored visible field must return to the user's
        // choice.
        QCOMPARE(bool(route->visible), shown);
        g_mark_manager.ClearAll();
        // Reloads the saved file, which was written before the answer arrived, so its places must
        // equal those before the request.
        QVERIFY(g_mark_manager.LoadFromFile());
        QCOMPARE(g_mark_manager.routes.size(), size_t(1));
        const Snapshot saved(g_mark_manager.routes.front());
        QVERIFY(saved.places == before.places);
        QCOMPARE(g_mark_manager.routes.front()->isVisible(), shown);
    }

    // The program killed while the request runs, after a save: the file
    // holds the route with all its waypoints.
    void killedDuringRequest()
    {
        QTemporaryDir folder;
        // The manager's folder is swapped for a throwaway one and restored at the end, so the
        // child's writes never reach the test's own files.
        const std::string ownFolder = g_mark_manager.folder;
        g_mark_manager.folder = folder.path().toStdString();
        COverlayRoute *route = routeOf({{47.0, 8.0}, {47.01, 8.01}, {47.02, 8.0}});
        const Snapshot before(route);
        g_mark_manager.routes_changed = g_mark_manager.marks_changed = true;
        // Saved before the child starts, so the child loads the route from this folder.
        QVERIFY(g_mark_manager.SaveIfNeeded());
        g_mark_manager.ClearAll();
        QVERIFY(serve({}, {{"hold", "kill"}}));

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--optimiser", folder.path(), QString::number(m_rig->httpsPort()), m_rig->caFile()});
        QVERIFY(child.waitForStarted());
        // Waits up to kHangMs for the child's "saved" line, stopping early if the child exits, for
        // example on one of runOptimiser's error codes.
        QVERIFY(waitUntil([&] { return child.canReadLine() || child.state() != QProcess::Running; }, kHangMs));
        QCOMPARE(child.readLine(), QByteArray("saved\n"));
        // The child is killed only once its request has reached the rig, so the answer never
        // arrives.
        QVERIFY(waitUntil([this] { return m_rig->requests().size() == 1; }));
        child.kill();
        QVERIFY(child.waitForFinished());

        // Reads the file the child saved while its request was pending, from the folder the
        // manager still points to.
        QVERIFY(g_mark_manager.LoadFromFile());
        QCOMPARE(g_mark_manager.routes.size(), size_t(1));
        QVERIFY(Snapshot(g_mark_manager.routes.front()).places == before.places);
        // The user had the route shown, and the child's save keeps that even though the chart
        // hides it during the request.
        QVERIFY(g_mark_manager.routes.front()->isVisible());
        g_mark_manager.ClearAll();
        g_mark_manager.folder = ownFolder;
    }

    // The published sample, and the decoder's own limits.
    void polyline_data()
    {
        QTest::addColumn<QString>("text");
        // Expected points flattened as lon, lat, lon, lat…, matching DblPoint x and y.
        QTest::addColumn<QList<double>>("lonLat");
        QTest::addColumn<bool>("ok");
        QTest::newRow("published sample") << "_p~iF~ps|U_ulLnnqC_mqNvxq`@"
                                          << QList<double>{-120.2, 38.5, -120.95, 40.7, -126.453, 43.252} << true;
        // Empty text decodes to no points and succeeds.
        QTest::newRow("empty") << "" << QList<double>{} << true;
        // 200° east comes back as 160° west.
        QTest::newRow("longitude beyond 180") << "?_ouce@" << QList<double>{-160.0, 0.0} << true;
        QTest::newRow("cut inside a value") << "_p~iF~ps|" << QList<double>{} << false;
        QTest::newRow("latitude alone") << "_p~iF" << QList<double>{} << false;
        QTest::newRow("over 32 bits") << "~~~~~~~?" << QList<double>{} << false;
        // The published encoding uses the characters '?' to '~'; '>' falls just below that range
        // and 0x7F just above it.
        QTest::newRow("below the alphabet") << "_p~iF>ps|U" << QList<double>{} << false;
        QTest::newRow("above the alphabet") << QString("_p~iF\x7Fps|U") << QList<double>{} << false;
    }
    void polyline()
    {
        QFETCH(QString, text);
        QFETCH(QList<double>, lonLat);
        QFETCH(bool, ok);
        std::vector<DblPoint> points;
        std::string error;
        // Success or failure must agree with whether an error text was set.
        QCOMPARE(DecodePolyline(text.toStdString(), points, error), ok);
        QCOMPARE(error.empty(), ok);
        if (!ok)
            return;
        QCOMPARE(int(points.size() * 2), lonLat.size());
        for (size_t i = 0; i < points.size(); ++i) {
            // The decoder fills x with longitude and y with latitude, within 1e-9.
            QVERIFY(std::fabs(points[i].x - lonLat[int(2 * i)]) < 1e-9);
            QVERIFY(std::fabs(points[i].y - lonLat[int(2 * i + 1)]) < 1e-9);
        }
    }
};

// The child of killedDuringRequest: loads the routes in `folder`, asks for
// the first one's optimisation through the rig at `port`, saves as the
// program may at any moment, says so, and waits to be killed.
int runOptimiser(const QString &folder, int port, const QString &ca)
{
    // The child sets up settings, host mapping and trust itself, since it shares no state with the
    // parent.
    PersistantData::LoadAll("directions");
    CNetworkTestHooks::mapHostToLoopback(kHost, port);
    // The distinct return codes (2 for trust, 3 for loading, 4 for saving) let a failing child be
    // told apart; the parent sees any early exit as a missing "saved" line.
    if (!CNetworkTestHooks::trustCaFile(ca.toStdString()))
        return 2;
    CServiceHosts::directions_host = kHost;
    g_mark_manager.folder = folder.toStdString();
    if (!g_mark_manager.LoadFromFile() || g_mark_manager.routes.empty())
        return 3;
    // The save that follows runs while this request is still pending, which is the state the
    // parent kills the child in.
    GoogleDirections(nullptr, "walking", g_mark_manager.routes.front());
    g_mark_manager.routes_changed = g_mark_manager.marks_changed = true;
    if (!g_mark_manager.SaveIfNeeded())
        return 4;
    // Flushed at once so the parent, reading a pipe, sees the line before the kill.
    std::printf("saved\n");
    std::fflush(stdout);
    // The event loop keeps the request open until the parent kills the process.
    return QCoreApplication::exec();
}

int main(int argc, char **argv)
{
    // Child mode needs the flag plus folder, port and CA file; otherwise the tests run.
    if (argc >= 5 && std::strcmp(argv[1], "--optimiser") == 0) {
        QCoreApplication app(argc, argv);
        return runOptimiser(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]));
    }
    // Only the test run isolates the user folders; the child works in the folder it is given.
    ovtest::isolateUserFolders();
    QCoreApplication app(argc, argv);
    tst_Directions test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_Directions.moc"
