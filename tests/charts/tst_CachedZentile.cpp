// The cached chart renderer: frames of the test charts compared with their
// source images, stand-ins from the next coarser and finer level while
// squares are missing, the grid and cache rules, re-reads after chunk data
// arrived, and status texts from the decode threads handed to the GUI thread.
#include "charts/CachedZentile.h"

#include "MapViewFixtures.h"
#include "support/TestShell.h"
#include "charts/CachedZentile_WebWorker.h"
#include "charts/ZentileView.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <memory>
#include <thread>

using namespace mvtest;

namespace {

// A renderer that counts the news of decoded squares.
class TellingRenderer : public CCachedZentile
{
public:
    TellingRenderer() : CCachedZentile(OV_HWND()) {}
    int told = 0;

protected:
    void OutputArrived() override
    {
        QVERIFY(QThread::currentThread() == qApp->thread());
        ++told;
    }
};

template <class R = CCachedZentile>
std::unique_ptr<R> openRenderer(const char *name)
{
    std::unique_ptr<R> r;
    if constexpr (std::is_same_v<R, CCachedZentile>)
        r = std::make_unique<R>(OV_HWND());
    else
        r = std::make_unique<R>();
    bool done = false, ok = false;
    r->Open(OV_HWND(), chartPath(name).c_str(), [&](bool result) {
        done = true;
        ok = result;
    });
    if (!QTest::qWaitFor([&] { return done; }, ovtest::kHangMs) || !ok)
        return nullptr;
    return r;
}

QImage replicate(const QImage &src, int factor)
{
    return src.scaled(src.width() * factor, src.height() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace

class tst_CachedZentile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ovtest::isolateUserFolders(); }

    // Level 0 and magnified levels are pixel-exact copies of the source
    // image, whatever the origin and the rectangle's place.
    void framesMatchTheSource_data()
    {
        QTest::addColumn<QString>("chart");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("ox");
        QTest::addColumn<int>("oy");
        QTest::newRow("coastal, level 0, origin 0") << "solent_coastal" << 0 << 0 << 0;
        QTest::newRow("coastal, level 0, odd origin") << "solent_coastal" << 0 << 37 << 91;
        QTest::newRow("harbour, level 0") << "solent_harbour" << 0 << 5 << 300;
        QTest::newRow("coastal, level -1") << "solent_coastal" << -1 << 300 << 100;
        QTest::newRow("approach, level -2") << "solent_approach" << -2 << 123 << 77;
        QTest::newRow("fiji, level 0") << "fiji_antimeridian" << 0 << 200 << 3;
    }
    void framesMatchTheSource()
    {
        QFETCH(QString, chart);
        QFETCH(int, level);
        QFETCH(int, ox);
        QFETCH(int, oy);
        const QByteArray name = chart.toUtf8();
        auto r = openRenderer(name.constData());
        QVERIFY(r);
        const QImage source = sourceImage(name.constData());
        QCOMPARE(source.width(), r->imageWidth());
        const int f = 1 << -level;
        const QImage expected = replicate(source, f);
        // The frame's rectangle starts at (10, 20) and runs past the chart.
        const int w = 700, h = 500;
        const QImage frame = drawSettled(*r, w, h, [&](QPainter &p) {
            r->Draw(&p, FRect{10, 20, double(w), double(h)}, FPoint(ox, oy), level);
        });
        const QRect area = QRect(10, 20, w - 10, h - 20) & QRect(10, 20, expected.width() - ox * f, expected.height() - oy * f);
        QVERIFY(!area.isEmpty());
        keepArtifact(frame, QString("renderer_%1_level%2").arg(chart).arg(level));
        QCOMPARE(differing(frame, area, expected, ox * f - 10, oy * f - 20), 0);
    }

    // A frame drawn through a scaling painter (a zoom under way), smoothly,
    // is the unscaled frame magnified: no seam along the squares' edges and
    // no shift, whatever fraction of a pixel the origin falls on. A frame
    // drawn onto pixels of another layout is the same frame.
    void scaledFrameIsTheFrameMagnified_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("ox");
        QTest::addColumn<double>("oy");
        QTest::addColumn<double>("scale");
        QTest::newRow("level 0, x1.5") << 0 << 37.0 << 91.0 << 1.5;
        QTest::newRow("level 1, half-pixel origin, x1.3") << 1 << 37.0 << 91.0 << 1.3;
        QTest::newRow("level 0, fractional origin, x0.8") << 0 << 40.25 << 60.5 << 0.8;
        QTest::newRow("level -1, x1.75") << -1 << 100.0 << 50.0 << 1.75;
    }
    void scaledFrameIsTheFrameMagnified()
    {
        QFETCH(int, level);
        QFETCH(double, ox);
        QFETCH(double, oy);
        QFETCH(double, scale);
        auto r = openRenderer("solent_coastal");
        QVERIFY(r);
        const int w = 520, h = 400;
        const auto hints = QPainter::Antialiasing | QPainter::SmoothPixmapTransform;
        // The unscaled frame from the whole level pixel before the origin,
        // laid the fraction further.
        const double f = std::ldexp(1.0, -level);
        const double fx = ox * f - std::floor(ox * f), fy = oy * f - std::floor(oy * f);
        const QImage plain = drawSettled(*r, w + 1, h + 1, [&](QPainter &p) {
            p.setRenderHints(hints);
            r->Draw(&p, FRect{0, 0, double(w + 1), double(h + 1)}, FPoint(ox - fx / f, oy - fy / f), level);
        });
        const QTransform zoom = QTransform::fromTranslate(260, 200).scale(scale, scale).translate(-260, -200);
        QImage scaled(w, h, QImage::Format_RGB32), expected(w, h, QImage::Format_RGB32);
        for (QImage *image : {&scaled, &expected}) {
            image->fill(kBlank);
            QPainter p(image);
            p.setRenderHints(hints);
            p.setTransform(zoom);
            if (image == &scaled)
                r->Draw(&p, FRect{0, 0, double(w), double(h)}, FPoint(ox, oy), level);
            else
                p.drawImage(QPointF(-fx, -fy), plain);
        }
        keepArtifact(scaled, QString("renderer_scaled_%1").arg(QTest::currentDataTag()));
        // Where the chart lies in the frame, as drawn, away from its border.
        const QRectF chart = QRectF(-ox * f, -oy * f, r->imageWidth() * f, r->imageHeight() * f) & QRectF(0, 0, w, h);
        const QRect area = zoom.mapRect(chart).toAlignedRect().adjusted(3, 3, -3, -3) & scaled.rect();
        int worst = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb a = scaled.pixel(x, y), b = expected.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        QVERIFY2(worst <= 2, qPrintable(QString("a channel differs by %1").arg(worst)));

        if (fx == 0 && fy == 0) {
            QImage other(w, h, QImage::Format_RGBA8888_Premultiplied);
            QPainter p(&other);
            p.setRenderHints(hints);
            r->Draw(&p, FRect{0, 0, double(w), double(h)}, FPoint(ox, oy), level);
            p.end();
            QCOMPARE(differing(other.convertToFormat(QImage::Format_RGB32), chart.toAlignedRect().adjusted(1, 1, -1, -1),
                               plain, 0, 0),
                     0);
        }
    }

