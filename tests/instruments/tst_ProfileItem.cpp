// The profile item on a page window with its real QML: where a new graph
// goes, the bands, presses, the marker and its label, the graphs of a real
// track against independent decodes and distances, a route graph over
// analytic terrain, the menus, the rebuild after resizes, and what happens
// when a shown track or route is deleted.
#include "instruments/Dials.h"
#include "instruments/ProfileItem.h"
#include "views/DisplayViewPage.h"
#include "views/MapControllable.h"

#include "charts/OverlayTool.h"
#include "core/ActionSheetMenu.h"
#include "core/DownloadPolicy.h"
#include "core/ExternalTool.h"
#include "core/GraphicsResolution.h"
#include "core/Units.h"
#include "elevation/gxelevationdata.h"
#include "input/DataGotoMark.h"
#include "overlays/MarkManager.h"
#include "overlays/TrackManager.h"

#include "support/QmlWarnings.h"
#include "support/TerrainTiles.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <memory>

using ovtest::runTool;
using ovtest::toolLines;

namespace {

struct CsvPoint
{
    double lat, lon, alt, time;
};

QList<CsvPoint> gpsbabelPoints(const QString &name)
{
    QFile f(ovtest::sharedDir() + "/testdata/gpx/expected/" + name + ".gpsbabel.trk.csv");
    QList<CsvPoint> points;
    if (!f.open(QIODevice::ReadOnly))
        return points;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> c = lines[i].trimmed().split(',');
        if (c.size() < 7)
            continue;
        const QDateTime t = QDateTime::fromString(QString(c[5] + " " + c[6]), "yyyy/MM/dd HH:mm:ss");
        points.append({c[1].toDouble(), c[2].toDouble(), c[3].toDouble(), double(t.toSecsSinceEpoch())});
    }
    return points;
}

// Distances from the first point along the points (GeodSolve -i).
QList<double> geodesicDistances(const QList<CsvPoint> &p)
{
    QString input;
    for (int i = 1; i < p.size(); ++i)
        input += QString("%1 %2 %3 %4\n").arg(p[i - 1].lat, 0, 'f', 8).arg(p[i - 1].lon, 0, 'f', 8)
                     .arg(p[i].lat, 0, 'f', 8).arg(p[i].lon, 0, 'f', 8);
    QList<double> d{0};
    for (const QStringList &row : toolLines(runTool("GeodSolve", {"-i", "-p", "6"}, input)))
        d.append(d.back() + row.value(2).toDouble());
    return d;
}

COverlayTrack *trackOf(const QList<CsvPoint> &points)
{
    auto *track = new COverlayTrack;
    track->name = "T";
    for (const CsvPoint &p : points) {
        CTrackPoint t;
        t.lat = p.lat;
        t.lon = p.lon;
        t.altitude = float(p.alt);
        t.time = p.time;
        track->addPoint(t, false);
    }
    track->SetGridOrigin();
    g_track_manager.push_back(track);
    return track;
}

COverlayRoute *routeOf(const QList<std::pair<double, double>> &points)
{
    auto *route = new COverlayRoute;
    route->name = "R";
    for (const auto &[lat, lon] : points) {
        COverlayMark::creating_route = true;
        auto *wp = new COverlayMark;
        COverlayMark::creating_route = false;
        wp->lat = lat;
        wp->lon = lon;
        route->addWaypoint(wp);
    }
    g_mark_manager.routes.push_back(route);
    return route;
}

// A graph that counts its rebuilds.
class CountingProfile : public COverlayProfile
{
public:
    CountingProfile(CDisplayProfileItem *owner, COverlayObject *object) : COverlayProfile(owner, object) {}
    void onUpdate(double, double) override { ++rebuilds; }
    void updateHighlight(int) override {}
    bool objectValid() override { return true; }
    int rebuilds = 0;
};

