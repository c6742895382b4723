// Marks and routes drawn on a real chart view: icons placed by their hot
// spots, the name box and route lines, probed pixel by pixel at pixel ratio
// 1 and 2; drawing a route with taps, with a stylus stroke (thinned on
// release), undo and Done, through the view's own input handling. Also the
// icon files: hot spots, variants, import and clean-up.
#include "charts/Graphics_Draw.h"
#include "charts/OverlayTool.h"
#include "charts/ZentileView.h"
#include "core/GraphicsResolution.h"
#include "core/PersistantData.h"
#include "core/platform_utils.h"
#include "overlays/IconManager.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayServices.h"
#include "overlays/PaintedIcon.h"

#include "charts/MapViewFixtures.h"
#include "support/TestShell.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <deque>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<CZentileView> openViewMarksOnChart(int w = 800, int h = 600)
{
    auto v = std::make_unique<CZentileView>(OV_HWND());
    v->setScreenRect(0, 0, w, h);
    bool done = false, ok = false;
    v->onOpen(OV_HWND(), mvtest::chartPath("solent_approach").c_str(), false, [&](bool r) {
        done = true;
        ok = r;
    });
    if (!QTest::qWaitFor([&] { return done; }, ovtest::kHangMs) || !ok)
        return nullptr;
    return v;
}

QImage frameOf(CZentileView &v, int w = 800, int h = 600)
{
    return mvtest::drawSettled(v, w, h, [&](QPainter &p) { v.onDraw(&p, 0, 0, w, h); });
}

// Near `expected` within `slack` per channel.
bool near(QRgb pixel, QColor expected, int slack = 40)
{
    return std::abs(qRed(pixel) - expected.red()) <= slack && std::abs(qGreen(pixel) - expected.green()) <= slack &&
           std::abs(qBlue(pixel) - expected.blue()) <= slack;
}