    // Reduced levels blend 2 x 2 samples: the frame equals the chart's own
    // reduced read of the same area, placed square by square.
    void reducedFrameIsAssembledFromSquares()
    {
        auto r = openRenderer("solent_coastal");
        QVERIFY(r);
        const QImage frame = drawSettled(*r, 400, 300, [&](QPainter &p) {
            r->Draw(&p, FRect{0, 0, 400, 300}, FPoint(0, 0), 1);
        });
        QImage direct(384, 256, QImage::Format_RGB32);
        CZentile::ThreadDataForRead data;
        QCOMPARE(r->chart()->ReadRectRGB(0, 0, 384, 256, 384, 1, reinterpret_cast<unsigned *>(direct.bits()), &data), 0);
        QCOMPARE(differing(frame, QRect(0, 0, 384, 256), direct, 0, 0), 0);
    }

    void noChart()
    {
        CCachedZentile r{OV_HWND()};
        QImage frame(50, 50, QImage::Format_RGB32);
        frame.fill(kBlank);
        QPainter p(&frame);
        QVERIFY(!r.Draw(&p, FRect{0, 0, 50, 50}, FPoint(0, 0), 0));
        p.end();
        QCOMPARE(frame.pixel(25, 25), qRgb(255, 255, 255));
        QCOMPARE(r.getScaleAt(10, 10), 0.0);
        QCOMPARE(r.getZTLScaleAtCenter(), 0.0);
        QVERIFY(!r.TimerCallback());
        QVERIFY(!r.CurrentChartDoesContain(50.7, -1.3));

        bool called = false, ok = true;
        r.Open(OV_HWND(), "/nonexistent/chart.ztl", [&](bool result) {
            called = true;
            ok = result;
        });
        QTRY_VERIFY_WITH_TIMEOUT(called, ovtest::kHangMs);
        QVERIFY(!ok);
        QVERIFY(!r.chart());
    }

