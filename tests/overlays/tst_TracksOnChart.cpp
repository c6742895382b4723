// Tracks on a real chart view: the line and its halo while selected, the
// thinned copy drawn where points crowd (never more than a pixel off the
// full line), taps, the texts of a track and the entries of the track menu
// in each state.
#include "charts/OverlayTool.h"
#include "charts/ZentileView.h"
#include "core/ActionSheetMenu.h"
#include "core/GraphicsResolution.h"
#include "core/Heartbeat.h"
#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "core/file_save.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayServices.h"
#include "overlays/TrackManager.h"

#include "charts/MapViewFixtures.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

std::unique_ptr<CZentileView> openView(int w = 800, int h = 600)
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

int brightness(QRgb p) { return qRed(p) + qGreen(p) + qBlue(p); }

// Distance from p to the polyline.
double distanceToLine(const FPoint &p, const std::vector<FPoint> &line)
{
    double best = 1e300;
    for (size_t i = 1; i < line.size(); ++i) {
        const double ax = line[i - 1].x, ay = line[i - 1].y;
        const double dx = line[i].x - ax, dy = line[i].y - ay;
        const double l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? ((p.x - ax) * dx + (p.y - ay) * dy) / l2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(p.x - (ax + t * dx), p.y - (ay + t * dy)));
    }
    return best;
}

// A track along the screen row `sy` from x0 to x1 in `n` points, visible.
COverlayTrack *trackAcross(CZentileView &v, double sy, double x0, double x1, int n = 30, const char *name = "T")
{
    auto *t = new COverlayTrack;
    t->name = name;
    for (int i = 0; i < n; ++i) {
        double lat, lon;
        v.ScreenTolatlong(x0 + (x1 - x0) * i / (n - 1), sy, lat, lon);
        CTrackPoint p;
        p.lat = lat;
        p.lon = lon;
        p.time = 1.7e9 + i * 10;
        t->addPoint(p, false);
    }
    g_track_manager.push_back(t);
    t->Dispatch(COverlayObject::ADDED_OR_MOVED);
    return t;
}

QStringList labels(const CActionSheetMenu &menu)
{
    QStringList out;
    for (const TreeViewNode *n : menu.root.children)
        out << QString::fromStdString(n->label);
    return out;
}

} // namespace

class tst_TracksOnChart : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<CActionSheetMenu> m_menu;
    int m_questions = 0;

    QStringList menuOf(COverlayTrack *t)
    {
        m_menu.reset();
        t->onMenuDown(OV_HWND());
        return m_menu ? labels(*m_menu) : QStringList{};
    }
    void choose(const char *label)
    {
        QVERIFY(m_menu);
        for (TreeViewNode *n : m_menu->root.children)
            if (n->label == label)
                return static_cast<CActionSheetItem *>(n)->itemClicked();
        QFAIL(label);
    }