QStringList menuLabels(CDisplayProfileItem &item, CActionSheetMenu &menu)
{
    item.addMenus(menu, OV_HWND());
    QStringList labels;
    for (auto *child : menu.root.children)
        if (auto *entry = dynamic_cast<CActionSheetItem *>(child))
            labels << QString::fromStdString(entry->label);
    return labels;
}

void choose(CActionSheetMenu &menu, const QString &label)
{
    for (auto *child : menu.root.children)
        if (auto *entry = dynamic_cast<CActionSheetItem *>(child); entry && QString::fromStdString(entry->label) == label)
            entry->itemClicked();
}

} // namespace

class tst_ProfileItem : public QObject
{
    Q_OBJECT
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    CDisplayViewPage *m_pageItem = nullptr;
    std::unique_ptr<CDisplayViewArrangementSet> m_layout;
    CDisplayViewPageSet *m_set = nullptr;
    CDisplayView *m_page = nullptr;

    CDisplayProfileItem *itemOnPage() const
    {
        int score = 0;
        CDisplayView::CItemSettings *s = m_page->FindLargestItemOfTypes({CDisplayProfileItem::kTypeId}, score);
        return s ? dynamic_cast<CDisplayProfileItem *>(m_page->arrangement().FindItem(s)) : nullptr;
    }

