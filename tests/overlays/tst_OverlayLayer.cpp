// The chart view's overlay layer: frames drawn while the view pans, reusing
// the layer, against the same frames drawn afresh, pixel for pixel. Pans by
// whole pixels reuse the layer and draw only the uncovered strips; pans by
// fractions of a pixel, zooms, a changed transform and other changes to
// objects draw it whole; a mark on its own that moves, comes or goes draws
// only its old and new places. The same at a pixel ratio of 2 as the chart
// window paints (its units device pixels); a pinch and the zoom easing after
// it show the kept layer scaled and draw it again once at rest; a label box
// wider than the usual reach of drawing is drawn whole.
#include "charts/Graphics_Draw.h"
#include "charts/OverlayTool.h"
#include "charts/ZentileView.h"
#include "core/GraphicsResolution.h"
#include "core/PersistantData.h"
#include "overlays/MarkManager.h"
#include "overlays/TrackManager.h"

#include "charts/MapViewFixtures.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

constexpr int kW = 400, kH = 300;

// A view of kW x kH screen pixels, or of device pixels at `ratio` as the
// chart window sets its view up.
std::unique_ptr<CZentileView> openView(double ratio = 1)
{
    auto v = std::make_unique<CZentileView>(OV_HWND());
    v->setScreenRect(0, 0, kW * ratio, kH * ratio);
    bool done = false, ok = false;
    v->onOpen(OV_HWND(), mvtest::chartPath("solent_approach").c_str(), false, [&](bool r) {
        done = true;
        ok = r;
    });
    if (!QTest::qWaitFor([&] { return done; }, ovtest::kHangMs) || !ok)
        return nullptr;
    return v;
}

constexpr QRgb kBackground = 0xFFE8E0D0u;

// The view's objects over a plain background, as onDraw lays them over the
// chart; `world` is the painter's transform, `ratio` the device's. With
// `asWindow` the painter is first scaled by 1 / ratio, as the chart window
// paints a view whose units are device pixels, and the view's zoom under
// way scales it about the zoom's point, as onDraw does.
QImage overlays(CZentileView &v, double ratio, const QTransform &world = QTransform(), bool asWindow = false)
{
    QImage frame(int(std::lround(kW * ratio)), int(std::lround(kH * ratio)), QImage::Format_RGB32);
    frame.setDevicePixelRatio(ratio);
    frame.fill(kBackground);
    QPainter p(&frame);
    if (asWindow) {
        p.scale(1 / ratio, 1 / ratio);
        if (v.displayFactor() != 1)
            setScale(&p, float(v.displayFactor()), float(v.lastPoint().x), float(v.lastPoint().y));
    }
    p.setWorldTransform(world, true);
    v.drawOverlays(&p);
    return frame;
}

QString firstDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QString("(%1, %2): %3 against %4").arg(x).arg(y).arg(a.pixel(x, y), 8, 16).arg(b.pixel(x, y), 8, 16);
    return {};
}

// Marks with icons all over the screen and beyond its edges, name boxes,
// tracks and a route.
void populate(CZentileView &v)
{
    const double kW = v.screenRect().right, kH = v.screenRect().bottom;
    QRandomGenerator rng(17);
    const auto at = [&](double sx, double sy) {
        double lat, lon;
        v.ScreenTolatlong(sx, sy, lat, lon);
        return std::pair{lat, lon};
    };
    CMarkManager &m = g_mark_manager;
    const char *icons[] = {"Flag", "Dot", "Anchor", "Square", "Name"};
    for (int i = 0; i < 300; ++i) {
        auto [lat, lon] = at(rng.bounded(kW + 240.0) - 120, rng.bounded(kH + 240.0) - 120);
        COverlayMark *mark = m.CreateNewMark(nullptr, lat, lon);
        mark->name = "M" + std::to_string(i);
        mark->SetIcon(icons[i % 5], GraphicsColor(float(i % 3) / 2, 0.4f, float(i % 4) / 3, 1));
        mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
    }
    for (int t = 0; t < 4; ++t) {
        auto *track = new COverlayTrack;
        track->line_appearance.color = GraphicsColor(0.2f * t, 0.3f, 1 - 0.2f * t, 0.8f);
        track->line_appearance.width = 1.5f + t;
        track->line_appearance.style = t == 3 ? 1 : 0;
        double sx = rng.bounded(kW), sy = rng.bounded(kH), heading = rng.bounded(6.28);
        for (int i = 0; i < 300; ++i) {
            heading += rng.bounded(0.6) - 0.3;
            sx += 4 * std::cos(heading);
            sy += 4 * std::sin(heading);
            auto [lat, lon] = at(sx, sy);
            track->addPoint(CTrackPoint{lat, lon, 1.7e9 + i * 10, 0, 0}, false);
        }
        g_track_manager.push_back(track);
        track->Dispatch(COverlayObject::ADDED_OR_MOVED);
    }
    auto *route = new COverlayRoute;
    route->color = GraphicsColor(1, 0, 1, 0.7f);
    route->line_width = 3;
    for (int i = 0; i < 6; ++i) {
        COverlayMark::creating_route = true;
        auto *w = new COverlayMark;
        COverlayMark::creating_route = false;
        auto [lat, lon] = at(-50 + i * 100, i % 2 ? 40 : 260);
        w->lat = lat;
        w->lon = lon;
        route->addWaypoint(w);
    }
    m.routes.push_back(route);
    route->Dispatch(COverlayObject::ADDED_OR_MOVED);
}

} // namespace