private Q_SLOTS:
    void initTestCase()
    {
        PersistantData::LoadAll("trackchart");
        g_track_manager.folder = m_dir.path().toStdString();
        g_mark_manager.folder = m_dir.path().toStdString();
        graphicsClickPrecisionSq = 81;
        setMenuPresenter([this](std::unique_ptr<CActionSheetMenu> menu, OV_HWND) { m_menu = std::move(menu); });
        setMessageBoxPresenter([this](CMessageBoxRequest &) { ++m_questions; });
    }
    void init()
    {
        graphicsResolution = 1;
        COverlayTool::Deselect();
        g_track_manager.ClearAll();
        g_mark_manager.ClearAll();
        CTrackManager::doRecordTrack = false;
        COverlayGPSPosition::theLatestPosition.direction_source = CDataSpeedDirection::SOURCE_NONE;
        m_questions = 0;
    }

    // The line in the track's colour; a darker halo beside it while the
    // track is selected, none once it is not.
    void lineAndHalo()
    {
        auto v = openView();
        QVERIFY(v);
        COverlayTrack *t = trackAcross(*v, 300, 100, 700);
        t->line_appearance.color = GraphicsColor(1, 0, 0, 1);
        t->line_appearance.width = 2;
        t->Dispatch(COverlayObject::APPEARANCE);
        const QImage plain = frameOf(*v);
        const QRgb on = plain.pixel(400, 300);
        QVERIFY2(qRed(on) > 200 && qGreen(on) < 80 && qBlue(on) < 80, qPrintable(QString::number(on, 16)));
        // A tap beside the line, through the view's own hit test, selects
        // the track; one far from it does not.
        QVERIFY(!v->onTap(400, 340, graphicsClickPrecisionSq) || !COverlayTool::the_tool);
        QVERIFY(v->onTap(400, 304, graphicsClickPrecisionSq));
        QVERIFY(COverlayTool::the_tool);
        QVERIFY(COverlayTool::the_tool->GetSelectedTrackSection(nullptr) == t->sections[0]);
        const QImage selected = frameOf(*v);
        // The row below the 2 px line (rows 299 and 300) lies inside the
        // 3.6 px halo.
        QVERIFY2(brightness(selected.pixel(400, 301)) < brightness(plain.pixel(400, 301)) - 15,
                 qPrintable(QString("%1 vs %2").arg(brightness(selected.pixel(400, 301))).arg(brightness(plain.pixel(400, 301)))));
        QCOMPARE(brightness(selected.pixel(400, 320)), brightness(plain.pixel(400, 320)));
        COverlayTool::Deselect();
        t->Dispatch(COverlayObject::APPEARANCE);
        QCOMPARE(frameOf(*v).pixel(400, 301), plain.pixel(400, 301));
        // One point draws nothing and is not visible.
        auto *single = new COverlayTrack;
        single->addPoint(CTrackPoint{45, 13, 0, -9999, 0}, false);
        g_track_manager.push_back(single);
        QVERIFY(!single->sections[0]->isVisible());
    }

    // Where points crowd, the drawn copy keeps every point within one
    // pixel of the line drawn, and drops most of them.
    void thinnedWithinAPixel()
    {
        QRandomGenerator random(7);
        std::vector<FPoint> line;
        double x = 10, y = 10;
        for (int i = 0; i < 64; ++i) {
            x += random.bounded(0.6);
            y += random.bounded(0.8) - 0.3;
            line.push_back(FPoint{x, y});
        }
        std::vector<FPoint> drawn;
        for (int i : thinnedForScreen(line))
            drawn.push_back(line[size_t(i)]);
        QVERIFY(drawn.size() < line.size() / 4);
        QCOMPARE(drawn.front().x, line.front().x);
        QCOMPARE(drawn.back().y, line.back().y);
        for (const FPoint &p : line)
            QVERIFY(distanceToLine(p, drawn) <= 1.0 + 1e-9);
        // Spread-out points are all kept.
        const std::vector<FPoint> wide{{0, 0}, {50, 30}, {100, 0}, {150, 30}};
        QCOMPARE(thinnedForScreen(wide).size(), wide.size());
    }

    // Offscreen: a zigzag of sub-pixel steps draws within a pixel of the
    // full line.
    void thinnedFrameMatchesFullLine()
    {
        QImage full(200, 100, QImage::Format_RGB32), thin(200, 100, QImage::Format_RGB32);
        std::vector<FPoint> line;
        for (int i = 0; i < 64; ++i)
            line.push_back(FPoint{20 + i * 2.5, 50 + ((i % 3) - 1) * 0.4});
        std::vector<FPoint> drawn;
        for (int i : thinnedForScreen(line))
            drawn.push_back(line[size_t(i)]);
        for (auto [image, points] : {std::pair<QImage *, const std::vector<FPoint> *>{&full, &line}, std::pair<QImage *, const std::vector<FPoint> *>{&thin, &drawn}}) {
            image->fill(Qt::white);
            QPainter p(image);
            p.setPen(QPen(Qt::black, 1));
            std::vector<QPointF> q;
            for (const FPoint &f : *points)
                q.emplace_back(f.x, f.y);
            p.drawPolyline(q.data(), int(q.size()));
        }
        // Every dark pixel of one has a dark pixel within one pixel in the other.
        for (auto [a, b] : {std::pair{&full, &thin}, std::pair{&thin, &full}})
            for (int yy = 1; yy < 99; ++yy)
                for (int xx = 1; xx < 199; ++xx) {
                    if (qGray(a->pixel(xx, yy)) > 128)
                        continue;
                    bool near = false;
                    for (int dy = -1; dy <= 1 && !near; ++dy)
                        for (int dx = -1; dx <= 1 && !near; ++dx)
                            near = qGray(b->pixel(xx + dx, yy + dy)) <= 128;
                    QVERIFY2(near, qPrintable(QString("%1,%2").arg(xx).arg(yy)));
                }
    }

    // The texts: the point label and the list line.
    void texts()
    {
        auto *t = new COverlayTrack;
        QCOMPARE(t->getSubText(CSimpleGrid()), std::string("Empty track"));
        for (int i = 0; i < 3; ++i)
            t->addPoint(CTrackPoint{45 + i * 0.001, 13, 0, -9999, 0}, false);
        g_track_manager.push_back(t);
        double distance = -1;
        // No times: only the distance line.
        const std::string label = t->getPopupLabel(t->sections[0], 2, distance);
        QVERIFY(distance > 200 && distance < 250);
        QVERIFY(label.find('\n') == std::string::npos);
        QVERIFY(label.size() > 11 && label.compare(label.size() - 11, 11, " from start") == 0);
        QVERIFY(t->getSubText(CSimpleGrid()).find(", 3 points") != std::string::npos);
        QCOMPARE(t->getPopupLabel(nullptr, 0, distance), std::string());
    }

    // The menu entries by state.
    void menuEntries()
    {
        auto v = openView();
        QVERIFY(v);
        COverlayTrack *t = trackAcross(*v, 300, 100, 500, 30, "Walk");
        // The menu's title comes first, as a disabled entry.
        QCOMPARE(menuOf(t), (QStringList{"Walk", "Edit Track", "Speed Profile", "3D Fly-through", "Convert to Route",
                                          "Hide Track", "Lock Track", "Save Track As", "Delete Track"}));
        QCOMPARE(m_menu->title, std::string("Walk"));
        // A point in the middle selected: split.
        double lat, lon;
        v->ScreenTolatlong(300, 300, lat, lon);
        t->sections[0]->onTap(v.get(), FPoint{300, 300}, DblPoint{lon, lat});
        QVERIFY(menuOf(t).contains("Split Track"));
        // Locked: no join, split or conversion.
        t->setLocked(true);
        const QStringList locked = menuOf(t);
        QVERIFY(!locked.contains("Split Track") && !locked.contains("Convert to Route"));
        QVERIFY(locked.contains("Unlock Track"));
        t->setLocked(false);
        // Recording another track: neither resume nor stop here.
        COverlayGPSPosition::theLatestPosition.direction_source = CDataSpeedDirection::SOURCE_GPS;
        QVERIFY(menuOf(t).contains("Resume Recording"));
        g_track_manager.startTrackRecording();
        const QStringList other = menuOf(t);
        QVERIFY(!other.contains("Resume Recording") && !other.contains("Stop Recording"));
        QVERIFY(menuOf(g_track_manager.back()).contains("Stop Recording"));
        g_track_manager.stopTrackRecording();
    }

    // Joining: a track starting 30 px from the selected end is offered, one
    // 60 px away is not, nor a locked one.
    void joinOffers_data()
    {
        QTest::addColumn<double>("gap");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("offered");
        QTest::newRow("30 px") << 30.0 << false << true;
        QTest::newRow("60 px") << 60.0 << false << false;
        QTest::newRow("30 px, locked") << 30.0 << true << false;
    }
    void joinOffers()
    {
        QFETCH(double, gap);
        QFETCH(bool, locked);
        QFETCH(bool, offered);
        auto v = openView();
        QVERIFY(v);
        COverlayTrack *a = trackAcross(*v, 300, 100, 400, 20, "A");
        COverlayTrack *b = trackAcross(*v, 300, 400 + gap, 700, 20, "B");
        b->locked = locked ? 2 : 0;
        double lat, lon;
        v->ScreenTolatlong(400, 300, lat, lon);
        a->sections[0]->onTap(v.get(), FPoint{400, 300}, DblPoint{lon, lat});
        const QStringList entries = menuOf(a);
        QCOMPARE(entries.contains("Join Track"), offered);
        QVERIFY(!entries.contains("Split Track")); // the last point
        if (offered) {
            choose("Join Track");
            QCOMPARE(a->getTotalPoints(), 40); // b's first point added once, as the shared point
            QVERIFY(b->isDeleted());
        }
    }

    // "Delete Track" asks unless the track is unlocked and between 0 and
    // 60 s old.
    void deleteAsks_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("asks");
        QTest::newRow("30 s") << 30.0 << false << false;
        QTest::newRow("2 min") << 120.0 << false << true;
        QTest::newRow("30 s, locked") << 30.0 << true << true;
        QTest::newRow("created in the future") << -3600.0 << false << true;
    }
    void deleteAsks()
    {
        QFETCH(double, age);
        QFETCH(bool, locked);
        QFETCH(bool, asks);
        auto *t = new COverlayTrack;
        t->name = "Old";
        for (int i = 0; i < 3; ++i)
            t->addPoint(CTrackPoint{45 + i * 0.001, 13, 0, -9999, 0}, false);
        g_track_manager.push_back(t);
        t->created_time = CHeartbeat::Timestamp() - age;
        t->locked = locked ? 2 : 0;
        menuOf(t);
        choose("Delete Track");
        QCOMPARE(m_questions, asks ? 1 : 0);
        QCOMPARE(t->isDeleted(), !asks);
    }

    // The fly-through of a track with 240 direction samples advances half a
    // sample a step and ends after 480 steps.
    void flyThrough()
    {
        struct Flight : IFlyThrough
        {
            FlyThroughFunction progress;
            const CSyncable *flown = nullptr;
            void FlyThrough(CSyncable *object, FlyThroughFunction f, OV_HWND) override
            {
                flown = object;
                progress = std::move(f);
            }
            void EndFlyThrough() override {}
        } services;
        setFlyThrough(&services);
        auto *t = new COverlayTrack;
        for (int i = 0; i <= 240; ++i)
            t->addPoint(CTrackPoint{45 + i * 30 / 111132.95, 13, 1e9 + i, -9999, 0}, false);
        g_track_manager.push_back(t);
        menuOf(t);
        choose("3D Fly-through");
        setFlyThrough(nullptr);
        QCOMPARE(services.flown, static_cast<const CSyncable *>(t));
        QVERIFY(services.progress);
        FlyThroughProgress step;
        step.object = t;
        int steps = 0;
        double halfway = 0;
        while (services.progress(step)) {
            if (++steps == 2)
                halfway = step.latitude; // position 0.5: between samples 0 and 1
            QCOMPARE(step.heading, 0.0);
            QVERIFY(steps <= 480);
        }
        QCOMPARE(steps, 480);
        const double first = t->sections[0]->points[1].lat, second = t->sections[0]->points[2].lat;
        QVERIFY(std::fabs(halfway - (first + second) / 2) < 1e-9);
        step.object = nullptr;
        step.position = 0;
        QVERIFY(!services.progress(step)); // another object: ends
    }

    // "Save Track As" suggests the name made safe plus ".gpx" and hands the
    // chosen path to the GPX writer.
    void saveAs()
    {
        struct Writer : IGPXExport
        {
            std::string path;
            const COverlayTrack *written = nullptr;
            bool WriteTrack(const std::string &p, const COverlayTrack &track) override
            {
                path = p;
                written = &track;
                return true;
            }
        } writer;
        setGPXExport(&writer);
        std::string suggested;
        CFileOpenSaveDialog::setPresenter([&](CFileOpenSaveDialog *dialog) {
            suggested = dialog->file_name;
            dialog->finish({m_dir.path().toStdString() + "/out.gpx"});
        });
        auto *t = new COverlayTrack;
        t->name = "Round the Island 2";
        t->addPoint(CTrackPoint{45, 13, 0, -9999, 0}, false);
        g_track_manager.push_back(t);
        menuOf(t);
        choose("Save Track As");
        CFileOpenSaveDialog::setPresenter(nullptr);
        setGPXExport(nullptr);
        QCOMPARE(suggested, std::string("RoundtheIsland2.gpx"));
        QCOMPARE(writer.written, t);
        QCOMPARE(writer.path, m_dir.path().toStdString() + "/out.gpx");
    }

    // "Convert to Route": a route of the thinned points, the track hidden.
    void convertToRoute()
    {
        auto v = openView();
        QVERIFY(v);
        COverlayTrack *t = trackAcross(*v, 300, 100, 700, 50, "Coast");
        menuOf(t);
        choose("Convert to Route");
        QCOMPARE(g_mark_manager.routes.size(), size_t(1));
        COverlayRoute *r = g_mark_manager.routes[0];
        QCOMPARE(r->name, std::string("Coast-converted"));
        QCOMPARE(r->waypoints.size(), size_t(2)); // a straight line
        QVERIFY(!t->visible);
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    tst_TracksOnChart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_TracksOnChart.moc"