    // The item sized width x height, its graphs rebuilt for that size.
    void sizeItem(CDisplayProfileItem *item, double width, double height)
    {
        item->profileWindow()->Move(0, 0, width, height);
        QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        item->onDraw(&painter, width, height);
        QTRY_VERIFY_WITH_TIMEOUT(!item->refreshPending(), ovtest::kHangMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        ovtest::trapQmlWarnings();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        theAppEngine = m_engine.get();
        installDialAndProfileKinds();
        CUnits::Default->speed = 1;
        CUnits::Default->set_unit_family(CUnits::metric);
    }

    void init()
    {
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(640, 480);
        m_pageItem = new CDisplayViewPage(m_window->contentItem());
        m_pageItem->setSize(QSizeF(640, 480));
        m_layout = std::make_unique<CDisplayViewArrangementSet>();
        m_set = new CDisplayViewPageSet(m_layout.get());
        m_layout->pageSets().push_back(m_set);
        m_page = new CDisplayView(m_set);
        m_set->appendPage(m_page);
        m_set->setPage(m_page);
        m_page->arrangement().columns = 8;
        m_page->arrangement().rows = 8;
        m_pageItem->AttachData(m_page);
    }

    void cleanup()
    {
        COverlayTool::Deselect();
        delete m_pageItem;
        m_pageItem = nullptr;
        m_layout.reset();
        m_window.reset();
        for (COverlayTrack *t : g_track_manager)
            delete t;
        g_track_manager.clear();
        for (COverlayRoute *r : g_mark_manager.routes)
            delete r;
        g_mark_manager.routes.clear();
        QVERIFY(ovtest::drainPostedEvents());
    }

    void cleanupTestCase()
    {
        theAppEngine = nullptr;
        m_engine.reset();
    }

    // The first graph makes an item across the top of the page, about 120
    // pixels high; the next ones go into it.
    void entryPointsFindOrMakeTheItem()
    {
        COverlayTrack *track = trackOf(gpsbabelPoints("garmin-connect_run"));
        QVERIFY(!itemOnPage());
        CTrackAltitudeProfile::showTrackAltitudeProfile(track, m_set);
        CDisplayProfileItem *item = itemOnPage();
        QVERIFY(item);
        QCOMPARE(item->settings->row, 0);
        QCOMPARE(item->settings->column, 0);
        QCOMPARE(item->settings->width, 8);
        QCOMPARE(item->settings->height, int(120 / m_page->arrangement().cellHeight));
        QVERIFY(m_page->modified);
        CTrackSpeedProfile::showProfile(track, m_set);
        QCOMPARE(itemOnPage(), item);
        QCOMPARE(item->profiles().size(), size_t(2));
        QVERIFY(item->interactive);
        QVERIFY(item->profileWindow()->interactive());
        // A track without points makes no graph.
        auto *empty = new COverlayTrack;
        g_track_manager.push_back(empty);
        CTrackAltitudeProfile::showTrackAltitudeProfile(empty, m_set);
        QCOMPARE(item->profiles().size(), size_t(2));
    }

    void bandsAndPresses_data()
    {
        QTest::addColumn<int>("graphs");
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("index");
        QTest::newRow("3 graphs, top edge: clamped to the top graph") << 3 << 0.0 << 2;
        QTest::newRow("3 graphs, bottom edge") << 3 << 250.0 << 0;
        QTest::newRow("3 graphs, middle") << 3 << 125.0 << 1;
        QTest::newRow("2 graphs, y 124") << 2 << 124.0 << 1;
        QTest::newRow("2 graphs, y 126") << 2 << 126.0 << 0;
    }
    void bandsAndPresses()
    {
        QFETCH(int, graphs);
        QFETCH(double, y);
        QFETCH(int, index);
        CDisplayProfileItem *item = CDisplayProfileItem::findProfileItemToUse(m_set);
        QVERIFY(item);
        std::vector<COverlayTrack *> tracks;
        for (int i = 0; i < graphs; ++i) {
            tracks.push_back(trackOf(gpsbabelPoints("garmin-connect_run")));
            item->addProfile(new CountingProfile(item, tracks.back()->sections.back()));
        }
        sizeItem(item, 600, 250);
        QCOMPARE(item->heightOfEachProfile(), 240.0 / graphs);
        CDVI_ProfileWindow *window = item->profileWindow();
        QVERIFY(window->onPressed(Qt::MiddleButton, 10, y));
        QCOMPARE(window->graphIndex, index);
        QCOMPARE(item->clickedObject, item->profiles()[size_t(index)]->object);
        QCOMPARE(window->clicked_x, -1.0); // a middle press only selects
    }

    // Altitude and speed of a real run: the vertices lie at the geodesic
    // distances of their points (GeodSolve) within a pixel, and each height
    // within the altitudes gpsbabel decoded for the points it averages.
    void trackGraphsAgainstIndependentDecodes()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        const QList<CsvPoint> points = gpsbabelPoints("garmin-connect_run");
        QCOMPARE(points.size(), 206);
        const QList<double> along = geodesicDistances(points);
        QCOMPARE(along.size(), points.size());
        COverlayTrack *track = trackOf(points);
        CTrackAltitudeProfile::showTrackAltitudeProfile(track, m_set);
        CTrackSpeedProfile::showProfile(track, m_set);
        CDisplayProfileItem *item = itemOnPage();
        QVERIFY(item);
        const double w = 600, h = 250;
        sizeItem(item, w, h);
        const double band = item->heightOfEachProfile();
        auto *altitude = dynamic_cast<CTrackAltitudeProfile *>(item->profiles()[0]);
        auto *speed = dynamic_cast<CTrackSpeedProfile *>(item->profiles()[1]);
        QVERIFY(altitude && speed);
        // Index of a sample's point in the whole track (a section begins
        // with the last point of the one before).
        auto pointIndex = [&](const COverlayTrack::ProfilePointData &s) {
            int base = 0;
            for (CTrackSection *section : track->sections) {
                if (section == s.section)
                    return base + s.point_index;
                base += section->count - 1;
            }
            return -1;
        };
        double lo = 1e9, hi = -1e9;
        for (const auto &s : altitude->samples)
            lo = std::min(lo, double(s.value)), hi = std::max(hi, double(s.value));
        const size_t n = altitude->samples.size();
        QVERIFY2(n > 50, qPrintable(QString::number(n)));
        QCOMPARE(altitude->polygon.size(), n + 2);
        const double dLast = along[pointIndex(altitude->samples.back())];
        int previous = -1, compared = 0;
        for (size_t i = 0; i < n; ++i) {
            const int k = pointIndex(altitude->samples[i]);
            QVERIFY(k >= 0);
            const QPointF v = altitude->polygon[i];
            QVERIFY2(std::fabs(v.x() - along[k] * (w - 2) / dLast) < 1, qPrintable(QString("x of sample %1").arg(i)));
            double a = 1e9, b = -1e9;
            for (int j = previous + 1; j <= k; ++j)
                a = std::min(a, points[j].alt), b = std::max(b, points[j].alt);
            const auto yOf = [&](double alt) { return band - (alt - lo) * (band - 2) / (hi - lo); };
            QVERIFY2(v.y() <= yOf(a) + 1 && v.y() >= yOf(b) - 1, qPrintable(QString("y of sample %1").arg(i)));
            previous = k;
            ++compared;
        }
        QVERIFY2(compared == int(n), qPrintable(QString("%1 samples compared").arg(compared)));
        // Speed: x from the first sample's distance; the speed of a sample is
        // the geodesic distance over the time since the previous one.
        const size_t m = speed->samples.size();
        QVERIFY(m > 20);
        const double d0 = along[pointIndex(speed->samples.front())];
        const double span = along[pointIndex(speed->samples.back())] - d0;
        int before = 0;
        for (size_t i = 0; i < m; ++i) {
            const int k = pointIndex(speed->samples[i]);
            QVERIFY2(std::fabs(speed->polygon[i].x() - (along[k] - d0) * (w - 2) / span) < 1,
                     qPrintable(QString("speed x %1").arg(i)));
            const double expected = (along[k] - along[before]) / (points[k].time - points[before].time);
            QVERIFY2(std::fabs(speed->samples[i].value - expected) <= 0.005 * expected + 0.01,
                     qPrintable(QString("speed %1: %2 against %3").arg(i).arg(speed->samples[i].value).arg(expected)));
            before = k;
        }
    }

