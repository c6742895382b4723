// The on-chart selection tools in the real main window: a click or a touch
// on a mark shows its bubble with the label, the touch bubble's menu button
// and move handle, dragging a mark with the mouse or the handle (where it
// lands, against gmt mapproject), the labels of free marks and waypoints
// (distances and bearings against GeodSolve), a selected track point, route
// drawing by drag, the Delete key's rule, and the highlighted position.
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "charts/ZentileView.h"
#include "core/DataRecords.h"
#include "core/GraphicsResolution.h"
#include "core/Units.h"
#include "core/units_position.h"
#include "core/platform_utils.h"
#include "dialogs/SelectionTools.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayServices.h"
#include "overlays/OverlayTrack.h"
#include "overlays/SelectedObject.h"
#include "overlays/TrackManager.h"
#include "ui/Dialog.h"
#include "views/DisplayViewPage.h"
#include "views/DisplayViewZentile.h"
#include "views/MapControllable.h"

#include "MainWindowRig.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Image pixels of the chart the page shows (the demo chart that comes with
// the program) to positions, by gmt mapproject from the georeference of the
// chart's source picture.
std::vector<DblPoint> gmtPositions(const std::vector<QPointF> &pixels, int imageWidth, int imageHeight)
{
    QFile f(qEnvironmentVariable("ORVANTA_SOURCE_DIR") + "/tests/data/charts/demo/solent_demo.georef");
    QMap<QString, QString> g;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (const int eq = line.indexOf('='); eq > 0)
                g[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
    if (g["width"].toInt() != imageWidth || g["height"].toInt() != imageHeight)
        return {};
    const double dpi = g["dpi"].toDouble(), height = g["height"].toDouble();
    QStringList input;
    for (const QPointF &p : pixels)
        input << QString("%1 %2").arg(p.x() / dpi, 0, 'f', 8).arg((height - p.y()) / dpi, 0, 'f', 8);
    QProcess p;
    p.start("gmt", {"mapproject", "-R" + g["region"], "-J" + g["projection"], "-I", "--PROJ_LENGTH_UNIT=inch",
                    "--FORMAT_FLOAT_OUT=%.10f"});
    p.write(input.join('\n').toUtf8() + "\n");
    p.closeWriteChannel();
    p.waitForFinished(ovtest::kHangMs);
    std::vector<DblPoint> out;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).trimmed().split('\n')) {
        const QStringList v = line.split('\t');
        if (v.size() == 2)
            out.push_back(DblPoint{v[0].toDouble(), v[1].toDouble()});
    }
    return out;
}

// Distance (metres) and azimuth (degrees 0..360) from the first point to the
// second on the WGS84 ellipsoid, by GeodSolve.
std::pair<double, double> geodesic(double lat1, double lon1, double lat2, double lon2)
{
    QProcess p;
    p.start("GeodSolve", {"-i"});
    p.write(QString("%1 %2 %3 %4\n").arg(lat1, 0, 'f', 9).arg(lon1, 0, 'f', 9).arg(lat2, 0, 'f', 9).arg(lon2, 0, 'f', 9).toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(ovtest::kHangMs);
    const QStringList v = QString::fromUtf8(p.readAllStandardOutput()).simplified().split(' ');
    if (v.size() < 3)
        return {-1, -1};
    double azimuth = v[0].toDouble();
    if (azimuth < 0)
        azimuth += 360;
    return {v[2].toDouble(), azimuth};
}

// " 1.23 km 45°T"-like line: the metres and whole degrees it shows.
bool parseLeg(const QString &line, double &metres, double &degrees)
{
    const QStringList parts = line.simplified().split(' ');
    if (parts.size() < 3)
        return false;
    const double value = parts[0].toDouble();
    metres = parts[1] == "km" ? value * 1000 : parts[1] == "m" ? value : -1;
    QString b = parts[2];
    b.remove(QRegularExpression("[^0-9.]"));
    degrees = b.toDouble();
    return metres >= 0;
}

} // namespace