    // Zooming in: the old level's squares stand in, magnified twice, until
    // the new ones arrive; zooming out: up to four finer squares per cell.
    void standInsWhileSquaresAreMissing()
    {
        auto r = openRenderer("solent_coastal");
        QVERIFY(r);
        const QImage source = sourceImage("solent_coastal");
        drawSettled(*r, 800, 600, [&](QPainter &p) { r->Draw(&p, FRect{0, 0, 800, 600}, FPoint(0, 0), 0); });

        // First frame at level -1: nothing of that level is decoded yet.
        QImage frame(600, 400, QImage::Format_RGB32);
        frame.fill(kBlank);
        {
            QPainter p(&frame);
            r->Draw(&p, FRect{0, 0, 600, 400}, FPoint(100, 50), -1);
        }
        keepArtifact(frame, "renderer_zoom_in_first_frame");
        QCOMPARE(countBlank(frame, frame.rect()), 0);
        QCOMPARE(differing(frame, frame.rect(), replicate(source, 2), 200, 100), 0);

        // And straight out again to level 1: the level-0 squares, halved.
        QImage out(384, 256, QImage::Format_RGB32);
        out.fill(kBlank);
        {
            QPainter p(&out);
            r->Draw(&p, FRect{0, 0, 384, 256}, FPoint(0, 0), 1);
        }
        QCOMPARE(countBlank(out, out.rect()), 0);
        QCOMPARE(out.pixel(100, 100), source.pixel(200, 200));
    }

    // Once the coarse level is in the cache, a pan at the finer level never
    // shows a blank square, whatever the decode pool is doing.
    void panNeverShowsBlank()
    {
        auto r = openRenderer("solent_coastal");
        QVERIFY(r);
        drawSettled(*r, 800, 600, [&](QPainter &p) { r->Draw(&p, FRect{0, 0, 800, 600}, FPoint(0, 0), 0); });
        QImage frame(640, 480, QImage::Format_RGB32);
        int frames = 0;
        for (int step = 0; step < 120; ++step) {
            // Image origin moves right and down across the chart and back.
            const int t = step < 60 ? step : 120 - step;
            const FPoint origin(t * 7, t * 3);
            frame.fill(kBlank);
            QPainter p(&frame);
            r->Draw(&p, FRect{0, 0, 640, 480}, origin, -1);
            p.end();
            // Only cells over the chart (768 x 512 image pixels) count.
            const QRect area = QRect(0, 0, 640, 480) & QRect(0, 0, int((768 - origin.x) * 2), int((512 - origin.y) * 2));
            QCOMPARE(countBlank(frame, area), 0);
            if (step == 30)
                keepArtifact(frame, "renderer_pan_frame");
            ++frames;
            if (step % 3 == 0)
                QThread::msleep(1);
        }
        QCOMPARE(frames, 120);
    }