    // A route due north over terrain rising with the latitude: the graph is
    // a straight rise across its band, within a pixel.
    void routeGraphOverAnalyticTerrain()
    {
        QTemporaryDir dir;
        const double south = 50, north = 50.05;
        COverlayRoute *route = routeOf({{south, -4}, {north, -4}});
        route->checkSegments();
        const int level = GXElevationData::levelForSpacing(south, route->TotalLengthofSegments() / 199 * 0.25);
        QVERIFY(level > 0);
        ovtest::writeHeightTiles(dir.path(), level, south, -4.01, north, -3.99,
                                 [&](double lat, double) { return (lat - south) * 10000; });
        CDownloadPolicy::automatic_download = [] { return false; };
        GXElevationData::create(dir.path().toStdString());
        CRouteElevationProfile::showRouteProfile(route, m_set);
        CDisplayProfileItem *item = itemOnPage();
        QVERIFY(item);
        sizeItem(item, 600, 250);
        auto *graph = dynamic_cast<CRouteElevationProfile *>(item->profiles()[0]);
        QVERIFY(graph);
        QCOMPARE(graph->samples.size(), size_t(200));
        QCOMPARE(graph->polygon.size(), size_t(202));
        const double W = 598, H = item->heightOfEachProfile() - 2;
        int compared = 0;
        for (size_t i = 0; i < 200; ++i) {
            const double t = graph->samples[i].distance / route->TotalLengthofSegments();
            QVERIFY2(std::fabs(graph->polygon[i].x() - double(i) * W / 199) < 1e-9, qPrintable(QString::number(i)));
            QVERIFY2(std::fabs(graph->polygon[i].y() - (H - H * t)) < 1,
                     qPrintable(QString("%1: %2 against %3").arg(i).arg(graph->polygon[i].y()).arg(H - H * t)));
            ++compared;
        }
        QCOMPARE(compared, 200);
        // Press, drag and the label: the marker snaps to a sample, the map
        // highlight goes to that sample, the bubble gives height and distance.
        CDVI_ProfileWindow *window = item->profileWindow();
        QVERIFY(window->onPressed(Qt::LeftButton, 301.4, 200));
        const int k = graph->xToDataIndex(301.4);
        QCOMPARE(window->clicked_x, graph->dataIndexToX(k));
        QCOMPARE(CGlobalLatLongHighlight::theHighlight.latitude, graph->samples[size_t(k)].lat);
        std::string height, distance;
        CUnits::Default->FormatDepth(float(graph->samples[size_t(k)].elevation), height);
        CUnits::Default->FormatDistance(float(graph->samples[size_t(k)].distance), distance);
        QCOMPARE(window->label(), QString::fromStdString(height + "\n" + distance));
        window->onMouseDragged(10, 200);
        QCOMPARE(window->clicked_x, graph->dataIndexToX(graph->xToDataIndex(10)));
        // Deselecting on the chart clears the marker and the highlight.
        COverlayTool::Deselect();
        QCOMPARE(window->clicked_x, -1.0);
        QVERIFY(CGlobalLatLongHighlight::theHighlight.latitude < -90);
        // The route's graph is rebuilt with the route (a new waypoint)...
        GXElevationData::release();
        CDownloadPolicy::automatic_download = nullptr;
        item->updateAll();
        QVERIFY(graph->polygon.empty()); // no terrain, nothing drawn
        QCOMPARE(item->profiles().size(), size_t(1));
        // ...and dropped when the route is deleted, marker and highlight gone.
        CDisplayProfileItem::highlightProfilePoint(route, 10, 20);
        QVERIFY(window->clicked_x > 0);
        g_mark_manager.DeleteRoute(route);
        QVERIFY(item->profiles().empty());
        QCOMPARE(window->clicked_x, -1.0);
        QVERIFY(!item->interactive);
    }