QString describe(QRgb p) { return QString("rgb(%1,%2,%3)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p)); }

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class tst_MarksOnChart : public QObject
{
    Q_OBJECT
    ovtest::TestShell shell;

private Q_SLOTS:
    void initTestCase()
    {
        PersistantData::LoadAll("onchart");
        graphicsClickPrecisionSq = 81;
        g_mark_manager.route_create_hint = true;
    }
    void init()
    {
        graphicsResolution = 1;
        doneButton().ClearDoneButtonCallback();
        COverlayTool::Deselect();
        g_mark_manager.ClearAll();
        CIconManager::clearIconCache();
        shell.lastPressStylus = false;
        shell.lastPressTouchScreen = false;
    }

    // An icon sits with its hot spot on the mark; a route line in its colour
    // and width; a "Name" mark as a box of its colour with white text.
    void drawnByHotSpot_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("ratio 1") << 1.0;
        QTest::newRow("ratio 2") << 2.0;
    }
    void drawnByHotSpot()
    {
        QFETCH(double, ratio);
        graphicsResolution = ratio;
        auto v = openViewMarksOnChart();
        QVERIFY(v);
        const auto at = [&](double sx, double sy) {
            double lat, lon;
            v->ScreenTolatlong(sx, sy, lat, lon);
            return std::pair{lat, lon};
        };
        CMarkManager &m = g_mark_manager;
        // A flag: its pole foot on the point, the cloth up and to the right.
        auto [flat, flon] = at(200, 300);
        COverlayMark *flag = m.CreateNewMark(nullptr, flat, flon);
        flag->SetIcon("Flag", GraphicsColor(0, 0.8f, 0, 1));
        // A square, centred.
        auto [slat, slon] = at(600, 300);
        COverlayMark *square = m.CreateNewMark(nullptr, slat, slon);
        square->SetIcon("Square", GraphicsColor(0, 0, 1, 1));
        // A name box.
        auto [nlat, nlon] = at(400, 100);
        COverlayMark *label = m.CreateNewMark(nullptr, nlat, nlon);
        label->name = "W";
        label->SetIcon("Name", GraphicsColor(100 / 255.f, 100 / 255.f, 100 / 255.f, 1));
        // A route line without symbols.
        auto *route = new COverlayRoute;
        route->color = GraphicsColor(1, 0, 1, 1);
        route->line_width = 4;
        for (double sx : {250.0, 550.0}) {
            COverlayMark::creating_route = true;
            auto *w = new COverlayMark;
            COverlayMark::creating_route = false;
            auto [lat, lon] = at(sx, 500);
            w->lat = lat;
            w->lon = lon;
            w->icon = "None";
            route->addWaypoint(w);
        }
        m.routes.push_back(route);
        route->Dispatch(COverlayObject::ADDED_OR_MOVED);

        const QImage frame = frameOf(*v);
        frame.save(QString("marks_on_chart_%1.png").arg(ratio));
        const double r = ratio;
        const QRgb cloth = frame.pixel(int(200 + 10 * r), int(300 - 20 * r));
        QVERIFY2(qGreen(cloth) > 120 && qRed(cloth) < 100 && qBlue(cloth) < 100, qPrintable(describe(cloth)));
        const QRgb leftOfPole = frame.pixel(int(200 - 8 * r), int(300 - 20 * r));
        QVERIFY2(!(qGreen(leftOfPole) > 120 && qRed(leftOfPole) < 100 && qBlue(leftOfPole) < 100),
                 qPrintable(describe(leftOfPole)));
        const QRgb middle = frame.pixel(600, 300);
        QVERIFY2(qBlue(middle) > 120 && qRed(middle) < 100 && qGreen(middle) < 100, qPrintable(describe(middle)));
        const QRgb outside = frame.pixel(int(600 + 12 * r), 300);
        QVERIFY2(!(qBlue(outside) > 120 && qRed(outside) < 100), qPrintable(describe(outside)));
        // The route line: magenta across the middle, its width scaled.
        QVERIFY(near(frame.pixel(400, 500), QColor(255, 0, 255)));
        QVERIFY(near(frame.pixel(400, int(500 + 1 * r)), QColor(255, 0, 255)));
        QVERIFY(!near(frame.pixel(400, int(500 + 4 * r)), QColor(255, 0, 255)));
        // The name box: its colour at the edge, white text inside.
        QVERIFY2(near(frame.pixel(int(400 + 9 * r), 100), QColor(100, 100, 100), 10),
                 qPrintable(describe(frame.pixel(int(400 + 9 * r), 100))));
        int white = 0;
        for (int y = int(100 - 6 * r); y <= int(100 + 6 * r); ++y)
            for (int x = int(400 - 6 * r); x <= int(400 + 6 * r); ++x)
                white += near(frame.pixel(x, y), QColor(255, 255, 255), 30);
        QVERIFY(white > 3);
    }

    // A mark's icon leaves exactly the pixels the whole icon drawn at its
    // hot spot leaves, wherever it lands: between pixels, on halves either
    // side of zero, half off any edge, on a shifted painter, over a busy
    // background; also on clipped painters and ones that smooth, scale or
    // replace pixels. Drawn unscaled, a corner on a half pixel goes to the
    // next pixel right or down on either side of zero (the painter's own
    // drawing takes negative halves the other way), so that an icon is
    // drawn the same however far the picture's origin lies. Drawn as one
    // run, as the view draws marks, overlapping icons across the rows where
    // the run blends band by band, with text labels among them, leave the
    // pixels of drawing them one by one in the same order.
    void drawnLikeWholeIcon_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<double>("shiftX");
        QTest::addColumn<double>("shiftY");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("smooth");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("clipped");
        QTest::addColumn<bool>("run");
        const int over = int(QPainter::CompositionMode_SourceOver);
        const int rgb = int(QImage::Format_RGB32), premultiplied = int(QImage::Format_ARGB32_Premultiplied);
        const int rgba = int(QImage::Format_RGBA8888_Premultiplied);
        QTest::newRow("rgb32") << rgb << 0.0 << 0.0 << 1.0 << false << over << false << false;
        QTest::newRow("premultiplied") << premultiplied << 0.0 << 0.0 << 1.0 << false << over << false << false;
        QTest::newRow("shifted painter") << premultiplied << 0.5 << -3.25 << 1.0 << false << over << false << false;
        QTest::newRow("shifted by halves") << rgb << -0.5 << 0.5 << 1.0 << false << over << false << false;
        QTest::newRow("smoothing, shifted") << premultiplied << 0.3 << 0.6 << 1.0 << true << over << false << false;
        QTest::newRow("scaled") << premultiplied << 0.0 << 0.0 << 1.5 << false << over << false << false;
        QTest::newRow("source mode") << premultiplied << 0.0 << 0.0 << 1.0 << false
                                     << int(QPainter::CompositionMode_Source) << false << false;
        QTest::newRow("clipped") << rgb << 0.5 << 0.0 << 1.0 << false << over << true << false;
        QTest::newRow("rgba") << rgba << 0.0 << 0.0 << 1.0 << false << over << false << false;
        QTest::newRow("one run") << premultiplied << 0.0 << 0.0 << 1.0 << false << over << false << true;
        QTest::newRow("one run, rgba, shifted") << rgba << 0.5 << -3.25 << 1.0 << true << over << false << true;
        QTest::newRow("one run, rgb32") << rgb << 0.0 << 0.0 << 1.0 << false << over << false << true;
        QTest::newRow("one run, clipped") << premultiplied << 0.5 << 0.0 << 1.0 << false << over << true << true;
        QTest::newRow("one run, scaled") << rgba << 0.0 << 0.0 << 1.5 << false << over << false << true;
    }
    void drawnLikeWholeIcon()
    {
        QFETCH(int, format);
        QFETCH(double, shiftX);
        QFETCH(double, shiftY);
        QFETCH(double, scale);
        QFETCH(bool, smooth);
        QFETCH(int, mode);
        QFETCH(bool, clipped);
        QFETCH(bool, run);
        const int over = int(QPainter::CompositionMode_SourceOver);
        QImage background(120, 90, QImage::Format(format));
        for (int y = 0; y < background.height(); ++y)
            for (int x = 0; x < background.width(); ++x)
                background.setPixel(x, y, qRgba((x * 37) & 255, (y * 53) & 255, ((x + y) * 11) & 255, 255));
        QImage drawn = background, expected = background;
        const char *icons[] = {"Flag", "Dot", "Anchor", "Square", "Buoy_can"};
        const double places[][2] = {{30.25, 40.75}, {30.5, 40.5}, {-0.5, 11.5}, {61.49, 2.51},
                                    {-20, -20},     {110.5, 85.5}, {59.5, -9.5}, {1e-3, 89.999},
                                    {-15.5, -14.5}, {7.5, -3.5}};
        // The marks and their mappings stay until the run is drawn.
        std::vector<std::unique_ptr<COverlayMark>> marks;
        std::deque<COverlayObject::CMapping> mappings;
        {
            QPainter p(&drawn), q(&expected);
            for (QPainter *painter : {&p, &q}) {
                painter->translate(shiftX, shiftY);
                painter->scale(scale, scale);
                painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
                painter->setCompositionMode(QPainter::CompositionMode(mode));
                if (clipped)
                    painter->setClipRect(QRectF(10.5, 5.25, 70, 60));
            }
            COverlayDrawQueue queue(&p);
            int i = 0;
            for (const auto &place : places) {
                for (const char *icon : icons) {
                    auto &mark = *marks.emplace_back(std::make_unique<COverlayMark>());
                    // Now and then a text label among the icons of a run.
                    const bool label = run && i % 7 == 3;
                    mark.name = "Label " + std::to_string(i);
                    mark.SetIcon(label ? "Name" : icon, GraphicsColor(float(i % 3) / 2, 0.6f, float(i % 5) / 4, 1));
                    ++i;
                    COverlayObject::CMapping &mapping = mappings.emplace_back();
                    mapping.object = &mark;
                    mapping.screen.push_back(FPoint{place[0], place[1]});
                    if (run)
                        queue.draw(mapping);
                    else
                        mark.Draw(&p, mapping);
                    if (label) {
                        COverlayObject::CMapping alone = mapping;
                        mark.Draw(&q, alone);
                        continue;
                    }
                    mark.LoadIcon();
                    double x = place[0] - mark.icon_hotspot.x, y = place[1] - mark.icon_hotspot.y;
                    if (scale == 1 && mode == over) {
                        x = std::floor(x + shiftX + 0.5) - shiftX;
                        y = std::floor(y + shiftY + 0.5) - shiftY;
                    }
                    DrawIcon(&q, float(x), float(y), mark.icon_cache);
                }
            }
            queue.flush();
        }
        QVERIFY(drawn != background);
        QCOMPARE(drawn, expected);
    }

    // Taps on the chart add waypoints; a tap next to the previous one adds a
    // shaping point; Done ends drawing.
    void drawingWithTaps()
    {
        auto v = openViewMarksOnChart();
        QVERIFY(v);
        CMarkManager &m = g_mark_manager;
        m.CreateNewRoute(OV_HWND());
        COverlayRoute *route = m.drawing_route;
        QVERIFY(v->onTap(100, 100, graphicsClickPrecisionSq));
        QVERIFY(v->onTap(300, 100, graphicsClickPrecisionSq));
        // Beyond the pick distance of the waypoint (a tap on it would select
        // it) but within twice that distance: a shaping point.
        QVERIFY(v->onTap(312, 100, graphicsClickPrecisionSq));
        QCOMPARE(route->waypoints.size(), size_t(3));
        QCOMPARE(route->waypoints[1]->name, std::string("R1P2"));
        QVERIFY(route->waypoints[2]->name.empty());
        QCOMPARE(route->waypoints[2]->icon, std::string("None"));
        QVERIFY(shell.statusMessage().startsWith("Total distance: "));
        QVERIFY(route->deleteJustAddedWaypoint());
        doneButton().InvokeDoneButtonCallback();
        QVERIFY(!m.drawing_route);
        QCOMPARE(route->waypoints.size(), size_t(2));
        QVERIFY(!v->onTap(500, 500, graphicsClickPrecisionSq) || route->waypoints.size() == 2);
        QCOMPARE(route->waypoints.size(), size_t(2));
    }

    // A stylus stroke along a straight line: shaping points while it moves,
    // thinned to the ends on release, the last named.
    void freehandStroke()
    {
        auto v = openViewMarksOnChart();
        QVERIFY(v);
        CMarkManager &m = g_mark_manager;
        m.CreateNewRoute(OV_HWND());
        COverlayRoute *route = m.drawing_route;
        shell.lastPressStylus = true;
        v->onMouseDown(100, 300);
        QCOMPARE(route->waypoints.size(), size_t(1));
        for (int x = 120; x <= 500; x += 20)
            v->onMouseDragged(x, 300);
        QVERIFY(route->waypoints.size() > 10);
        v->onMouseUp();
        QCOMPARE(route->waypoints.size(), size_t(2));
        QCOMPARE(route->waypoints[1]->name, std::string("R1P2"));
        QCOMPARE(m.drawing_route, route); // appending goes on
        // A second stroke from beside the last waypoint: its press point and
        // end stay.
        v->onMouseDown(500, 330);
        for (int y = 350; y <= 510; y += 20)
            v->onMouseDragged(500, y);
        v->onMouseUp();
        QCOMPARE(route->waypoints.size(), size_t(4));
        QCOMPARE(route->waypoints[3]->name, std::string("R1P4"));
        doneButton().InvokeDoneButtonCallback();
        QVERIFY(!m.drawing_route);
    }

    // Hot spots from files: pixels of the scale-1 image or fractions; a
    // non-finite one falls back to the centre; the @2x image on a 2x screen.
    void customIconHotSpots_data()
    {
        QTest::addColumn<QByteArray>("xy");
        QTest::addColumn<double>("hx");
        QTest::addColumn<double>("hy");
        QTest::newRow("pixels") << QByteArray("10,30") << 10.0 << 30.0;
        QTest::newRow("fractions") << QByteArray("0.2,0.9") << 8.0 << 36.0;
        QTest::newRow("not a number") << QByteArray("nan,nan") << 20.0 << 20.0;
        QTest::newRow("missing") << QByteArray() << 20.0 << 20.0;
    }
    void customIconHotSpots()
    {
        QFETCH(QByteArray, xy);
        QFETCH(double, hx);
        QFETCH(double, hy);
        graphicsResolution = 2;
        const QString icons = QString::fromStdString(CIconManager::iconsFolder());
        QDir(icons).removeRecursively();
        QDir().mkpath(icons);
        QImage plain(40, 40, QImage::Format_ARGB32);
        plain.fill(Qt::red);
        plain.save(icons + "/Jetty.png");
        QImage twice(80, 80, QImage::Format_ARGB32);
        twice.fill(Qt::blue);
        twice.save(icons + "/Jetty@2x.png");
        if (!xy.isEmpty())
            writeFile(icons + "/Jetty_xy.txt", xy);
        CIconManager::clearIconCache();
        FPoint hot;
        QPixmap *icon = CIconManager::GetIcon("Jetty", GraphicsColor(1, 0, 0, 1), hot);
        QVERIFY(icon);
        QCOMPARE(icon->toImage().pixelColor(5, 5), QColor(Qt::blue)); // the @2x image
        // Drawing units are device pixels: twice the scale-1 image.
        QCOMPARE(hot.x, hx * 2);
        QCOMPARE(hot.y, hy * 2);
        QCOMPARE(CIconManager::getCustomIconSet(), (std::set<std::string>{"Jetty"}));
    }

    // Import copies one icon's own files only; clean-up counts templates and
    // waypoints and ignores letter case.
    void importAndCleanUp()
    {
        QTemporaryDir source;
        for (const char *f : {"Quay.svg", "Quay@2x.png", "Quay_c.png", "Quay_xy.txt", "Quayside.svg", "Quay.doc"})
            writeFile(source.path() + "/" + f, "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 8\"/>");
        const QString icons = QString::fromStdString(CIconManager::iconsFolder());
        QDir(icons).removeRecursively();
        QVERIFY(CIconManager::importCustomIcon("quay", source.path().toStdString()));
        QStringList copied = QDir(icons).entryList(QDir::Files, QDir::Name);
        QCOMPARE(copied, (QStringList{"Quay.svg", "Quay@2x.png", "Quay_c.png", "Quay_xy.txt"}));

        CIconManager::importAllCustomIcons(source.path().toStdString());
        writeFile(icons + "/Old.svg", "x");
        writeFile(icons + "/Old@2x.png", "x");
        writeFile(icons + "/Old_xy.txt", "1,1");
        writeFile(icons + "/Tmpl.svg", "x");
        CMarkManager &m = g_mark_manager;
        m.default_mark.icon = "tmpl"; // the template's icon, in another case
        auto *route = new COverlayRoute;
        COverlayMark::creating_route = true;
        auto *w = new COverlayMark;
        COverlayMark::creating_route = false;
        w->icon = "Quayside";
        route->addWaypoint(w);
        route->addWaypoint(new COverlayMark);
        m.routes.push_back(route);
        COverlayMark *dead = m.CreateNewMark(nullptr, 1, 1);
        dead->icon = "Old";
        m.DeleteMark(dead);
        CIconManager::deleteUnusedIcons();
        const QStringList left = QDir(icons).entryList(QDir::Files, QDir::Name);
        QVERIFY2(!left.contains("Old.svg") && !left.contains("Old@2x.png") && !left.contains("Old_xy.txt"),
                 qPrintable(left.join(",")));
        QVERIFY(left.contains("Tmpl.svg"));
        QVERIFY(left.contains("Quayside.svg"));
        QVERIFY(!left.contains("Quay.svg")); // used by nobody
        m.default_mark.icon = "Flag";
    }

    // The dialogs' icon item: colourisable or not, drawn centred.
    void paintedIcon()
    {
        CPaintedIcon item;
        QSignalSpy colorizable(&item, &CPaintedIcon::colorizableChanged);
        item.setIconName("MOB");
        QVERIFY(!item.icon()); // no colour yet
        item.setIconColor(QColor(0, 0, 255));
        QVERIFY(item.icon());
        QVERIFY(!item.colorizable());
        item.setIconName("Square");
        QVERIFY(item.colorizable());
        QCOMPARE(colorizable.count(), 1);
        item.setSize(QSizeF(64, 64));
        QImage canvas(64, 64, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        item.paint(&p);
        p.end();
        QVERIFY(qBlue(canvas.pixel(32, 32)) > 120 && qRed(canvas.pixel(32, 32)) < 100);
        QCOMPARE(canvas.pixel(2, 2), qRgb(255, 255, 255));
        item.setIconName("");
        QVERIFY(item.colorizable());
    }

    // Every built-in icon loads from the resources, at its table hot spot.
    void builtinIcons()
    {
        for (int i = 0; i < CIconManager::kBuiltinImages; ++i) {
            const auto &row = CIconManager::IconData[i];
            FPoint hot;
            QPixmap *icon = CIconManager::GetIcon(row.name, GraphicsColor(0, 0, 1, 1), hot);
            QVERIFY2(icon && !icon->isNull(), row.name);
            QCOMPARE(hot.x, row.x * 32);
            QCOMPARE(hot.y, row.y * 32);
        }
        QVERIFY(CIconManager::isColorized("Flag"));
        QVERIFY(!CIconManager::isColorized("MOB"));
        QCOMPARE(CIconManager::to_file_name("mob"), std::string("Mob"));
        QCOMPARE(CIconManager::to_file_name("MOB"), std::string("MOB"));
        QCOMPARE(CIconManager::to_file_name("fuel dock"), std::string("Fuel_dock"));
        QCOMPARE(CIconManager::to_file_name("RED-BUOY"), std::string("Redbuoy"));
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    tst_MarksOnChart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MarksOnChart.moc"