class tst_OverlayLayer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        PersistantData::LoadAll("overlaylayer");
        g_track_manager.folder = m_dir.path().toStdString();
        g_mark_manager.folder = m_dir.path().toStdString();
        graphicsClickPrecisionSq = 81;
    }
    void init()
    {
        graphicsResolution = 1;
        COverlayTool::Deselect();
        g_track_manager.ClearAll();
        g_mark_manager.ClearAll();
    }

    // Each step moves the view, or changes an object or the drawing, then
    // draws a frame through the layer kept from the last one, and the same
    // frame with the layer drawn afresh. `reused` says whether the step may
    // keep the layer (only the uncovered strips drawn).
    void sameAsAfresh_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("asWindow");
        QTest::newRow("level 0") << 0 << 1.0 << false;
        QTest::newRow("level 1, reduced") << 1 << 1.0 << false;
        QTest::newRow("level -1, magnified") << -1 << 1.0 << false;
        QTest::newRow("level 0, pixel ratio 2, scaling painter") << 0 << 2.0 << false;
        QTest::newRow("level 0, pixel ratio 1.5, scaling painter") << 0 << 1.5 << false;
        QTest::newRow("level 0, pixel ratio 2, as the window paints") << 0 << 2.0 << true;
        QTest::newRow("level 1, pixel ratio 2, as the window paints") << 1 << 2.0 << true;
        QTest::newRow("level 0, pixel ratio 1.5, as the window paints") << 0 << 1.5 << true;
        QTest::newRow("level 0, pixel ratio 1.25, as the window paints") << 0 << 1.25 << true;
    }
    void sameAsAfresh()
    {
        QFETCH(int, level);
        QFETCH(double, ratio);
        QFETCH(bool, asWindow);
        auto v = openView(asWindow ? ratio : 1);
        QVERIFY(v);
        v->setView(level, v->viewParams().offset_x, v->viewParams().offset_y);
        populate(*v);
        (void)overlays(*v, ratio, QTransform(), asWindow);
        const double width = v->screenRect().right;

        const qint64 whole = qint64(std::lround(kW * ratio)) * std::lround(kH * ratio);
        const auto pan = [&](double dx, double dy) { v->DoScroll(dx, dy); };
        const auto shiftBy = [&](double sx, double sy) {
            const auto &view = v->viewParams();
            v->setView(view.level, view.offset_x - sx / view.scale, view.offset_y - sy / view.scale);
        };
        COverlayMark *someMark = g_mark_manager.marks[7];
        COverlayTrack *someTrack = g_track_manager[1];
        QTransform world;
        struct Step
        {
            const char *what;
            std::function<void()> act;
            bool reused;
        };
        const std::vector<Step> steps = {
            {"pan right 7", [&] { pan(7, 0); }, true},
            {"pan down 5", [&] { pan(0, 5); }, true},
            {"pan up-left 13, 11", [&] { pan(-13, -11); }, true},
            {"pan 1, -1", [&] { pan(1, -1); }, true},
            {"pan by a fraction", [&] { shiftBy(2.37, 0.5); }, false},
            {"pan 3, back on whole pixels", [&] { pan(3, 0); }, false},
            {"a mark recoloured mid-pan", [&] { someMark->SetIcon("Square", GraphicsColor(0, 1, 0, 1)); someMark->Dispatch(COverlayObject::APPEARANCE); pan(-6, 2); }, false},
            {"pan 9, 4", [&] { pan(9, 4); }, true},
            {"a mark moved", [&] { double lat, lon; v->ScreenTolatlong(200, 150, lat, lon); someMark->lat = lat; someMark->lon = lon; someMark->Dispatch(COverlayObject::ADDED_OR_MOVED); }, true},
            {"a mark moved twice and a pan", [&] { double lat, lon; v->ScreenTolatlong(20, 290, lat, lon); someMark->lat = lat; someMark->lon = lon; someMark->Dispatch(COverlayObject::ADDED_OR_MOVED); v->ScreenTolatlong(399, 1, lat, lon); someMark->lat = lat; someMark->lon = lon; someMark->Dispatch(COverlayObject::ADDED_OR_MOVED); pan(3, -2); }, true},
            {"a mark moved off screen", [&] { double lat, lon; v->ScreenTolatlong(-300, 150, lat, lon); g_mark_manager.marks[8]->lat = lat; g_mark_manager.marks[8]->lon = lon; g_mark_manager.marks[8]->Dispatch(COverlayObject::ADDED_OR_MOVED); }, true},
            {"a mark hidden", [&] { g_mark_manager.marks[11]->setVisible(false); g_mark_manager.marks[11]->Dispatch(COverlayObject::APPEARANCE); }, true},
            {"a mark deleted", [&] { g_mark_manager.DeleteMark(g_mark_manager.marks[12]); }, true},
            {"a new mark", [&] { double lat, lon; v->ScreenTolatlong(100, 100, lat, lon); g_mark_manager.default_mark.SetIcon("Anchor", GraphicsColor(1, 0, 0, 1)); g_mark_manager.CreateNewMark(nullptr, lat, lon); }, true},
            {"a name mark moved", [&] { double lat, lon; v->ScreenTolatlong(250, 120, lat, lon); g_mark_manager.marks[9]->lat = lat; g_mark_manager.marks[9]->lon = lon; g_mark_manager.marks[9]->Dispatch(COverlayObject::ADDED_OR_MOVED); }, false},
            {"an icon changed as the mark moved", [&] { double lat, lon; v->ScreenTolatlong(300, 200, lat, lon); someMark->lat = lat; someMark->lon = lon; someMark->SetIcon("Dot", GraphicsColor(0, 0, 1, 1)); someMark->Dispatch(COverlayObject::ADDED_OR_MOVED); }, false},
            {"a waypoint moved", [&] { double lat, lon; v->ScreenTolatlong(210, 90, lat, lon); COverlayMark *w = g_mark_manager.routes.front()->waypoints[2]; w->lat = lat; w->lon = lon; w->Dispatch(COverlayObject::ADDED_OR_MOVED); }, false},
            {"a track restyled", [&] { someTrack->line_appearance.width = 6; someTrack->Dispatch(COverlayObject::APPEARANCE); pan(4, 0); }, false},
            {"a track deleted", [&] { g_track_manager.DeleteTrack(g_track_manager[0]); pan(0, -3); }, false},
            {"pan across the whole width", [&] { pan(width + 40, 0); }, false},
            {"pan back", [&] { pan(-width - 40, 0); }, false},
            {"zoom in", [&] { v->setView(v->level() - 1, v->viewParams().offset_x, v->viewParams().offset_y); }, false},
            {"pan after the zoom", [&] { pan(-5, 8); }, true},
            {"painter scaled about a point", [&] { world = QTransform::fromTranslate(200, 150).scale(1.25, 1.25).translate(-200, -150); }, false},
            {"pan while scaled", [&] { pan(8, 0); }, false},
            {"painter back to plain", [&] { world = QTransform(); pan(4, 4); }, false},
            {"zoom out", [&] { v->setView(v->level() + 2, v->viewParams().offset_x, v->viewParams().offset_y); pan(2, 2); }, false},
            {"pan 6", [&] { pan(-6, 0); }, true},
        };
        for (const Step &step : steps) {
            step.act();
            const QImage kept = overlays(*v, ratio, world, asWindow);
            const qint64 drawn = v->overlayLayer().lastDrawnPixels();
            v->invalidateOverlayLayer();
            const QImage afresh = overlays(*v, ratio, world, asWindow);
            QCOMPARE(v->overlayLayer().lastDrawnPixels(), whole);
            const QString difference = firstDifference(kept, afresh);
            if (!difference.isEmpty()) {
                kept.save(QString("layer_kept_%1.png").arg(QTest::currentDataTag()));
                afresh.save(QString("layer_afresh_%1.png").arg(QTest::currentDataTag()));
            }
            QVERIFY2(difference.isEmpty(), qPrintable(QString("%1: %2").arg(step.what, difference)));
            // A whole-pixel pan draws only strips, at any pixel ratio when
            // the painter draws device pixels; a pan by a fraction of a
            // pixel, a pan under a scale (the painter scaled, to a pixel
            // ratio or about a point) and every change draw all.
            const bool reusable = step.reused && (ratio == 1 || asWindow);
            if (reusable)
                QVERIFY2(drawn < whole / 2, step.what);
            else
                QVERIFY2(drawn == whole, step.what);
        }
    }

    // More objects mapped than a frame may draw, most of them not on this
    // chart: a pan still draws only the uncovered strips, as drawn afresh,
    // and an object on screen away from the strips is not mapped again for
    // them.
    void panOverMoreObjectsThanTheCap()
    {
        auto v = openView();
        QVERIFY(v);
        populate(*v);
        // Entries that show nothing (no points on this chart), keys apart.
        for (uint32_t i = 0; i < 20001; ++i)
            v->mappings()[0xF0000000u + i];
        double lat, lon;
        v->ScreenTolatlong(kW - 60, kH / 2, lat, lon);
        const COverlayMark *away = g_mark_manager.CreateNewMark(nullptr, lat, lon);
        QVERIFY(v->mappings().size() > 20000);
        (void)overlays(*v, 1);
        double dx = 7, dy = 0;
        v->DoScroll(dx, dy);
        const QImage panned = overlays(*v, 1);
        QCOMPARE(v->overlayLayer().lastDrawnPixels(), qint64(7 * kH));
        const auto &mappings = std::as_const(*v).mappings();
        const auto it = mappings.find(away->GetKey());
        QVERIFY(it != mappings.end() && !it->second.screen.empty());
        QVERIFY(it->second.screen_moves != v->viewParams().moves);
        v->invalidateOverlayLayer();
        QCOMPARE(firstDifference(panned, overlays(*v, 1)), QString());
    }

    // As many objects on screen as a frame may draw, and more just beyond
    // the edges that a pan brings in: the pan draws its strip and gives up
    // at the cap, so the next frame draws the layer whole again, as drawn
    // afresh.
    void panBringsMoreObjectsThanTheCap()
    {
        auto v = openView();
        QVERIFY(v);
        double lat, lon;
        v->ScreenTolatlong(kW / 2, kH / 2, lat, lon);
        g_mark_manager.default_mark.SetIcon("Dot", GraphicsColor(0, 0, 1, 1));
        const COverlayMark *mark = g_mark_manager.CreateNewMark(nullptr, lat, lon);
        QRandomGenerator rng(23);
        const auto &view = v->viewParams();
        const double margin = v->drawingReach() + 6; // screen pixels beyond the mapped area's edge
        const auto add = [&](uint32_t key, double sx, double sy) {
            COverlayObject::CMapping &m = v->mappings()[key];
            m.object = mark;
            m.kind = COverlayObject::CMapping::HIT_POINTS;
            m.count = 1;
            m.image = {FPoint(view.offset_x + sx / view.scale, view.offset_y + sy / view.scale)};
            m.set_bounds();
        };
        // First in drawing order: beyond the left and right edges.
        for (uint32_t i = 0; i < 40; ++i)
            add(0x70000000u + i, i % 2 ? -margin : kW + margin, rng.bounded(double(kH)));
        for (uint32_t i = 0; i < 19999; ++i) // with the mark itself, as many as the cap
            add(0x70001000u + i, rng.bounded(double(kW)), rng.bounded(double(kH)));
        const qint64 whole = qint64(kW) * kH;
        (void)overlays(*v, 1);
        QCOMPARE(v->overlayLayer().lastDrawnPixels(), whole);
        (void)overlays(*v, 1);
        QCOMPARE(v->overlayLayer().lastDrawnPixels(), qint64(0)); // complete: kept
        double dx = 12, dy = 0;
        v->DoScroll(dx, dy);
        (void)overlays(*v, 1);
        QCOMPARE(v->overlayLayer().lastDrawnPixels(), qint64(12 * kH));
        const QImage next = overlays(*v, 1);
        QCOMPARE(v->overlayLayer().lastDrawnPixels(), whole);
        v->invalidateOverlayLayer();
        QCOMPARE(firstDifference(next, overlays(*v, 1)), QString());
    }

    // A layer that holds no object is skipped (neither cleared, moved nor
    // laid over the frame): the first object to come, the pans after it and
    // its going still show as drawn afresh.
    void layerWithoutObjects()
    {
        auto v = openView();
        QVERIFY(v);
        QImage plain(kW, kH, QImage::Format_RGB32);
        plain.fill(kBackground);
        const auto pan = [&](double dx, double dy) { v->DoScroll(dx, dy); };
        struct Step
        {
            const char *what;
            std::function<void()> act;
            bool objects;
        };
        const std::vector<Step> steps = {
            {"no objects", [] {}, false},
            {"pan 5, 3", [&] { pan(5, 3); }, false},
            {"a new mark", [&] { double lat, lon; v->ScreenTolatlong(100, 100, lat, lon); g_mark_manager.CreateNewMark(nullptr, lat, lon); }, true},
            {"pan 7, -2", [&] { pan(7, -2); }, true},
            {"another mark while panning", [&] { double lat, lon; v->ScreenTolatlong(300, 200, lat, lon); g_mark_manager.CreateNewMark(nullptr, lat, lon); pan(-4, 0); }, true},
            {"the marks deleted", [&] { g_mark_manager.DeleteMark(g_mark_manager.marks[1]); g_mark_manager.DeleteMark(g_mark_manager.marks[0]); }, false},
            {"pan 3, 3", [&] { pan(3, 3); }, false},
        };
        for (const Step &step : steps) {
            step.act();
            const QImage kept = overlays(*v, 1);
            v->invalidateOverlayLayer();
            const QImage afresh = overlays(*v, 1);
            QVERIFY2(firstDifference(kept, afresh).isEmpty(),
                     qPrintable(QString("%1: %2").arg(step.what, firstDifference(kept, afresh))));
            QVERIFY2(firstDifference(kept, plain).isEmpty() != step.objects, step.what);
        }
    }

    // A label mark's box may be far wider than the usual reach of drawing
    // (256 screen pixels): a pan that uncovers a strip far from its point
    // but under its box draws the box there, and a mark whose point lies
    // further off screen than that still shows the part of its box on
    // screen.
    void longLabelBox_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("pixel ratio 1") << 1.0;
        QTest::newRow("pixel ratio 2, as the window paints") << 2.0;
    }
    void longLabelBox()
    {
        QFETCH(double, ratio);
        auto v = openView(ratio);
        QVERIFY(v);
        const double w = v->screenRect().right, h = v->screenRect().bottom;
        const std::string name = "A mark with a very long name, " + std::string(120, 'W');
        const auto label = [&](double sx, double sy) {
            double lat, lon;
            v->ScreenTolatlong(sx, sy, lat, lon);
            COverlayMark *mark = g_mark_manager.CreateNewMark(nullptr, lat, lon);
            mark->name = name;
            mark->SetIcon("Name", GraphicsColor(0.8f, 0.1f, 0.1f, 1));
            mark->Dispatch(COverlayObject::APPEARANCE);
        };
        label(w - 40, h / 2);          // its box reaches past the left edge
        label(w + 300 * ratio, h / 4); // its point well off screen, its box on it
        const auto pan = [&](double dx, double dy) { v->DoScroll(dx, dy); };
        (void)overlays(*v, ratio, QTransform(), true);
        const std::pair<double, double> pans[] = {{12, 0}, {-30, 0}, {5, 7}, {0, -9}};
        for (const auto &[dx, dy] : pans) {
            pan(dx, dy);
            const QImage kept = overlays(*v, ratio, QTransform(), true);
            QVERIFY(v->overlayLayer().lastDrawnPixels() < qint64(w * h / 2));
            v->invalidateOverlayLayer();
            const QImage afresh = overlays(*v, ratio, QTransform(), true);
            QCOMPARE(firstDifference(kept, afresh), QString());
        }
        // The boxes show at the screen's edges at their marks' heights.
        const QImage frame = overlays(*v, ratio, QTransform(), true);
        QVERIFY(frame.pixel(2, int(h / 2)) != kBackground);
        QVERIFY(frame.pixel(int(w) - 3, int(h / 4)) != kBackground);
    }

    // The same transform to device pixels, split another way between the
    // painter and the device (the scene graph's picture, one painted by
    // hand at the device's ratio), keeps the layer.
    void pixelRatioSplitKeepsTheLayer()
    {
        auto v = openView(2);
        QVERIFY(v);
        populate(*v);
        const QImage asWindow = overlays(*v, 2, QTransform(), true);
        QImage plain(asWindow.size(), QImage::Format_RGB32);
        plain.fill(kBackground);
        QPainter p(&plain);
        v->drawOverlays(&p);
        p.end();
        QCOMPARE(v->overlayLayer().lastDrawnPixels(), qint64(0));
        QCOMPARE(firstDifference(plain, asWindow), QString());
    }

    // A pinch and the zoom easing after it lay the kept layer over each
    // frame scaled to the pinch, drawing no object, also across a change of
    // level mid-pinch; an object that changes meanwhile draws the layer at
    // that frame's scale; the first frame at rest draws it whole, as drawn
    // afresh.
    void pinchScalesTheKeptLayer_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("pixel ratio 1") << 1.0;
        QTest::newRow("pixel ratio 2, as the window paints") << 2.0;
    }
    void pinchScalesTheKeptLayer()
    {
        QFETCH(double, ratio);
        auto v = openView(ratio);
        QVERIFY(v);
        v->setView(0, v->viewParams().offset_x, v->viewParams().offset_y);
        populate(*v);
        const qint64 whole = qint64(std::lround(kW * ratio)) * std::lround(kH * ratio);
        const QImage rest = overlays(*v, ratio, QTransform(), true);
        const double cx = 0.4 * kW * ratio, cy = 0.6 * kH * ratio, d0 = 100 * ratio;
        v->onPinchBegin(cx, cy, d0 * d0);
        const int startLevel = v->level();
        QImage frame;
        for (double d : {110.0, 130.0, 160.0, 185.0, 150.0}) {
            v->onPinchMove(cx + d - 100, cy, d * d * ratio * ratio);
            QVERIFY(v->displayFactor() != 1);
            frame = overlays(*v, ratio, QTransform(), true);
            QCOMPARE(v->overlayLayer().lastDrawnPixels(), qint64(0));
            QVERIFY(!firstDifference(frame, rest).isEmpty());
        }
        QCOMPARE(v->level(), startLevel - 1); // the pinch passed 1.75 and went a level in

        // A mark moved mid-pinch: this frame draws every object.
        double lat, lon;
        v->ScreenTolatlong(cx, cy, lat, lon);
        g_mark_manager.marks[3]->lat = lat;
        g_mark_manager.marks[3]->lon = lon;
        g_mark_manager.marks[3]->Dispatch(COverlayObject::ADDED_OR_MOVED);
        v->onPinchMove(cx + 40, cy, 140 * 140 * ratio * ratio);
        (void)overlays(*v, ratio, QTransform(), true);
        QCOMPARE(v->overlayLayer().lastDrawnPixels(), whole);
        v->onPinchMove(cx + 45, cy, 145 * 145 * ratio * ratio);
        (void)overlays(*v, ratio, QTransform(), true);
        QCOMPARE(v->overlayLayer().lastDrawnPixels(), qint64(0));

        v->onPinchEnd();
        int eased = 0;
        while (v->displayFactor() != 1) {
            (void)overlays(*v, ratio, QTransform(), true);
            QCOMPARE(v->overlayLayer().lastDrawnPixels(), qint64(0));
            v->onTimer();
            QVERIFY(++eased < 20);
        }
        QVERIFY(eased > 0);
        const QImage atRest = overlays(*v, ratio, QTransform(), true);
        QCOMPARE(v->overlayLayer().lastDrawnPixels(), whole);
        v->invalidateOverlayLayer();
        QCOMPARE(firstDifference(atRest, overlays(*v, ratio, QTransform(), true)), QString());
    }

    // A pinch right after a pan (the kept layer moved, not drawn whole)
    // shows the same scaled picture as one after a frame drawn whole.
    void pinchAfterAPan()
    {
        constexpr double ratio = 2;
        auto kept = openView(ratio), whole = openView(ratio);
        QVERIFY(kept && whole);
        populate(*kept);
        (void)overlays(*kept, ratio, QTransform(), true);
        (void)overlays(*whole, ratio, QTransform(), true);
        const std::pair<double, double> pans[] = {{37, 0}, {0, -23}, {-11, 5}};
        for (const auto &[dx, dy] : pans) {
            for (CZentileView *v : {kept.get(), whole.get()}) {
                double x = dx, y = dy;
                v->DoScroll(x, y);
            }
            (void)overlays(*kept, ratio, QTransform(), true);
            QVERIFY(kept->overlayLayer().lastDrawnPixels() < qint64(kW * kH * ratio * ratio / 2));
        }
        whole->invalidateOverlayLayer();
        QCOMPARE(firstDifference(overlays(*kept, ratio, QTransform(), true),
                                 overlays(*whole, ratio, QTransform(), true)),
                 QString());
        const double cx = 0.3 * kW * ratio, cy = 0.7 * kH * ratio, d0 = 100 * ratio;
        for (CZentileView *v : {kept.get(), whole.get()})
            v->onPinchBegin(cx, cy, d0 * d0);
        for (double d : {120.0, 90.0}) {
            for (CZentileView *v : {kept.get(), whole.get()})
                v->onPinchMove(cx + 7, cy - 3, d * d * ratio * ratio);
            const QImage a = overlays(*kept, ratio, QTransform(), true);
            QCOMPARE(kept->overlayLayer().lastDrawnPixels(), qint64(0));
            const QImage b = overlays(*whole, ratio, QTransform(), true);
            QCOMPARE(firstDifference(a, b), QString());
        }
    }

    // A long pan one way at a pixel ratio of 2, as the window paints: each
    // frame still draws only the strips it uncovered and equals the frame
    // drawn afresh, however far the kept pixels have gone (the dashed
    // track's dashes too, as more of it comes onto the layer).
    void longPanOneWay_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::newRow("right and up") << 41.0 << -17.0;
        QTest::newRow("left and down") << -29.0 << 23.0;
        QTest::newRow("straight down") << 0.0 << 31.0;
    }
    void longPanOneWay()
    {
        QFETCH(double, dx);
        QFETCH(double, dy);
        constexpr double ratio = 2;
        auto kept = openView(ratio), fresh = openView(ratio);
        QVERIFY(kept && fresh);
        populate(*kept);
        (void)overlays(*kept, ratio, QTransform(), true);
        const qint64 whole = qint64(kW * ratio) * qint64(kH * ratio);
        for (int step = 0; step < 24; ++step) {
            for (CZentileView *v : {kept.get(), fresh.get()}) {
                double x = dx, y = dy;
                v->DoScroll(x, y);
            }
            const QImage a = overlays(*kept, ratio, QTransform(), true);
            QVERIFY2(kept->overlayLayer().lastDrawnPixels() < whole / 4, qPrintable(QString::number(step)));
            fresh->invalidateOverlayLayer();
            const QImage b = overlays(*fresh, ratio, QTransform(), true);
            QVERIFY2(firstDifference(a, b).isEmpty(),
                     qPrintable(QString("step %1: %2").arg(step).arg(firstDifference(a, b))));
        }
    }

    // Lines and icons across the edges of the strips a pan uncovers: long
    // straight segments that cross a strip, run along its edge just inside
    // or outside it, or end at it, with wide translucent pens, and icons
    // that straddle its edge; each strip drawn on a picture of its own must
    // give the pixels of the layer drawn whole, with the painter's hints as
    // the chart window's picture has them or none.
    void stripEdges_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("hints");
        QTest::newRow("pixel ratio 1") << 1.0 << false;
        QTest::newRow("pixel ratio 2, as the window paints") << 2.0 << false;
        QTest::newRow("pixel ratio 2, as the window paints, with its hints") << 2.0 << true;
    }
    void stripEdges()
    {
        QFETCH(double, ratio);
        QFETCH(bool, hints);
        auto v = openView(ratio);
        QVERIFY(v);
        const double w = v->screenRect().right, h = v->screenRect().bottom;
        const auto at = [&](double sx, double sy) {
            double lat, lon;
            v->ScreenTolatlong(sx, sy, lat, lon);
            return std::pair{lat, lon};
        };
        // Polylines in screen pixels of the view as it starts, near where
        // the pans below uncover strips (by each edge, a few pixels deep).
        const std::vector<std::vector<QPointF>> lines = {
            {{-40, 0.3 * h}, {w + 40, 0.35 * h}},                       // across every vertical strip
            {{0.2 * w, -40}, {0.22 * w, h + 40}},                       // across every horizontal strip
            {{-30, 2.5}, {w + 30, 4.5}, {w + 30, 9}, {-30, 11}},        // along the top, in and out of the strips
            {{w - 3.5, -30}, {w - 2, h + 30}},                          // along the right edge
            {{0.5 * w, 0.5 * h}, {w + 1, 0.5 * h}, {w + 1, 0.6 * h}},   // ends just beyond the right edge
            {{0.6 * w, -8}, {0.7 * w, 0.4 * h}, {0.8 * w, -6}},         // sharp turns by the top edge
        };
        for (size_t l = 0; l < lines.size(); ++l) {
            auto *track = new COverlayTrack;
            track->line_appearance.color = GraphicsColor(0.9f, 0.2f * float(l), 0.3f, 0.6f);
            track->line_appearance.width = 2.5f + float(l);
            for (const QPointF &pt : lines[l]) {
                auto [lat, lon] = at(pt.x(), pt.y());
                track->addPoint(CTrackPoint{lat, lon, 1.7e9 + double(track->getTotalPoints()), 0, 0}, false);
            }
            g_track_manager.push_back(track);
            track->Dispatch(COverlayObject::ADDED_OR_MOVED);
        }
        const char *icons[] = {"Flag", "Dot", "Anchor", "Square"};
        for (int i = 0; i < 24; ++i) {
            // Along the right and bottom edges, a pixel or two on either side.
            const bool right = i % 2 == 0;
            const double offset = (i / 2) % 6 - 2.5;
            auto [lat, lon] = right ? at(w + offset * 3, 20 + i * h / 26) : at(20 + i * w / 26, h + offset * 3);
            COverlayMark *mark = g_mark_manager.CreateNewMark(nullptr, lat, lon);
            mark->SetIcon(icons[i % 4], GraphicsColor(0.2f, float(i % 3) / 2, 0.8f, 1));
            mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
        }
        const auto frame = [&] {
            QImage image(int(std::lround(kW * ratio)), int(std::lround(kH * ratio)), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(kBackground);
            QPainter p(&image);
            if (hints)
                p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
            p.scale(1 / ratio, 1 / ratio);
            v->drawOverlays(&p);
            return image;
        };
        (void)frame();
        const qint64 whole = qint64(std::lround(kW * ratio)) * std::lround(kH * ratio);
        const QPoint pans[] = {{7, 0}, {0, 7}, {3, 3}, {7, 3}, {-7, 0}, {0, -3}, {-3, -7}, {1, 1}, {-1, 0}};
        for (const QPoint &pan : pans) {
            double dx = pan.x(), dy = pan.y();
            v->DoScroll(dx, dy);
            const QImage kept = frame();
            QVERIFY(v->overlayLayer().lastDrawnPixels() > 0);
            QVERIFY(v->overlayLayer().lastDrawnPixels() < whole / 4);
            v->invalidateOverlayLayer();
            const QImage afresh = frame();
            const QString difference = firstDifference(kept, afresh);
            if (!difference.isEmpty()) {
                kept.save(QString("edges_kept_%1.png").arg(QTest::currentDataTag()));
                afresh.save(QString("edges_afresh_%1.png").arg(QTest::currentDataTag()));
            }
            QVERIFY2(difference.isEmpty(), qPrintable(QString("pan %1, %2: %3").arg(pan.x()).arg(pan.y()).arg(difference)));
        }
    }

    // onDraw lays the objects over the chart through the layer: a frame
    // after a pan draws only the strip the pan uncovered, and a selection
    // (the track's halo) draws the whole layer again and shows.
    void chartFramesUseTheLayer()
    {
        auto v = openView();
        QVERIFY(v);
        populate(*v);
        const auto frame = [&] { return mvtest::drawSettled(*v, kW, kH, [&](QPainter &p) { v->onDraw(&p, 0, 0, kW, kH); }); };
        (void)frame();
        double dx = 10, dy = 0;
        v->DoScroll(dx, dy);
        QImage panned = frame();
        QCOMPARE(v->overlayLayer().lastDrawnPixels(), qint64(10 * kH)); // the strip the pan uncovered
        v->invalidateOverlayLayer();
        QImage afresh = frame();
        QCOMPARE(firstDifference(panned, afresh), QString());

        COverlayTrack *t = g_track_manager[2];
        const CTrackSection *section = t->sections[t->sections.size() / 2];
        double sx, sy;
        v->LatLongToScreen(section->points[0].lat, section->points[0].lon, sx, sy);
        QVERIFY(v->onTap(sx, sy, graphicsClickPrecisionSq));
        QVERIFY(COverlayTool::the_tool);
        const QImage selected = frame();
        v->invalidateOverlayLayer();
        QCOMPARE(firstDifference(selected, frame()), QString());
        QVERIFY(!firstDifference(selected, afresh).isEmpty());
    }
};

QTEST_MAIN(tst_OverlayLayer)
#include "tst_OverlayLayer.moc"