    // Deleting a shown track frees its sections: the graphs go with it, and
    // drawing, pressing and labelling afterwards touch nothing freed (the
    // test runs under ASan). A track that loses the graph's section by
    // compaction drops the graph too.
    void shownTrackDeleted()
    {
        COverlayTrack *track = trackOf(gpsbabelPoints("garmin-connect_run"));
        COverlayTrack *other = trackOf(gpsbabelPoints("garmin-connect_run"));
        CTrackAltitudeProfile::showTrackAltitudeProfile(track, m_set);
        CTrackSpeedProfile::showProfile(track, m_set);
        CTrackAltitudeProfile::showTrackAltitudeProfile(other, m_set);
        CDisplayProfileItem *item = itemOnPage();
        sizeItem(item, 600, 250);
        CDVI_ProfileWindow *window = item->profileWindow();
        QVERIFY(window->onPressed(Qt::LeftButton, 200, 240));
        QVERIFY(!window->label().isEmpty());
        g_track_manager.DeleteTrack(track);
        QCOMPARE(item->profiles().size(), size_t(1));
        QCOMPARE(window->clicked_x, -1.0);
        QImage image(600, 250, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        item->onDraw(&painter, 600, 250);
        QVERIFY(window->onPressed(Qt::LeftButton, 300, 100));
        QCOMPARE(item->clickedObject, other->sections.back());
        // The other track loses its last section to a rebuild of its sections.
        CTrackSection *last = other->sections.back();
        other->sections.pop_back();
        delete last;
        QVERIFY(item->profiles().empty());
        item->onDraw(&painter, 600, 250);
        QVERIFY(!window->onPressed(Qt::LeftButton, 300, 100));
    }

    // Totals of zero mark nothing: no marker for a point of an object of no
    // length, no progress line on a route of no length, no shape for a track
    // whose points all lie in one place.
    void zeroTotals()
    {
        CDisplayProfileItem *item = CDisplayProfileItem::findProfileItemToUse(m_set);
        COverlayTrack *still = trackOf({{50, -4, 10, 1e9}, {50, -4, 20, 1e9 + 60}, {50, -4, 15, 1e9 + 120}});
        item->addProfile(new CTrackAltitudeProfile(item, still));
        sizeItem(item, 600, 250);
        auto *graph = dynamic_cast<CTrackProfile *>(item->profiles()[0]);
        QVERIFY(graph->polygon.empty());
        CDisplayProfileItem::highlightProfilePoint(still->sections.back(), 0, 0);
        QCOMPARE(item->profileWindow()->clicked_x, -1.0);
        CDisplayProfileItem::highlightProfilePoint(still->sections.back(), 5, 10);
        QCOMPARE(item->profileWindow()->clicked_x, 0.5 * 598 + 1);
        COverlayRoute *point = routeOf({{50, -4}, {50, -4}});
        item->addProfile(new CRouteElevationProfile(item, point));
        CDataGotoMark data;
        data.route = point;
        data.distance = 0;
        item->OnUpdate(data);
        QCOMPARE(item->profileWindow()->navigation_x, -1.0);
        QImage image(600, 250, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        item->onDraw(&painter, 600, 250);
    }

    void menus()
    {
        CDisplayProfileItem *item = CDisplayProfileItem::findProfileItemToUse(m_set);
        {
            CActionSheetMenu menu("");
            QVERIFY(menuLabels(*item, menu).isEmpty()); // not interactive without graphs
        }
        COverlayTrack *a = trackOf(gpsbabelPoints("garmin-connect_run"));
        COverlayTrack *b = trackOf(gpsbabelPoints("garmin-connect_run"));
        item->addProfile(new CTrackAltitudeProfile(item, a));
        item->addProfile(new CTrackSpeedProfile(item, b));
        sizeItem(item, 600, 250);
        {
            CActionSheetMenu menu("");
            QCOMPARE(menuLabels(*item, menu), (QStringList{"Remove profile", "Hide All"}));
            // Pressed on the top graph: that one goes.
            QVERIFY(item->profileWindow()->onPressed(Qt::MiddleButton, 10, 20));
            choose(menu, "Remove profile");
            QCOMPARE(item->profiles().size(), size_t(1));
            QCOMPARE(item->profiles()[0]->object, a->sections.back());
        }
        item->addProfile(new CTrackSpeedProfile(item, b));
        {
            // Once the marker is cleared, nothing is removed.
            CActionSheetMenu menu("");
            menuLabels(*item, menu);
            choose(menu, "Remove profile");
            QCOMPARE(item->profiles().size(), size_t(2));
            choose(menu, "Hide All");
            QVERIFY(item->profiles().empty());
            QVERIFY(!item->interactive);
        }
        item->addProfile(new CTrackSpeedProfile(item, b));
        CActionSheetMenu menu("");
        QCOMPARE(menuLabels(*item, menu), QStringList{"Hide"});
    }

    // Five size changes within 100 ms rebuild the graphs once, after the
    // first change's 100 ms.
    void resizesRebuildOnce()
    {
        CDisplayProfileItem *item = CDisplayProfileItem::findProfileItemToUse(m_set);
        COverlayTrack *track = trackOf(gpsbabelPoints("garmin-connect_run"));
        auto *counting = new CountingProfile(item, track->sections.back());
        item->addProfile(counting);
        const int before = counting->rebuilds;
        QImage image(700, 300, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        // All five within one turn of the event loop, so within the 100 ms.
        for (int i = 0; i < 5; ++i)
            item->onDraw(&painter, 500 + 10 * i, 200 + 10 * i);
        QCOMPARE(counting->rebuilds, before);
        QTRY_COMPARE_WITH_TIMEOUT(counting->rebuilds, before + 1, ovtest::kHangMs);
        QVERIFY(ovtest::drainPostedEvents());
        QCOMPARE(counting->rebuilds, before + 1);
        QCOMPARE(item->lastWidth(), 540.0);
    }
};

QTEST_MAIN(tst_ProfileItem)
#include "tst_ProfileItem.moc"