class tst_SelectionTools : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    std::unique_ptr<QPointingDevice> m_touch;
    // A place on the demo chart (the Solent, at sea).
    const double m_lat = 50.77, m_lon = -1.3;
    double m_now = 0;

    CDVI_Zentile_Window *chartWindow() const
    {
        CDisplayViewPage *page = theApp->currentPageItem();
        return page ? page->findChild<CDVI_Zentile_Window *>() : nullptr;
    }
    CZentileView *view() const
    {
        CDVI_Zentile_Window *w = chartWindow();
        return w && w->mapItem() ? w->mapItem()->view() : nullptr;
    }
    // The window point of a screen point of the view (device pixels).
    QPointF windowPoint(double sx, double sy) const
    {
        return chartWindow()->mapToScene(QPointF(sx / graphicsResolution, sy / graphicsResolution));
    }
    QPointF windowPointOf(double lat, double lon) const
    {
        double sx = 0, sy = 0;
        view()->LatLongToScreen(lat, lon, sx, sy);
        return windowPoint(sx, sy);
    }
    // The view's screen point (device pixels) under a window point.
    QPointF screenPoint(QPointF window) const
    {
        const QPointF local = chartWindow()->mapFromScene(window);
        return local * graphicsResolution;
    }
    static CMarkTool *markTool() { return dynamic_cast<CMarkTool *>(COverlayTool::the_tool); }
    static COverlayToolItem *bubble()
    {
        auto *tool = dynamic_cast<CBubbleTool *>(COverlayTool::the_tool);
        return tool ? tool->bubble() : nullptr;
    }

    COverlayMark *addMark(const std::string &name, double lat, double lon, double age = 3600)
    {
        auto *mark = new COverlayMark;
        mark->name = name;
        mark->lat = lat;
        mark->lon = lon;
        mark->created_time = m_now - age;
        g_mark_manager.marks.push_back(mark);
        mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
        return mark;
    }
    COverlayRoute *addRoute(const std::vector<std::pair<double, double>> &points)
    {
        auto *route = new COverlayRoute;
        route->name = "Leg test";
        for (const auto &[lat, lon] : points) {
            COverlayMark::creating_route = true;
            auto *wp = new COverlayMark;
            COverlayMark::creating_route = false;
            wp->lat = lat;
            wp->lon = lon;
            wp->name = "W" + std::to_string(route->waypoints.size() + 1);
            route->addWaypoint(wp);
        }
        g_mark_manager.routes.push_back(route);
        route->Dispatch(COverlayObject::ADDED_OR_MOVED);
        return route;
    }
    static void publishFix(double lat, double lon)
    {
        CDataGPSPosition fix;
        fix.latitude = lat;
        fix.longitude = lon;
        fix.fix_status = lat < 90 ? 1 : 0;
        fix.fix_time = GetTimeNow();
        Listener<CDataGPSPosition>::Publish(fix);
    }
    // The bubble's label without an elevation line (the terrain under a
    // point at sea is not this test's business).
    static QStringList labelLines()
    {
        QStringList lines = bubble() ? bubble()->label().split('\n') : QStringList();
        lines.removeIf([](const QString &l) { return l.startsWith("Elevation "); });
        return lines;
    }
    // Paints the window and lets the bubble follow.
    void paint()
    {
        chartWindow()->update();
        m_window->grabWindow();
        QCoreApplication::processEvents();
    }
    void keep(const QString &name)
    {
        const QString dir = QCoreApplication::applicationDirPath() + "/artifacts/selection";
        QDir().mkpath(dir);
        m_window->grabWindow().save(dir + "/" + name + ".png");
    }
    void touchAt(QPointF at)
    {
        QTest::touchEvent(m_window, m_touch.get()).press(0, at.toPoint(), m_window);
        QTest::touchEvent(m_window, m_touch.get()).release(0, at.toPoint(), m_window);
    }
    // The chart shows the test place and the controls are awake.
    void settle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->property("pageTransitionInProgress").toBool(), ovtest::kHangMs);
        QTRY_COMPARE_WITH_TIMEOUT(chartWindow()->mapToScene(QPointF()), QPointF(), ovtest::kHangMs);
        reportUserActivity();
        QTRY_VERIFY_WITH_TIMEOUT(chartWindow()->property("interactive_controls_visible").toBool(), ovtest::kHangMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_window = rig::openMainWindow(m_engine, QSize(1000, 700));
        QVERIFY(m_window);
        m_touch.reset(QTest::createTouchDevice());
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
        QCoreApplication::processEvents();
        CUnits::Default->set_unit_family(CUnits::metric);
        CUnits::Default->bearings = 0;
        m_now = 2e9;
        selection_clock = [this] { return m_now; };
    }

    void init()
    {
        QVERIFY(view());
        view()->setGpsLock(false, 0, 0);
        for (int i = 0; i < 50 && view()->isEasing(); ++i)
            view()->onTimer();
        publishFix(999, 999);
        settle();
    }

    void cleanup()
    {
        COverlayTool::Deselect();
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
        for (COverlayMark *m : std::vector<COverlayMark *>(g_mark_manager.marks))
            if (!m->isDeleted())
                g_mark_manager.DeleteMark(m);
        for (COverlayRoute *r : std::vector<COverlayRoute *>(g_mark_manager.routes))
            if (!r->isDeleted())
                g_mark_manager.DeleteRoute(r);
        // A click's tap needs the press to end before the next test's.
        QTest::qWait(0);
    }

    void cleanupTestCase()
    {
        selection_clock = [] { return CHeartbeat::Timestamp(); };
        destroyMainWindow(m_engine);
        theAppEngine = nullptr;
        QVERIFY(!theApp);
    }

    // A click on a mark selects it: the bubble sits on the mark, 38 units
    // below its top and halfway across, shows the label and, for the mouse,
    // no buttons. A click on open water ends the selection and the bubble.
    void clickShowsTheBubble()
    {
        COverlayMark *mark = addMark("Bramble", m_lat, m_lon);
        paint();
        const QPointF at = windowPointOf(m_lat, m_lon);
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(markTool(), ovtest::kHangMs);
        QCOMPARE(COverlayTool::the_tool->GetSelectedMark(), static_cast<COverlayObject *>(mark));
        QCOMPARE(GetSelectedSyncable(), static_cast<CSyncable *>(mark));
        QPointer<COverlayToolItem> item = bubble();
        QVERIFY(item);
        QCOMPARE(item->parentItem(), static_cast<QQuickItem *>(chartWindow()));
        QVERIFY(!item->showButtons());
        paint();
        double sx, sy;
        view()->LatLongToScreen(m_lat, m_lon, sx, sy);
        const double r = graphicsResolution;
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(item->x() - (sx / r - 60)) < 0.01 && std::abs(item->y() - (sy / r - 38)) < 0.01,
                                 ovtest::kHangMs);
        QCOMPARE(item->size(), QSizeF(120, 63));
        QVERIFY(item->isVisible());
        QCOMPARE(labelLines().value(0), QString("Bramble"));
        auto *handle = item->findChild<QQuickItem *>("moveHandle");
        auto *menuButton = item->findChild<QQuickItem *>("menuButton");
        QVERIFY(handle && menuButton);
        QVERIFY(!handle->isVisible() && !menuButton->isVisible());
        keep("mouse_bubble");

        // Scrolling the chart carries the bubble along.
        double dx = 25, dy = -10;
        view()->DoScroll(dx, dy);
        QCOMPARE(item->position(), QPointF((sx + 25) / r - 60, (sy - 10) / r - 38));

        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, (at + QPointF(-150, 120)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(!COverlayTool::the_tool, ovtest::kHangMs);
        QTRY_VERIFY_WITH_TIMEOUT(!item, ovtest::kHangMs);
    }

    // A touch selects with the bubble's buttons: the menu button opens the
    // mark's menu at the bubble, the move handle drags the mark to where gmt
    // mapproject puts the pixel under it, and a locked mark shows the lock.
    void touchBubbleMenuAndHandle()
    {
        COverlayMark *mark = addMark("Ryde Middle", m_lat, m_lon);
        paint();
        touchAt(windowPointOf(m_lat, m_lon));
        QTRY_VERIFY_WITH_TIMEOUT(markTool(), ovtest::kHangMs);
        COverlayToolItem *item = bubble();
        QVERIFY(item && item->showButtons());
        paint();
        auto *handle = item->findChild<QQuickItem *>("moveHandle");
        auto *menuButton = item->findChild<QQuickItem *>("menuButton");
        QTRY_VERIFY_WITH_TIMEOUT(handle->isVisible() && menuButton->isVisible(), ovtest::kHangMs);
        keep("touch_bubble");

        {
            rig::Capture capture;
            touchAt(menuButton->mapToScene(QPointF(16, 16)));
            QTRY_COMPARE_WITH_TIMEOUT(int(capture.menus.size()), 1, ovtest::kHangMs);
            QCOMPARE(QString::fromStdString(capture.menus.back()->title), QString("Ryde Middle"));
            QCOMPARE(capture.menuAnchors.back().data(), static_cast<QQuickItem *>(item));
        }

        // The handle, dragged by (30, 20) units in steps.
        const QPointF start = handle->mapToScene(QPointF(16, 16));
        const QPointF anchor0 = windowPointOf(mark->lat, mark->lon);
        QTest::touchEvent(m_window, m_touch.get()).press(0, start.toPoint(), m_window);
        for (int i = 1; i <= 5; ++i)
            QTest::touchEvent(m_window, m_touch.get()).move(0, (start + QPointF(6 * i, 4 * i)).toPoint(), m_window);
        QTest::touchEvent(m_window, m_touch.get()).release(0, (start + QPointF(30, 20)).toPoint(), m_window);
        QTRY_VERIFY_WITH_TIMEOUT(!item->dragging(), ovtest::kHangMs);
        QCOMPARE(COverlayTool::the_tool, static_cast<COverlayTool *>(markTool()));
        // Where the mark now lies: the pixel of the chart under the old
        // point moved by the drag.
        const QPointF dropped = screenPoint(anchor0 + QPointF(30, 20));
        double ix, iy;
        view()->viewParams().ScreenToImage(dropped.x(), dropped.y(), ix, iy);
        const std::vector<DblPoint> gmt = gmtPositions({QPointF(ix, iy)}, view()->imageWidth(), view()->imageHeight());
        QCOMPARE(int(gmt.size()), 1);
        QVERIFY2(std::abs(mark->lat - gmt[0].y) < 1e-6 && std::abs(mark->lon - gmt[0].x) < 1e-6,
                 qPrintable(QString("%1 %2, gmt %3 %4").arg(mark->lat, 0, 'f', 8).arg(mark->lon, 0, 'f', 8)
                                .arg(gmt[0].y, 0, 'f', 8).arg(gmt[0].x, 0, 'f', 8)));
        QCOMPARE(mark->modified_time > 0, true);

        // Locked: the lock instead of the handle, and it does not move.
        mark->setLocked(true);
        mark->Dispatch(COverlayObject::APPEARANCE);
        paint();
        QTRY_VERIFY_WITH_TIMEOUT(item->locked(), ovtest::kHangMs);
        QVERIFY(handle->property("source").toUrl().toString().endsWith("MarkToolLocked.svg"));
        keep("touch_bubble_locked");
        const double lat = mark->lat, lon = mark->lon;
        const QPointF from = handle->mapToScene(QPointF(16, 16));
        QTest::touchEvent(m_window, m_touch.get()).press(0, from.toPoint(), m_window);
        QTest::touchEvent(m_window, m_touch.get()).move(0, (from + QPointF(20, 0)).toPoint(), m_window);
        QTest::touchEvent(m_window, m_touch.get()).release(0, (from + QPointF(20, 0)).toPoint(), m_window);
        item->setPosition(item->position() + QPointF(10, 10));
        item->onMoved();
        QCOMPARE(mark->lat, lat);
        QCOMPARE(mark->lon, lon);
    }

    // Pressing a mark and dragging it with the mouse puts it where gmt
    // mapproject puts the pixel under the pointer; a locked mark stays.
    void mouseDragMovesTheMark_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("free") << false;
        QTest::newRow("locked") << true;
    }
    void mouseDragMovesTheMark()
    {
        QFETCH(bool, locked);
        COverlayMark *mark = addMark("Gurnard", m_lat, m_lon);
        mark->setLocked(locked);
        paint();
        const QPoint at = windowPointOf(m_lat, m_lon).toPoint();
        const QPoint to = at + QPoint(57, -33);
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(markTool());
        for (int i = 1; i <= 6; ++i)
            QTest::mouseMove(m_window, at + (to - at) * i / 6);
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, to);
        QVERIFY(markTool());
        if (locked) {
            QCOMPARE(mark->lat, m_lat);
            QCOMPARE(mark->lon, m_lon);
            return;
        }
        const QPointF screen = screenPoint(QPointF(to));
        double ix, iy;
        view()->viewParams().ScreenToImage(screen.x(), screen.y(), ix, iy);
        const std::vector<DblPoint> gmt = gmtPositions({QPointF(ix, iy)}, view()->imageWidth(), view()->imageHeight());
        QCOMPARE(int(gmt.size()), 1);
        QVERIFY2(std::abs(mark->lat - gmt[0].y) < 1e-6 && std::abs(mark->lon - gmt[0].x) < 1e-6,
                 qPrintable(QString("%1 %2, gmt %3 %4").arg(mark->lat, 0, 'f', 8).arg(mark->lon, 0, 'f', 8)
                                .arg(gmt[0].y, 0, 'f', 8).arg(gmt[0].x, 0, 'f', 8)));
    }

    // The label of a free mark before and after the first fix, and of long
    // names: distances and bearings against GeodSolve.
    void freeMarkLabel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cut"); // the name once the distance line shows
        QTest::newRow("short") << "Bramble" << "Bramble";
        QTest::newRow("30 bytes kept") << "Thirty characters of mark name" << "Thirty characters of mark name";
        QTest::newRow("31 ASCII") << "Thirty-one characters mark name"
                                  << "Thirty-one characters mark n...";
        // 31 characters, 36 bytes: the cut at 28 bytes would split "ø".
        QTest::newRow("31 multibyte") << QString::fromUtf8("Ærøskøbing havn ydre øbøje nord")
                                      << QString::fromUtf8("Ærøskøbing havn ydre øb...");
    }
    void freeMarkLabel()
    {
        QFETCH(QString, name);
        QFETCH(QString, cut);
        const double lat = m_lat + 0.012, lon = m_lon + 0.021;
        COverlayMark *mark = addMark(name.toStdString(), lat, lon);
        selectionTools().SelectMark(view(), mark, false);
        std::string position;
        CUnits::Default->position_format->format(lat, lon, position);
        // Before the first fix: the whole name and the position.
        QCOMPARE(labelLines(), QStringList({name, QString::fromStdString(position)}));

        // The first fix: the distance and bearing from the boat.
        const double boatLat = m_lat - 0.004, boatLon = m_lon - 0.011;
        publishFix(boatLat, boatLon);
        QStringList lines = labelLines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], cut);
        QVERIFY(QByteArray(lines[0].toUtf8()).size() <= 31);
        QVERIFY(lines[1].startsWith(' '));
        QCOMPARE(lines[2], QString::fromStdString(position));
        double metres, degrees;
        QVERIFY(parseLeg(lines[1], metres, degrees));
        auto [gDist, gAz] = geodesic(boatLat, boatLon, lat, lon);
        QVERIFY2(std::abs(metres - gDist) <= 0.006 * gDist, qPrintable(lines[1] + QString(" GeodSolve %1").arg(gDist)));
        QVERIFY2(std::abs(degrees - gAz) <= 1.5, qPrintable(lines[1] + QString(" GeodSolve %1").arg(gAz)));

        // The boat moves on; the grid stays at the first fix.
        publishFix(lat - 0.01, lon);
        lines = labelLines();
        QVERIFY(parseLeg(lines.value(1), metres, degrees));
        std::tie(gDist, gAz) = geodesic(lat - 0.01, lon, lat, lon);
        QVERIFY2(std::abs(metres - gDist) <= 0.006 * gDist, qPrintable(lines[1]));
        QVERIFY2(std::abs(degrees - gAz) <= 1.5 || std::abs(degrees - gAz) >= 358.5, qPrintable(lines[1]));
    }

    // Waypoints: the first shows the leg to the second, with the bearing from
    // itself to it; the others the leg from the one before and the distance
    // from the start. The banner names the route.
    void waypointLabels()
    {
        COverlayRoute *route = addRoute({{m_lat, m_lon}, {m_lat + 0.01, m_lon + 0.02}, {m_lat + 0.015, m_lon + 0.05}});
        const auto wp = route->waypoints;
        selectionTools().SelectMark(view(), wp[0], false);
        QCOMPARE(GetSelectedSyncable(), static_cast<CSyncable *>(route));
        QStringList lines = labelLines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QString("W1"));
        double metres, degrees;
        QVERIFY(parseLeg(lines[1], metres, degrees));
        auto [d01, az01] = geodesic(wp[0]->lat, wp[0]->lon, wp[1]->lat, wp[1]->lon);
        QVERIFY2(std::abs(metres - d01) <= 0.006 * d01, qPrintable(lines[1]));
        QVERIFY2(std::abs(degrees - az01) <= 1.5, qPrintable(lines[1] + QString(" GeodSolve %1").arg(az01)));

        selectionTools().SelectMark(view(), wp[2], false);
        lines = labelLines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QString("W3"));
        QVERIFY(parseLeg(lines[1], metres, degrees));
        auto [d12, az12] = geodesic(wp[1]->lat, wp[1]->lon, wp[2]->lat, wp[2]->lon);
        QVERIFY2(std::abs(metres - d12) <= 0.006 * d12, qPrintable(lines[1]));
        QVERIFY2(std::abs(degrees - az12) <= 1.5, qPrintable(lines[1]));
        QVERIFY(lines[2].startsWith("From start: "));
        double along, unused;
        QVERIFY(parseLeg(lines[2].mid(12) + " 0", along, unused));
        QVERIFY2(std::abs(along - (d01 + d12)) <= 0.006 * (d01 + d12), qPrintable(lines[2]));
    }

    // A tapped track shows the point nearest the tap with its label; a
    // drag slides along the track, and the release puts the bubble on the
    // point.
    void trackPoint()
    {
        auto *track = new COverlayTrack;
        track->name = "Sail";
        for (int i = 0; i < 40; ++i) {
            CTrackPoint p;
            p.lat = m_lat + 0.002 * i;
            p.lon = m_lon + 0.004 * i;
            p.time = m_now - 4000 + 10 * i;
            p.altitude = CTrackPoint::kNoAltitude;
            track->addPoint(p, false);
        }
        g_track_manager.push_back(track);
        track->Dispatch(COverlayObject::ADDED_OR_MOVED);
        paint();
        const QPointF at = windowPointOf(m_lat + 0.002 * 10, m_lon + 0.004 * 10);
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(dynamic_cast<CTrackTool *>(COverlayTool::the_tool), ovtest::kHangMs);
        auto *tool = dynamic_cast<CTrackTool *>(COverlayTool::the_tool);
        QCOMPARE(tool->index(), 10);
        QVERIFY(isSelected(track));
        QCOMPARE(GetSelectedSyncable(), static_cast<CSyncable *>(track));
        double along = 0;
        QCOMPARE(bubble()->label(), QString::fromStdString(track->getPopupLabel(tool->section(), 10, along)));
        paint();
        keep("track_point");

        // Dragged along to point 20 and released: the bubble sits on it.
        const QPoint to = windowPointOf(m_lat + 0.002 * 20, m_lon + 0.004 * 20).toPoint();
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
        for (int i = 1; i <= 5; ++i)
            QTest::mouseMove(m_window, at.toPoint() + (to - at.toPoint()) * i / 5);
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, to);
        tool = dynamic_cast<CTrackTool *>(COverlayTool::the_tool);
        QVERIFY(tool);
        QCOMPARE(tool->index(), 20);
        paint();
        double sx, sy;
        view()->LatLongToScreen(m_lat + 0.002 * 20, m_lon + 0.004 * 20, sx, sy);
        const double r = graphicsResolution;
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(bubble()->x() - (sx / r - 60)) < 0.01, ovtest::kHangMs);

        // Delete leaves a selected track alone.
        chartWindow()->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_Delete);
        QVERIFY(!track->isDeleted());
        COverlayTool::Deselect();
        g_track_manager.DeleteTrack(track);
    }

    // The Delete key: an unlocked mark made less than a minute ago goes at
    // once; an older or a locked one asks first (" (locked)" only for the
    // mark's own lock), and goes only on Yes.
    void deleteKey_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<bool>("markLocked");
        QTest::addColumn<bool>("routeLocked"); // the mark is a waypoint of a locked route
        QTest::addColumn<QString>("question"); // empty: deleted without one
        QTest::newRow("59 s") << 59.0 << false << false << QString();
        QTest::newRow("61 s") << 61.0 << false << false << QString("Delete \"M\".\nAre you sure?");
        QTest::newRow("locked, 10 s") << 10.0 << true << false << QString("Delete \"M\" (locked).\nAre you sure?");
        QTest::newRow("waypoint of a locked route") << 10.0 << false << true << QString("Delete \"M\".\nAre you sure?");
    }
    void deleteKey()
    {
        QFETCH(double, age);
        QFETCH(bool, markLocked);
        QFETCH(bool, routeLocked);
        QFETCH(QString, question);
        COverlayMark *mark = nullptr;
        COverlayRoute *route = nullptr;
        if (routeLocked) {
            route = addRoute({{m_lat, m_lon}, {m_lat + 0.01, m_lon}, {m_lat + 0.02, m_lon}});
            mark = route->waypoints[1];
            mark->name = "M";
            mark->created_time = m_now - age;
            route->setLocked(true);
        } else {
            mark = addMark("M", m_lat, m_lon, age);
            mark->setLocked(markLocked);
        }
        selectionTools().SelectMark(view(), mark, false);
        const auto gone = [&] { return routeLocked ? route->waypoints.size() == 2 : mark->isDeleted(); };
        rig::Capture capture;
        chartWindow()->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_Delete);
        if (question.isEmpty()) {
            QVERIFY(capture.boxes.empty());
            QVERIFY(gone());
            QVERIFY(!COverlayTool::the_tool);
            return;
        }
        QCOMPARE(int(capture.boxes.size()), 1);
        QCOMPARE(QString::fromStdString(capture.boxes.back().title), QString("Delete Mark"));
        QCOMPARE(QString::fromStdString(capture.boxes.back().text), question);
        QCOMPARE(capture.boxes.back().anchor.data(), static_cast<QQuickItem *>(bubble()));
        QVERIFY(!gone());
        // No: kept. Yes: gone.
        capture.answer(1);
        QVERIFY(!gone());
        QTest::keyClick(m_window, Qt::Key_Backspace);
        QCOMPARE(int(capture.boxes.size()), 1);
        capture.answer(0);
        QVERIFY(gone());
    }

    // Dragging with the route drawing tool adds a shaping point for each step
    // longer than the click precision, none for a shorter one; Delete takes
    // the last one back.
    void routeDrawingDrag()
    {
        COverlayRoute *route = addRoute({{m_lat, m_lon}, {m_lat + 0.01, m_lon}});
        g_mark_manager.drawing_route = route;
        g_mark_manager.insert_position = 2;
        double sx, sy;
        view()->LatLongToScreen(m_lat + 0.01, m_lon, sx, sy);
        selectionTools().StartRouteDrawing(view(), route, FPoint(sx, sy));
        COverlayTool *tool = COverlayTool::the_tool;
        QVERIFY(tool && tool->by_press);
        QVERIFY(isSelected(route));
        const double step = std::sqrt(graphicsClickPrecisionSq);
        tool->Move(step * 0.9, 0);
        QCOMPARE(int(route->waypoints.size()), 2);
        tool->Move(step * 4, 0);
        QCOMPARE(int(route->waypoints.size()), 3);
        QCOMPARE(route->waypoints[2]->name, std::string());
        QCOMPARE(route->waypoints[2]->icon, std::string("None"));
        double lat, lon;
        view()->ScreenTolatlong(sx + step * 4, sy, lat, lon);
        QCOMPARE(route->waypoints[2]->lat, lat);
        QCOMPARE(route->waypoints[2]->lon, lon);
        QVERIFY(selectionTools().OnDeleteKeyPressed());
        QCOMPARE(int(route->waypoints.size()), 2);
        COverlayTool::Deselect();
        g_mark_manager.drawing_route = nullptr;
    }

    // The highlighted position carries its owner; clearing publishes each
    // time, also when it was clear already.
    void highlightWithOwner()
    {
        struct Heard : Listener<CGlobalLatLongHighlight>
        {
            void OnUpdate(CGlobalLatLongHighlight &h) override { seen.push_back(h); }
            std::vector<CGlobalLatLongHighlight> seen;
        } heard;
        int owner = 0;
        CGlobalLatLongHighlight::setGlobalHighlight(m_lat, m_lon, &owner);
        QCOMPARE(int(heard.seen.size()), 1);
        QCOMPARE(heard.seen[0].latitude, m_lat);
        QCOMPARE(heard.seen[0].longitude, m_lon);
        QCOMPARE(heard.seen[0].owner, static_cast<const void *>(&owner));
        QVERIFY(chartWindow()->highlightLoaded());
        CGlobalLatLongHighlight::clearGlobalHighlight();
        CGlobalLatLongHighlight::clearGlobalHighlight();
        QCOMPARE(int(heard.seen.size()), 3);
        for (int i = 1; i < 3; ++i) {
            QCOMPARE(heard.seen[size_t(i)].latitude, -99.0);
            QCOMPARE(heard.seen[size_t(i)].longitude, 0.0);
            QCOMPARE(heard.seen[size_t(i)].owner, static_cast<const void *>(nullptr));
        }
        QVERIFY(!chartWindow()->highlightLoaded());
    }

    // Announcing by kind: a mark, a route and a track each reach the views;
    // anything else is left alone.
    void dispatchSyncable()
    {
        COverlayMark *mark = addMark("Kind", m_lat, m_lon);
        COverlayRoute *route = addRoute({{m_lat, m_lon}, {m_lat + 0.01, m_lon}});
        struct Heard : Listener<COverlayObject>
        {
            void OnUpdate(COverlayObject &o) override { seen.push_back({&o, o.lastAction()}); }
            std::vector<std::pair<COverlayObject *, int>> seen;
        } heard;
        DispatchSyncable(mark, COverlayObject::APPEARANCE);
        QCOMPARE(int(heard.seen.size()), 1);
        QCOMPARE(heard.seen[0].first, static_cast<COverlayObject *>(mark));
        heard.seen.clear();
        DispatchSyncable(route, COverlayObject::APPEARANCE);
        QCOMPARE(int(heard.seen.size()), 3); // the route and its two waypoints
        heard.seen.clear();
        DispatchSyncable(nullptr, COverlayObject::APPEARANCE);
        QCOMPARE(int(heard.seen.size()), 0);
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    // Touch moves reach the items as they come, not at the next frame.
    qputenv("QML_NO_TOUCH_COMPRESSION", "1");
    QApplication app(argc, argv);
    // Touch, pen or mouse, as the program tells them apart.
    PointerDeviceTypeDetection pointers;
    app.installEventFilter(&pointers);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_SelectionTools test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_SelectionTools.moc"