    void grid_data()
    {
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("left");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("firstRow");
        QTest::addColumn<int>("firstColumn");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("coarseRows");
        QTest::addColumn<int>("coarseColumns");
        QTest::newRow("aligned") << 0.0 << 0.0 << 512 << 256 << 0 << 0 << 1 << 2 << 1 << 1;
        QTest::newRow("one pixel over") << 0.0 << 0.0 << 513 << 257 << 0 << 0 << 2 << 3 << 1 << 2;
        QTest::newRow("negative corner") << -10.0 << -300.0 << 100 << 100 << -1 << -2 << 2 << 2 << 2 << 1;
        QTest::newRow("odd first cell") << 256.0 << 256.0 << 512 << 512 << 1 << 1 << 2 << 2 << 2 << 2;
    }
    void grid()
    {
        QFETCH(double, top);
        QFETCH(double, left);
        QFETCH(int, w);
        QFETCH(int, h);
        CCachedZentile::square_map g;
        g.setup(top, left, w, h, 0);
        QTEST(g.first_row, "firstRow");
        QTEST(g.first_column, "firstColumn");
        QTEST(g.rows, "rows");
        QTEST(g.columns, "columns");
        QTEST(g.coarse_rows, "coarseRows");
        QTEST(g.coarse_columns, "coarseColumns");
        QCOMPARE(int(g.fine.size()), 4 * g.rows * g.columns);
    }

    void cellRules()
    {
        CCachedZentile::square_map g;
        g.setup(0, 0, 512, 512, 0);
        CCachedZentile::DIB_square a, b, c, coarse, fine, outside;
        a.level = b.level = c.level = 0;
        a.x = b.x = c.x = 256;
        a.level_deficit = 2;
        b.level_deficit = 2;
        c.level_deficit = 1;
        QVERIFY(g.set(&a));
        QVERIFY(!g.set(&b)); // a tie keeps the one already placed
        QCOMPARE(b.level, -999);
        QVERIFY(g.set(&c)); // a smaller deficit wins
        QCOMPARE(a.level, -999);
        QCOMPARE(g.cell(0, 1), &c);
        coarse.level = 1;
        QVERIFY(!g.set(&coarse));
        QCOMPARE(g.coarse[0], &coarse);
        fine.level = -1;
        fine.x = 768;
        fine.y = 256;
        QVERIFY(!g.set(&fine));
        QCOMPARE(g.fine[1 * 4 + 3], &fine);
        outside.level = 0;
        outside.x = 512;
        QVERIFY(!g.set(&outside));
        QVERIFY(!g.set_in_progress(&outside));
        CCachedZentile::DIB_square empty;
        QVERIFY(!g.set(&empty));

        RECT box;
        g.setup(0, 1024, 1024, 300, 0);
        g.get_chunk_box(box, 0);
        QCOMPARE(box.left, 1);
        QCOMPARE(box.right, 2);
        QCOMPARE(box.bottom, 1);
        g.get_chunk_box(box, 2); // at level 2 a level pixel is 4 image pixels
        QCOMPARE(box.left, 4);
        QCOMPARE(box.right, 8);
    }

    void squareGeometry()
    {
        CCachedZentile::DIB_square s;
        s.level = 1;
        s.x = 512;
        s.y = 1024;
        QCOMPARE(s.ChunkKey(), CZentile::positionKey(1, 2));
        QVERIFY(s.Overlaps(RECT{1500, 2500, 1600, 2600}));
        QVERIFY(!s.Overlaps(RECT{1536, 2048, 1600, 2600})); // right edge exclusive
        s.level = -2;
        s.x = 4096;
        s.y = 0;
        QCOMPARE(s.ChunkKey(), CZentile::positionKey(1, 0));
        s.Invalidate(); // an empty square covers nothing
        QVERIFY(!s.Overlaps(RECT{-2147483647, -2147483647, 2147483647, 2147483647}));
    }

