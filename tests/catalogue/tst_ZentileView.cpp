// The 2D map view: frames of the test charts through the view transform,
// the mapping cache on the overlay data bus, drawing of map objects and the
// selection tool, and injected pointer sequences (drag, fling, wheel, pinch,
// taps) against an injected clock, with chart stepping through the catalogue.
#include "charts/ZentileView.h"

#include "charts/MapViewFixtures.h"
#include "core/MessageBox.h"
#include "ui/Dialog.h"
#include "support/QmlWarnings.h"
#include "support/TestShell.h"
#include "charts/OverlayTool.h"
#include "core/DataRecords.h"
#include "catalogue/ChartList.h"
#include "catalogue/SelectMapTypes.h"
#include "core/GraphicsResolution.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <cmath>
#include <memory>

using namespace mvtest;

namespace {

// A mark-like object at one position: a 7 x 7 red square, hit within the
// tolerance of its point.
class Spot : public COverlayObject
{
public:
    Spot(double lat, double lon, unsigned prefix = MARK_PREFIX) : COverlayObject(prefix, MARK), lat(lat), lon(lon) {}
    void Map(CMapping &m, const CPolynomialProjection &proj) const override
    {
        double x, y;
        proj.latlong_to_xy(lat, lon, x, y);
        m.image = {FPoint(x, y)};
        m.kind = CMapping::HIT_POINTS;
        m.count = 1;
        m.set_bounds();
    }
    void Draw(QPainter *p, CMapping &m) const override
    {
        p->fillRect(QRectF(m.screen[0].x - 3, m.screen[0].y - 3, 7, 7), colour);
        ++draws;
    }
    bool isVisible() const override { return visible; }
    bool onTap(CZentileView *, const FPoint &, const DblPoint &) override
    {
        ++taps;
        return takesTaps;
    }
    bool onMouseDown(CZentileView *, const FPoint &, const DblPoint &) override { return takesPress; }
    void onMouseUp(CZentileView *) override { ++mouseUps; }

    double lat, lon;
    QColor colour = Qt::red;
    bool visible = true;
    bool takesTaps = true;
    bool takesPress = false;
    int taps = 0;
    int mouseUps = 0;
    mutable int draws = 0;
};

class Spots : public COverlayManager
{
public:
    std::vector<Spot *> spots;
    void forEachVisibleOverlay(const std::function<void(COverlayObject &)> &fn) override
    {
        for (Spot *s : spots)
            if (s->isVisible())
                fn(*s);
    }
};

struct Clock
{
    double t = 1000;
    double operator()() const { return t; }
};

std::unique_ptr<CZentileView> openView(const char *chart, int w = 800, int h = 600)
{
    auto v = std::make_unique<CZentileView>(OV_HWND());
    v->setScreenRect(0, 0, w, h);
    bool done = false, ok = false;
    v->onOpen(OV_HWND(), chartPath(chart).c_str(), false, [&](bool r) {
        done = true;
        ok = r;
    });
    if (!QTest::qWaitFor([&] { return done; }, ovtest::kHangMs) || !ok)
        return nullptr;
    return v;
}

QImage frameOf(CZentileView &v, int w = 800, int h = 600)
{
    return drawSettled(v, w, h, [&](QPainter &p) { v.onDraw(&p, 0, 0, w, h); });
}

// A catalogue holding only the given test charts, their map types shown.
void catalogueOf(std::initializer_list<const char *> charts)
{
    p_chart_list = new CChartList;
    setChartChooser(p_chart_list);
    for (const char *chart : charts) {
        const CChartOutline *o = p_chart_list->FindFile(chartPath(chart));
        QVERIFY(o);
        CSelectMapTypes::map_types_selected.insert(o->map_type);
    }
}

} // namespace

class tst_ZentileView : public QObject
{
    Q_OBJECT
    mvtest::RecordedOverlayCommands overlayCommands;
private Q_SLOTS:
    void initTestCase()
    {
        ovtest::trapQmlWarnings();
        ovtest::isolateUserFolders();
        installDialogPresenters();
        graphicsClickPrecisionSq = 81;
        graphicsTouchPrecisionSq = 225;
    }
    void init()
    {
        CZentileView::change_scale_by_zooming = true;
        setChartChooser(nullptr);
        delete p_chart_list;
        p_chart_list = nullptr;
    }