    // A square waiting for chunk data whose chunk arrived is drawn once more
    // with its old pixels, and a fresh read of its cell is queued in the same
    // draw. A square emptied while it waited is left as it is.
    void squareReadAgainWhenItsChunkArrives()
    {
        auto r = openRenderer("solent_coastal");
        QVERIFY(r);
        drawSettled(*r, 512, 512, [&](QPainter &p) { r->Draw(&p, FRect{0, 0, 512, 512}, FPoint(0, 0), 0); });
        CCachedZentile::DIB_square *s = r->squares().front();
        while (s && !(s->level == 0 && s->x == 256 && s->y == 0))
            s = s->next;
        QVERIFY(s);
        s->state = 1;
        // Not the last square: the fresh read below takes that one.
        CCachedZentile::DIB_square *emptied = r->squares().back()->prev;
        QVERIFY(emptied && emptied != s);
        emptied->Invalidate();
        emptied->state = 1;
        r->worker()->web().ChunkArrived(0, 0, 0);
        QVERIFY(r->TimerCallback());
        QImage frame(512, 512, QImage::Format_RGB32);
        frame.fill(kBlank);
        {
            QPainter p(&frame);
            r->Draw(&p, FRect{0, 0, 512, 512}, FPoint(0, 0), 0);
        }
        QCOMPARE(s->state, 2);
        QCOMPARE(emptied->level, -999);
        QCOMPARE(emptied->state, 1);
        QCOMPARE(countBlank(frame, QRect(256, 0, 256, 256)), 0);
        // The fresh read is queued or already taken by the pool.
        QVERIFY(r->grid().cell(0, 1) == nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(r->TimerCallback(), ovtest::kHangMs);
    }

    void cacheHoldsThreeSquaresPerCell()
    {
        auto r = openRenderer("solent_harbour");
        QVERIFY(r);
        drawSettled(*r, 600, 400, [&](QPainter &p) { r->Draw(&p, FRect{0, 0, 600, 400}, FPoint(0, 0), 0); });
        const int cells = r->grid().rows * r->grid().columns;
        QCOMPARE(cells, 6);
        QVERIFY(r->squares().count() >= 3 * cells);
        r->InvalidateAllDibs();
        QCOMPARE(r->squares().count(), 0);
        QVERIFY(!r->worker());
    }

    // Every cell of a drawn frame either shows its square or waits for it,
    // the cells queued by that very draw included: a frame counts as
    // complete only when nothing waits.
    void queuedCellsWaitFromTheirFirstDraw()
    {
        auto r = openRenderer("solent_coastal");
        QVERIFY(r);
        drawSettled(*r, 512, 512, [&](QPainter &p) { r->Draw(&p, FRect{0, 0, 512, 512}, FPoint(0, 0), 0); });
        QImage frame(768, 512, QImage::Format_RGB32);
        {
            QPainter p(&frame);
            r->Draw(&p, FRect{0, 0, 768, 512}, FPoint(0, 0), 0);
        }
        const CCachedZentile::square_map &g = r->grid();
        int shown = 0, waiting = 0;
        for (int row = 0; row < g.rows; ++row)
            for (int column = 0; column < g.columns; ++column) {
                const bool has = g.cell(row, column) != nullptr;
                QVERIFY2(has || g.cellInProgress(row, column), qPrintable(QString("cell %1,%2").arg(row).arg(column)));
                shown += has;
                waiting += !has;
            }
        QVERIFY(shown > 0);
        QVERIFY(waiting > 0);
    }

    // Decoded squares are told to the owner on the GUI thread as they come
    // back, without waiting for its timer; once per batch that nobody took
    // yet, and again after a draw took them. A renderer that is gone before
    // the news arrives hears nothing.
    void decodedSquaresAreToldWithoutATick()
    {
        auto r = openRenderer<TellingRenderer>("solent_coastal");
        QVERIFY(r);
        QImage frame(512, 512, QImage::Format_RGB32);
        {
            QPainter p(&frame);
            r->Draw(&p, FRect{0, 0, 512, 512}, FPoint(0, 0), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(r->told >= 1, ovtest::kHangMs);
        drawSettled(*r, 512, 512, [&](QPainter &p) { r->Draw(&p, FRect{0, 0, 512, 512}, FPoint(0, 0), 0); });
        const int before = r->told;
        {
            QPainter p(&frame);
            r->Draw(&p, FRect{0, 0, 512, 512}, FPoint(1024, 512), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(r->told > before, ovtest::kHangMs);

        auto gone = openRenderer<TellingRenderer>("solent_harbour");
        QVERIFY(gone);
        {
            QPainter p(&frame);
            gone->Draw(&p, FRect{0, 0, 512, 512}, FPoint(0, 0), 0);
        }
        // Squares wait in the output list: their news is posted and not yet
        // delivered (no events run here).
        QElapsedTimer waited;
        waited.start();
        while (!gone->TimerCallback() && waited.elapsed() < ovtest::kHangMs)
            QThread::yieldCurrentThread();
        QVERIFY(gone->TimerCallback());
        gone.reset();
        QCoreApplication::processEvents();
    }

    // Decode threads must not touch the status banner themselves: the text
    // reaches the GUI thread through its event queue, once.
    void missingDataMessageOnGuiThread()
    {
        ovtest::TestShell app;
        CZentileView::automatic_download = false;
        std::thread t([] {
            CCachedZentile::CWorker::MissingDataCallback(nullptr, nullptr, 0, 0, 4, 1);
            CCachedZentile::CWorker::MissingDataCallback(nullptr, nullptr, 0, 0, 4, 1);
        });
        t.join();
        QCOMPARE(app.statusMessage(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(app.statusMessage(), QString(CCachedZentile::kDownloadDisabledMessage), ovtest::kHangMs);
        app.setStatusMessage("other");
        QCoreApplication::processEvents();
        QCOMPARE(app.statusMessage(), QString("other")); // shown once only

        CZentileView::automatic_download = true;
        std::thread t2([] { CCachedZentile::CWorker::MissingDataCallback(nullptr, nullptr, 0, 0, 4, 1); });
        t2.join();
        QTRY_COMPARE_WITH_TIMEOUT(app.statusMessage(), QString(), ovtest::kHangMs);
    }

    // Squares queued before any draw: once they are decoded, the first draw
    // is whole and shows what a settled draw shows. A different first draw
    // (another level, another place) still gets what it needs.
    void prefetchMakesTheFirstDrawWhole_data()
    {
        QTest::addColumn<QPointF>("origin");
        QTest::addColumn<int>("level");
        QTest::addColumn<QPointF>("drawnOrigin");
        QTest::addColumn<int>("drawnLevel");
        QTest::newRow("as queued") << QPointF(300, 200) << 0 << QPointF(300, 200) << 0;
        QTest::newRow("magnified, unaligned") << QPointF(1031, 517) << -1 << QPointF(1031, 517) << -1;
        QTest::newRow("reduced") << QPointF(0, 0) << 1 << QPointF(0, 0) << 1;
        QTest::newRow("drawn elsewhere") << QPointF(0, 0) << 0 << QPointF(900, 600) << 1;
    }
    void prefetchMakesTheFirstDrawWhole()
    {
        QFETCH(QPointF, origin);
        QFETCH(int, level);
        QFETCH(QPointF, drawnOrigin);
        QFETCH(int, drawnLevel);
        auto r = openRenderer("solent_coastal");
        QVERIFY(r);
        const FRect rect{0, 0, 700, 500};
        r->Prefetch(rect, FPoint(origin.x(), origin.y()), level);
        QVERIFY(r->worker());
        QVERIFY(!r->grid().in_progress.empty());
        QTRY_VERIFY_WITH_TIMEOUT(r->worker()->queuedCount() == 0 && !r->isLoading() && r->TimerCallback(),
                                 ovtest::kHangMs);
        const auto drawAt = [&](QPainter &p) { r->Draw(&p, rect, FPoint(drawnOrigin.x(), drawnOrigin.y()), drawnLevel); };
        QImage first(700, 500, QImage::Format_RGB32);
        first.fill(kBlank);
        {
            QPainter p(&first);
            drawAt(p);
        }
        const bool same = origin == drawnOrigin && level == drawnLevel;
        QCOMPARE(gridComplete(*r), same);
        const QImage settled = drawSettled(*r, 700, 500, drawAt);
        QVERIFY(gridComplete(*r));
        if (same)
            QCOMPARE(first, settled);
    }

    // A view queues its first frame's squares as soon as it has both the
    // chart and its size, whichever comes last; from then on the draws
    // queue.
    void viewQueuesItsFirstFrameBeforeItsFirstDraw_data()
    {
        QTest::addColumn<bool>("sizedFirst");
        QTest::newRow("sized, then opened") << true;
        QTest::newRow("opened, then sized") << false;
    }
    void viewQueuesItsFirstFrameBeforeItsFirstDraw()
    {
        QFETCH(bool, sizedFirst);
        CZentileView view{OV_HWND()};
        if (sizedFirst)
            view.setScreenRect(0, 0, 640, 480);
        bool done = false, ok = false;
        view.onOpen(OV_HWND(), chartPath("solent_coastal").c_str(), false, [&](bool result) {
            done = true;
            ok = result;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, ovtest::kHangMs);
        QVERIFY(ok);
        QCOMPARE(view.worker() != nullptr, sizedFirst);
        if (!sizedFirst)
            view.setScreenRect(0, 0, 640, 480);
        QVERIFY(view.worker());
        const auto allQueuedOrShown = [&] {
            const CCachedZentile::square_map &g = view.grid();
            if (g.level != view.level() || g.rows < 1)
                return false;
            for (int row = 0; row < g.rows; ++row)
                for (int column = 0; column < g.columns; ++column)
                    if (!g.cell(row, column) && !g.cellInProgress(row, column))
                        return false;
            return true;
        };
        QVERIFY(allQueuedOrShown());
        const int narrow = view.grid().columns;
        view.setScreenRect(0, 0, 1600, 1200);
        QCOMPARE(view.grid().columns, narrow);

        QImage frame(1600, 1200, QImage::Format_RGB32);
        {
            QPainter p(&frame);
            view.onDraw(&p, 0, 0, 1600, 1200);
        }
        QVERIFY(view.grid().columns > narrow);
        QVERIFY(allQueuedOrShown());
    }

    void missingDataMarksTheSquare()
    {
        auto r = openRenderer("solent_coastal");
        QVERIFY(r);
        QImage frame(10, 10, QImage::Format_RGB32);
        {
            QPainter p(&frame);
            r->Draw(&p, FRect{0, 0, 10, 10}, FPoint(0, 0), 0);
        }
        CCachedZentile::CWorker::Job job;
        CCachedZentile::DIB_square s;
        job.owner = r->worker();
        job.square = &s;
        CZentileView::automatic_download = true;
        CCachedZentile::CWorker::MissingDataCallback(&job, reinterpret_cast<CZentile::CChunkFile *>(&s), 2, 3, 5, 1);
        job.square = nullptr;
        QCOMPARE(s.state, 1);
        const auto needed = r->worker()->web().neededCopy();
        QCOMPARE(int(needed.size()), 1);
        QCOMPARE(needed.begin()->first.row(), 2);
        QCOMPARE(needed.begin()->first.column(), 3);
        QCOMPARE(needed.begin()->second, 5);
        QCOMPARE(r->worker()->web().wantedLevel(), 1);
        QVERIFY(r->worker()->web().hasChunkFile());
    }
};

QTEST_MAIN(tst_CachedZentile)
#include "tst_CachedZentile.moc"