    // ---- Frames -------------------------------------------------------------------

    void framesThroughTheView_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("ox");
        QTest::addColumn<int>("oy");
        QTest::newRow("level 0") << 0 << 40 << 30;
        QTest::newRow("level -2") << -2 << 200 << 150;
    }
    void framesThroughTheView()
    {
        QFETCH(int, level);
        QFETCH(int, ox);
        QFETCH(int, oy);
        auto v = openView("solent_coastal");
        QVERIFY(v);
        v->setView(level, ox, oy);
        const QImage frame = frameOf(*v);
        keepArtifact(frame, QString("view_level%1").arg(level));
        const int f = 1 << -level;
        const QImage src = sourceImage("solent_coastal");
        const QImage expected = src.scaled(src.width() * f, src.height() * f, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        const QRect area = QRect(0, 0, 800, 600) & QRect(0, 0, expected.width() - ox * f, expected.height() - oy * f);
        QCOMPARE(differing(frame, area, expected, ox * f, oy * f), 0);
    }

    // A position converts to the screen and back through the chart's own
    // georeference, and the object drawn there lands on that pixel.
    void objectsDrawnAtTheirPositions()
    {
        auto v = openView("solent_harbour");
        QVERIFY(v);
        v->setView(0, 0, 0);
        double lat, lon;
        QVERIFY(v->ScreenTolatlong(150, 120, lat, lon));
        double sx, sy;
        QVERIFY(v->LatLongToScreen(lat, lon, sx, sy));
        QVERIFY(std::fabs(sx - 150) < 0.05 && std::fabs(sy - 120) < 0.05);

        Spots manager;
        Spot a(lat, lon);
        manager.spots = {&a};
        CZentileView view2{OV_HWND()}; // a new view picks up existing objects
        QCOMPARE(int(view2.mappings().size()), 1);
        a.Dispatch(COverlayObject::ADDED_OR_MOVED);
        QCOMPARE(int(v->mappings().size()), 1);
        const QImage frame = frameOf(*v, 400, 300);
        keepArtifact(frame, "view_with_object");
        QCOMPARE(frame.pixel(150, 120), qRgb(255, 0, 0));
        QCOMPARE(frame.pixel(150, 125) == qRgb(255, 0, 0), false);
    }

    // Dark theme with inverted map colours: the palette is adjusted when the
    // chart opens, and the frame shows the adjusted colours.
    void darkThemeFrame()
    {
        ovtest::TestShell app;
        app.setDarkTheme(true);
        CZentileView::invertMapColors = true;
        auto v = openView("solent_harbour");
        QVERIFY(v);
        v->setView(0, 0, 0);
        const QImage frame = frameOf(*v, 384, 320);
        const QImage expected = sourceImage("solent_harbour");
        CZentileView::invertMapColors = false;
        app.setDarkTheme(false);
        keepArtifact(frame, "view_dark_inverted");
        QCOMPARE(differing(frame, frame.rect(), expected, 0, 0), 0);
        // Light land turns dark.
        const QImage light = sourceImage("solent_harbour");
        QVERIFY(qGray(frame.pixel(5, 5)) < 128 && qGray(light.pixel(5, 5)) > 128);
    }

    // At most 20,000 objects are drawn in one frame.
    void objectCapPerFrame()
    {
        auto v = openView("solent_harbour");
        QVERIFY(v);
        v->setView(0, 0, 0);
        double lat, lon;
        v->ScreenTolatlong(50, 50, lat, lon);
        Spots manager;
        std::vector<std::unique_ptr<Spot>> spots;
        for (int i = 0; i < 20005; ++i) {
            spots.push_back(std::make_unique<Spot>(lat, lon));
            spots.back()->Dispatch(COverlayObject::ADDED_OR_MOVED);
        }
        QImage frame(100, 100, QImage::Format_RGB32);
        QPainter p(&frame);
        v->onDraw(&p, 0, 0, 100, 100);
        int draws = 0;
        for (auto &s : spots)
            draws += s->draws;
        QCOMPARE(draws, 20000);
    }

    void centreAndArea()
    {
        auto v = openView("solent_coastal");
        QVERIFY(v);
        v->setView(0, 0, 0);
        double lat, lon, clat, clon;
        QVERIFY(v->GetCenterLatLon(lat, lon));
        v->ScreenTolatlong(400, 300, clat, clon);
        QCOMPARE(lat, clat);
        QCOMPARE(lon, clon);
        // The inner half of the screen: corners at a quarter from each side.
        CBounds area;
        QVERIFY(v->GetCenterAreaOfView(area));
        double nlat, wlon, slat, elon;
        v->ScreenTolatlong(200, 150, nlat, wlon);
        v->ScreenTolatlong(600, 450, slat, elon);
        QVERIFY(std::fabs(area.max_y - nlat) < 1e-9 && std::fabs(area.min_y - slat) < 1e-9);
        QVERIFY(std::fabs(area.min_x - wlon) < 1e-9 && std::fabs(area.max_x - elon) < 1e-9);
    }

    void noFrameWithoutChart()
    {
        CZentileView v{OV_HWND()};
        QImage frame(50, 50, QImage::Format_RGB32);
        frame.fill(kBlank);
        QPainter p(&frame);
        v.onDraw(&p, 0, 0, 50, 50);
        p.end();
        QCOMPARE(frame.pixel(10, 10), kBlank);
        QCOMPARE(v.getDisplayedScale(), 0.0);
        double lat, lon;
        QVERIFY(!v.GetCenterLatLon(lat, lon));
        QVERIFY(!v.onTap(10, 10, 100));
    }

    // ---- Mapping cache on the data bus -------------------------------------------

    void mappingCache()
    {
        auto v = openView("solent_harbour");
        QVERIFY(v);
        double lat, lon;
        v->ScreenTolatlong(100, 100, lat, lon);
        auto s = std::make_unique<Spot>(lat, lon);
        const uint32_t key = s->GetKey();
        s->Dispatch(COverlayObject::APPEARANCE); // no mapping yet: stays without one
        QCOMPARE(int(v->mappings().count(key)), 0);
        s->Dispatch(COverlayObject::ADDED_OR_MOVED);
        QCOMPARE(int(v->mappings().count(key)), 1);
        QVERIFY(!v->mappings().at(key).image.empty());
        s->visible = false;
        s->Dispatch(COverlayObject::APPEARANCE);
        QCOMPARE(int(v->mappings().count(key)), 0);
        s->visible = true;
        s->Dispatch(COverlayObject::ADDED_OR_MOVED);
        const int before = v->repaintRequests();
        s.reset(); // the destructor publishes "deleted"
        QCOMPARE(int(v->mappings().count(key)), 0);
        QVERIFY(v->repaintRequests() > before);

        Spot a(lat, lon), b(lat, lon);
        a.Dispatch(COverlayObject::ADDED_OR_MOVED);
        b.Dispatch(COverlayObject::ADDED_OR_MOVED);
        QCOMPARE(int(v->mappings().size()), 2);
        Spot any(0, 0);
        any.Dispatch(COverlayObject::ALL_CLEARED);
        QCOMPARE(int(v->mappings().size()), 0);
    }

    void selectedObjectWithoutMappingDeselects()
    {
        auto v = openView("solent_harbour");
        QVERIFY(v);
        double lat, lon;
        v->ScreenTolatlong(100, 100, lat, lon);
        Spot a(lat, lon);
        a.Dispatch(COverlayObject::ADDED_OR_MOVED);
        new COverlayTool(v.get(), &a, nullptr);
        frameOf(*v, 200, 200);
        QVERIFY(COverlayTool::the_tool); // still shown: stays selected
        a.visible = false;
        a.Dispatch(COverlayObject::APPEARANCE);
        QImage frame(10, 10, QImage::Format_RGB32);
        QPainter p(&frame);
        v->onDraw(&p, 0, 0, 10, 10);
        QVERIFY(!COverlayTool::the_tool);
    }

    // ---- Screen rectangle, scale -------------------------------------------------

    void screenRect()
    {
        auto v = openView("solent_coastal");
        QVERIFY(v);
        v->setView(0, 100, 100);
        const int repaints = v->repaintRequests();
        v->setScreenRect(0, 0, 800, 600); // unchanged
        QCOMPARE(v->repaintRequests(), repaints);

        // The image point under the old centre goes under the new one.
        double x0, y0;
        v->viewParams().ScreenToImage(400, 300, x0, y0);
        v->setScreenRect(0, 0, 600, 400);
        double x1, y1;
        v->viewParams().ScreenToImage(300, 200, x1, y1);
        QCOMPARE(x1, x0);
        QCOMPARE(y1, y0);

        // Locked on the GPS with the lock point outside the old rectangle:
        // it goes to the middle of the new one, with the own ship under it.
        double lat, lon;
        v->ScreenTolatlong(300, 200, lat, lon);
        v->setLatestGPS(lat, lon);
        v->setGpsLock(true, 900, 900);
        v->setScreenRect(0, 0, 500, 300);
        QCOMPARE(v->lockPoint().x, 250.0);
        QCOMPARE(v->lockPoint().y, 150.0);
        double sx, sy;
        v->LatLongToScreen(lat, lon, sx, sy);
        QVERIFY(std::fabs(sx - 250) <= 1 && std::fabs(sy - 150) <= 1);
    }

    void displayedScale()
    {
        auto v = openView("solent_coastal");
        QVERIFY(v);
        v->setView(2, 0, 0);
        double ix, iy;
        v->viewParams().ScreenToImage(400, 300, ix, iy);
        const double chartScale = v->getScaleAt(ix, iy);
        QVERIFY(chartScale > 0);
        QCOMPARE(v->getDisplayedScale(), 4 * chartScale);
        // A pinch to 1.5 times: the displayed scale shrinks with it.
        Clock clock;
        v->now = clock;
        v->onPinchBegin(400, 300, 10000);
        v->onPinchMove(400, 300, 22500);
        QCOMPARE(v->displayFactor(), 1.5);
        v->viewParams().ScreenToImage(400, 300, ix, iy);
        QCOMPARE(v->getDisplayedScale(), 4 * v->getScaleAt(ix, iy) / 1.5);
    }

    // ---- Pointer sequences --------------------------------------------------------

    void dragAndFling_data()
    {
        QTest::addColumn<double>("dir");
        QTest::newRow("right and down") << 1.0;
        QTest::newRow("left and up") << -1.0;
    }
    void dragAndFling()
    {
        QFETCH(double, dir);
        auto v = openView("solent_coastal");
        QVERIFY(v);
        v->setView(0, 200, 100);
        Clock clock;
        v->now = std::ref(clock);
        v->onSingleTouchDown(400, 300);
        clock.t += 0.05;
        v->onSingleTouchMove(400 + dir * 10, 300 + dir * 5); // before 0.1 s: no velocity
        QCOMPARE(v->velocity().x, 0.0);
        QVERIFY(!v->isDragging());
        clock.t += 0.15;
        v->onSingleTouchMove(400 + dir * 50, 300 + dir * 25);
        QVERIFY(v->isDragging());
        QCOMPARE(v->viewParams().offset_x, 200 - dir * 50);
        QCOMPARE(v->viewParams().offset_y, 100 - dir * 25);
        // Velocity: this move's delta times 0.1 s over the time since the press.
        QCOMPARE(v->velocity().x, dir * 40 * 0.1 / 0.2);
        QCOMPARE(v->velocity().y, dir * 20 * 0.1 / 0.2);
        v->onSingleTouchUp();
        QVERIFY(!v->isPressed());

        // Coasting: velocity × 0.9 per tick until both components are below 1.
        double vx = dir * 20, vy = dir * 10, ox = v->viewParams().offset_x;
        int ticks = 0;
        while (v->isEasing() && ticks < 100) {
            v->onTimer();
            vx *= 0.9;
            vy *= 0.9;
            ox -= std::round(vx); // level 0: whole image pixels
            ++ticks;
            // Once at rest nothing of the speed is left.
            QVERIFY(std::fabs(v->velocity().x - (v->isEasing() ? vx : 0)) < 1e-9);
        }
        QCOMPARE(ticks, 29); // 20 × 0.9^29 < 1 <= 20 × 0.9^28
        QVERIFY(std::fabs(v->viewParams().offset_x - ox) <= ticks); // rounding carried per tick
        const double stopped = v->viewParams().offset_x;
        v->onTimer();
        QCOMPARE(v->viewParams().offset_x, stopped);
    }

    // Sub-pixel moves at a reduced level are carried into the next move.
    void dragCarriesTheUnappliedRest()
    {
        auto v = openView("solent_coastal");
        QVERIFY(v);
        v->setView(1, 0, 0);
        Clock clock;
        v->now = std::ref(clock);
        v->onSingleTouchDown(100, 100);
        v->onSingleTouchMove(100.6, 100);
        QCOMPARE(v->viewParams().offset_x, -2.0); // round(0.6) = 1 screen pixel = 2 image pixels
        QCOMPARE(v->lastPoint().x, 101.0);
        v->onSingleTouchMove(101.4, 100);
        QCOMPARE(v->viewParams().offset_x, -2.0);
        QCOMPARE(v->lastPoint().x, 101.0);
    }

    void wheelZoomEasing_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("level");
        QTest::addColumn<QList<double>>("factors");
        QTest::addColumn<bool>("afterFling");
        QTest::newRow("in") << -1 << -1 << QList<double>{0.75, 1.0} << false;
        QTest::newRow("out") << 1 << 1 << QList<double>{1.5, 1.25, 1.0} << false;
        QTest::newRow("in after a fling") << -1 << -1 << QList<double>{0.75, 1.0} << true;
        QTest::newRow("out after a fling") << 1 << 1 << QList<double>{1.5, 1.25, 1.0} << true;
    }
    void wheelZoomEasing()
    {
        QFETCH(int, n);
        QFETCH(int, level);
        QFETCH(QList<double>, factors);
        QFETCH(bool, afterFling);
        auto v = openView("solent_coastal");
        QVERIFY(v);
        v->setView(0, 100, 100);
        if (afterFling) {
            // A fling that stops with 20 x 0.9^29 = 0.94 pixels a tick left.
            Clock clock;
            v->now = std::ref(clock);
            v->onSingleTouchDown(400, 300);
            clock.t += 0.2;
            v->onSingleTouchMove(440, 320);
            v->onSingleTouchUp();
            while (v->isEasing())
                v->onTimer();
        }
        double ix, iy;
        v->viewParams().ScreenToImage(300, 200, ix, iy);
        v->SmoothZoomAtPoint(n, 300, 200);
        QCOMPARE(v->level(), level);
        // The image point under the wheel stays there.
        double sx, sy;
        v->viewParams().ImageToScreen(ix, iy, sx, sy);
        QVERIFY(std::fabs(sx - 300) <= 1 && std::fabs(sy - 200) <= 1);
        QList<double> seen{v->displayFactor()};
        while (v->isEasing())
            v->onTimer(), seen.append(v->displayFactor());
        QCOMPARE(seen, factors);
        // ...and is still there once the zoom has eased out.
        v->viewParams().ImageToScreen(ix, iy, sx, sy);
        QVERIFY2(std::fabs(sx - 300) <= 1 && std::fabs(sy - 200) <= 1, qPrintable(QString("%1,%2").arg(sx).arg(sy)));
    }

    void zoomLimits()
    {
        auto v = openView("solent_coastal");
        QVERIFY(v);
        QCOMPARE(v->maximumLevel(), 3);
        v->setView(3, 0, 0);
        v->DoZoom(1);
        QCOMPARE(v->level(), 3);
        v->setView(-2, 0, 0);
        v->DoZoom(-1);
        QCOMPARE(v->level(), -2);
        CZentileView::change_scale_by_zooming = false;
        v->SmoothZoomAtPoint(-1, 10, 10);
        QCOMPARE(v->level(), -2);
        QCOMPARE(v->displayFactor(), 1.0);
    }

    // The pinch settles to whole levels by its rule: a factor of 3 is halved
    // while above 1.01 and levels remain, so it ends two levels in at 0.75
    // and eases back to 1.
    void pinchSettlesByTheRule()
    {
        auto v = openView("solent_coastal");
        QVERIFY(v);
        CZentileView::change_scale_by_zooming = false;
        v->setView(1, 0, 0);
        Clock clock;
        v->now = std::ref(clock);
        v->onPinchBegin(400, 300, 10000);
        v->onPinchMove(400, 300, 90000); // factor 3: halved once while moving
        QCOMPARE(v->level(), 0);
        QCOMPARE(v->displayFactor(), 1.5);
        v->onPinchEnd();
        QCOMPARE(v->level(), -1);
        QCOMPARE(v->displayFactor(), 0.75);
        v->onTimer();
        QCOMPARE(v->displayFactor(), 1.0);

        // Pinching out to a third: doubled twice at the end, two levels out,
        // leaving 4/3 to ease back to 1.
        v->setView(0, 0, 0);
        v->onPinchBegin(400, 300, 90000);
        v->onPinchMove(400, 300, 10000);
        QCOMPARE(v->level(), 0);
        v->onPinchEnd();
        QCOMPARE(v->level(), 2);
        QVERIFY(std::fabs(v->displayFactor() - 4.0 / 3) < 1e-12);
    }

    void taps()
    {
        auto v = openView("solent_harbour");
        QVERIFY(v);
        v->setView(0, 0, 0);
        double lat, lon;
        v->ScreenTolatlong(200, 150, lat, lon);
        Spot below(lat, lon, COverlayObject::ROUTE_PREFIX), above(lat, lon, COverlayObject::MARK_PREFIX);
        below.Dispatch(COverlayObject::ADDED_OR_MOVED);
        above.Dispatch(COverlayObject::ADDED_OR_MOVED);
        Clock clock;
        v->now = std::ref(clock);

        // A touch that does not move is a tap: the top object takes it.
        v->onSingleTouchDown(202, 151);
        v->onSingleTouchUp();
        QCOMPARE(above.taps, 1);
        QCOMPARE(below.taps, 0);

        // A mouse press that moves less than the click distance is a tap.
        v->onMouseDown(199, 150);
        v->onMouseDragged(201, 151);
        v->onMouseUp();
        QCOMPARE(above.taps, 2);

        // A tap on the selected object goes to the one beneath it.
        new COverlayTool(v.get(), &above, nullptr);
        QVERIFY(v->onTap(200, 150, 81));
        QCOMPARE(above.taps, 2);
        QCOMPARE(below.taps, 1);
        // ...but not with a tool made by a press (route drawing).
        (new COverlayTool(v.get(), &above, nullptr))->by_press = true;
        QVERIFY(v->onTap(200, 150, 81));
        QCOMPARE(above.taps, 3);

        // Nobody takes it: the selection ends.
        above.takesTaps = below.takesTaps = false;
        QVERIFY(!v->onTap(200, 150, 81));
        QVERIFY(!COverlayTool::the_tool);

        // A press taken by an object grabs it until the release; dragging it
        // moves the selection tool by the pointer's distance from the tool's
        // point, and the chart stays put.
        struct DragTool : COverlayTool
        {
            using COverlayTool::COverlayTool;
            void Move(double dx, double dy) override
            {
                x += dx;
                y += dy;
            }
            void onRelease() override { ++releases; }
            int releases = 0;
        };
        auto *tool = new DragTool(v.get(), &above, nullptr);
        tool->x = 200;
        tool->y = 150;
        above.takesPress = true;
        const double ox = v->viewParams().offset_x;
        v->onMouseDown(200, 150);
        QCOMPARE(v->grabbedObject(), &above);
        v->onMouseDragged(230, 170);
        QCOMPARE(tool->x, 230.0);
        QCOMPARE(tool->y, 170.0);
        QCOMPARE(v->viewParams().offset_x, ox);
        v->onMouseUp();
        QCOMPARE(above.mouseUps, 1);
        QCOMPARE(tool->releases, 1); // the drag's end
        QVERIFY(!v->grabbedObject());
        COverlayTool::Deselect();
    }

    void gpsLockEndsOffScreen()
    {
        auto v = openView("solent_coastal");
        QVERIFY(v);
        v->setView(0, 0, 0);
        v->setGpsLock(true, 700, 300);
        double dx = 50, dy = 0;
        v->DoScroll(dx, dy);
        QVERIFY(v->gpsLock());
        QCOMPARE(v->lockPoint().x, 750.0);
        dx = 60;
        v->DoScroll(dx, dy);
        QVERIFY(!v->gpsLock());

        // Zooming out about a far point pushes the lock point off the screen.
        v->setGpsLock(true, 790, 300);
        v->SmoothZoomAtPoint(-1, 10, 300);
        QVERIFY(!v->gpsLock());
    }

    // ---- Charts in and out ----------------------------------------------------------

    void zoomPastTheLevelsStepsCharts()
    {
        catalogueOf({"solent_harbour", "solent_coastal"});
        const CChartOutline harbour = *p_chart_list->FindFile(chartPath("solent_harbour"));
        const CChartOutline coastal = *p_chart_list->FindFile(chartPath("solent_coastal"));
        QVERIFY(harbour.scale > 0 && coastal.scale > harbour.scale);

        auto v = openView("solent_harbour");
        QVERIFY(v);
        v->setView(2, 0, 0); // at the maximum level - 1
        double lat, lon;
        v->ScreenTolatlong(40, 30, lat, lon); // image (160, 120) of the harbour chart
        v->SmoothZoomAtPoint(1, 40, 30);
        QTRY_VERIFY_WITH_TIMEOUT(!v->isOpening(), ovtest::kHangMs);
        QCOMPARE(v->chart()->path(), coastal.path);
        // The same place stays under the point.
        double sx, sy;
        v->LatLongToScreen(lat, lon, sx, sy);
        QVERIFY(std::fabs(sx - 40) < 2 && std::fabs(sy - 30) < 2);
        keepArtifact(frameOf(*v), "view_after_scale_out");

        // Zooming in below level 0 goes back to the harbour chart.
        v->setView(-1, v->viewParams().offset_x, v->viewParams().offset_y);
        v->LatLongToScreen(lat, lon, sx, sy);
        v->SmoothZoomAtPoint(-1, sx, sy);
        QTRY_VERIFY_WITH_TIMEOUT(!v->isOpening(), ovtest::kHangMs);
        QCOMPARE(v->chart()->path(), harbour.path);

        // A tap off the open chart opens the best chart there.
        v->setView(0, -1000, 0);
        QVERIFY(v->onTap(100, 100, 81));
        QTRY_VERIFY_WITH_TIMEOUT(!v->isOpening(), ovtest::kHangMs);
        QCOMPARE(v->chart()->path(), coastal.path);
    }

    void zoomHintWithOneChart()
    {
        catalogueOf({"solent_coastal"});
        QCOMPARE(int(p_chart_list->charts().size()), 1);
        int boxes = 0;
        std::string text;
        auto old = setMessageBoxPresenter([&](CMessageBoxRequest &r) {
            ++boxes;
            text = r.text;
        });
        auto v = openView("solent_coastal");
        QVERIFY(v);
        Clock clock;
        clock.t = 1e9;
        v->now = std::ref(clock);
        CZentileView::timeOfLastZoomHint = 0;
        v->setView(-2, 0, 0);
        v->SmoothZoomAtPoint(-1, 100, 100);
        QCOMPARE(boxes, 1);
        QVERIFY(text.find("To view additional maps") == 0);
        QCOMPARE(CZentileView::timeOfLastZoomHint, 1e9);
        QCOMPARE(v->level(), -2);
        clock.t += 3600;
        v->SmoothZoomAtPoint(-1, 100, 100);
        QCOMPARE(boxes, 1); // at most once in 48 hours
        setMessageBoxPresenter(old);
    }
};

QTEST_MAIN(tst_ZentileView)
#include "tst_ZentileView.moc"
