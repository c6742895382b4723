// The chart in the real main window, pixel for pixel: the page shows the
// demo chart, the view is put at known places and zoom levels, and every
// screen pixel of the middle of the map is the pixel of the chart maker's
// source image that the view's transform puts there, in the colours the
// chart takes when it opens. The test runs at the screen's device pixel
// ratio and, registered a second time, at twice the scale (QT_SCALE_FACTOR=2),
// where a screen pixel is a device pixel of the window.
#include "charts/DemoChart.h"
#include "charts/ZentileView.h"
#include "core/GraphicsResolution.h"
#include "core/platform_utils.h"
#include "views/DisplayViewPage.h"
#include "views/DisplayViewZentile.h"

#include "MainWindowRig.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Whether the last draw of the chart was of the view at `level` with chart
// pixel `origin` at the top left, and had every square it needed.
bool drewComplete(const CZentileView &view, int level, const QPoint &origin)
{
    const CCachedZentile::square_map &grid = view.grid();
    const double toLevel = std::ldexp(1.0, -level);
    if (grid.level != level || grid.first_column != int(std::floor(origin.x() * toLevel / 256)) ||
        grid.first_row != int(std::floor(origin.y() * toLevel / 256)))
        return false;
    const bool waiting = std::any_of(grid.in_progress.begin(), grid.in_progress.end(), [](uint8_t b) { return b; });
    const bool any = std::any_of(grid.current.begin(), grid.current.end(), [](auto *s) { return s != nullptr; });
    return any && !waiting;
}

// The frames of the first main window (counted on the render thread from
// its first expose on) and, when the program told of its first complete
// chart frame, how many of them had been synchronised and swapped by then.
struct FirstFrameWatch : QObject
{
    std::atomic<int> synced{0}, swapped{0};
    std::atomic<int> syncedWhenTold{-1}, swappedWhenTold{-1};
    bool hooked = false;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (hooked || event->type() != QEvent::Expose)
            return false;
        if (auto *window = qobject_cast<QQuickWindow *>(watched)) {
            hooked = true;
            QCoreApplication::instance()->removeEventFilter(this);
            connect(window, &QQuickWindow::beforeSynchronizing, window, [this] { ++synced; }, Qt::DirectConnection);
            connect(window, &QQuickWindow::frameSwapped, window, [this] { ++swapped; }, Qt::DirectConnection);
        }
        return false;
    }
};
FirstFrameWatch *g_firstFrames = nullptr;
QtMessageHandler g_nextHandler = nullptr;

void noteFirstCompleteFrame(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_firstFrames && text.contains(QLatin1String("first complete chart frame")) &&
        g_firstFrames->syncedWhenTold.load() < 0) {
        g_firstFrames->swappedWhenTold = g_firstFrames->swapped.load();
        g_firstFrames->syncedWhenTold = g_firstFrames->synced.load();
    }
    if (g_nextHandler)
        g_nextHandler(type, context, text);
}

} // namespace

class tst_ChartPixels : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    QImage m_source; // the chart maker's source, in the colours of the opened chart
    double m_ratio = 1;
    FirstFrameWatch m_firstFrames;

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

private Q_SLOTS:
    void initTestCase()
    {
        // Watched from before the window is made; the test's own message
        // handler is in place by now.
        g_firstFrames = &m_firstFrames;
        qApp->installEventFilter(&m_firstFrames);
        g_nextHandler = qInstallMessageHandler(noteFirstCompleteFrame);
        QVERIFY(!installDemoChart().empty());
        m_window = rig::openMainWindow(m_engine, QSize(600, 440));
        QVERIFY(m_window);
        // Twice the scale when asked for: the window's device pixels are
        // then twice its logical ones, and so are the view's screen pixels.
        m_ratio = qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble();
        QCOMPARE(m_window->devicePixelRatio(), m_ratio);
        QCOMPARE(graphicsResolution, m_ratio);
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
        QCoreApplication::processEvents(); // the fit to the window, queued when the chart opened
        QCOMPARE(QFileInfo(QString::fromStdString(view()->chart()->path())).fileName(), QString("solent_demo.ztl"));

        m_source = QImage(ovtest::sourceDir() + "/tests/data/charts/demo/solent_demo.png")
                       .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(m_source.size(), QSize(view()->imageWidth(), view()->imageHeight()));
        for (int y = 0; y < m_source.height(); ++y) {
            auto *line = reinterpret_cast<uint32_t *>(m_source.scanLine(y));
            for (int x = 0; x < m_source.width(); ++x)
                line[x] = 0xFF000000u | AdjustMapRGB(line[x] & 0xFFFFFF);
        }
    }

    // The first complete chart frame is told once it is on screen: after
    // the frame it was painted in has been swapped, not while it is painted.
    void firstCompleteFrameToldWhenShown()
    {
        QVERIFY(g_firstFrames && g_firstFrames->hooked);
        QTRY_VERIFY_WITH_TIMEOUT(g_firstFrames->syncedWhenTold.load() >= 0, ovtest::kHangMs);
        QVERIFY(g_firstFrames->syncedWhenTold.load() >= 1);
        QCOMPARE(g_firstFrames->swappedWhenTold.load(), g_firstFrames->syncedWhenTold.load());
    }

    void cleanupTestCase()
    {
        g_firstFrames = nullptr;
        destroyMainWindow(m_engine);
        theAppEngine = nullptr;
        // The X server's graphics driver keeps memory until the process ends.
        keepGraphicsDriversLoaded();
    }

    // The view at a zoom level with a chart pixel at the screen's top left
    // (whole pixels: a screen pixel then shows one chart pixel whole), put so
    // that the map's middle shows about `middle`, whatever the window's size
    // (a window manager may have maximised it).
    void sourcePixels_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QPoint>("middle");
        QTest::newRow("level 0, west") << 0 << QPoint(1212, 1884);
        QTest::newRow("level 0, east") << 0 << QPoint(3262, 2184);
        QTest::newRow("level -1, twice the size") << -1 << QPoint(2356, 1342);
        QTest::newRow("level -2, four times the size") << -2 << QPoint(3028, 1296);
    }
    void sourcePixels()
    {
        QFETCH(int, level);
        QFETCH(QPoint, middle);
        rig::Capture capture; // a hint box would cover the chart
        CZentileView *v = view();
        QVERIFY(v);
        const double scale = std::ldexp(1.0, -level);
        const QSizeF mapSize = QSizeF(chartWindow()->width(), chartWindow()->height()) * m_ratio / scale;
        const QPoint origin(int(std::floor(middle.x() - mapSize.width() / 2)),
                            int(std::floor(middle.y() - mapSize.height() / 2)));
        for (int i = 0; i < 50 && v->isEasing(); ++i)
            v->onTimer();
        v->setView(level, origin.x(), origin.y());
        QCOMPARE(v->level(), level);

        // The first grab after which the view reports a draw of this view
        // with every square decoded holds the whole chart.
        // A late window size can make the page choose another screen layout
        // and build its map view anew: the view is asked for again each time.
        QImage shot;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (view() != v) {
                    v = view();
                    if (!v || v->isOpening() || !v->chart())
                        return false;
                    v->setView(level, origin.x(), origin.y());
                }
                shot = m_window->grabWindow();
                return v && drewComplete(*v, level, origin);
            },
            ovtest::kHangMs));
        QCOMPARE(shot.size(), m_window->size() * m_ratio);
        shot = shot.convertToFormat(QImage::Format_RGB32);
        const QString shots = QCoreApplication::applicationDirPath() + "/tst_ChartPixels_shots";
        QDir().mkpath(shots);
        shot.save(shots + QString("/%1_level%2_ratio%3.png").arg(origin.x()).arg(level).arg(m_ratio));

        // The middle half of the map item, in device pixels (the controls
        // float over its edges).
        CDVI_Zentile_Window *item = chartWindow();
        const QRectF logical = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRect device(int(std::ceil((logical.left() + logical.width() / 4) * m_ratio)),
                           int(std::ceil((logical.top() + logical.height() / 4) * m_ratio)),
                           int(logical.width() / 2 * m_ratio), int(logical.height() / 2 * m_ratio));
        const QPointF itemOrigin = logical.topLeft() * m_ratio;
        // The part compared lies on the chart.
        const QRectF onChart((device.left() - itemOrigin.x()) / scale + origin.x(),
                             (device.top() - itemOrigin.y()) / scale + origin.y(), device.width() / scale,
                             device.height() / scale);
        QVERIFY2(QRectF(m_source.rect()).contains(onChart), qPrintable(QString("%1,%2 %3x%4")
                                                                             .arg(onChart.left())
                                                                             .arg(onChart.top())
                                                                             .arg(onChart.width())
                                                                             .arg(onChart.height())));
        int compared = 0, wrong = 0;
        QString first;
        for (int y = device.top(); y <= device.bottom(); ++y) {
            const auto *line = reinterpret_cast<const uint32_t *>(shot.constScanLine(y));
            const int cy = int(std::floor((y - itemOrigin.y()) / scale + origin.y()));
            const auto *source = reinterpret_cast<const uint32_t *>(m_source.constScanLine(cy));
            for (int x = device.left(); x <= device.right(); ++x) {
                const int cx = int(std::floor((x - itemOrigin.x()) / scale + origin.x()));
                ++compared;
                if ((line[x] & 0xFFFFFF) != (source[cx] & 0xFFFFFF) && wrong++ == 0)
                    first = QString("screen %1,%2 shows %3, chart pixel %4,%5 is %6")
                                .arg(x)
                                .arg(y)
                                .arg(line[x] & 0xFFFFFF, 6, 16, QChar('0'))
                                .arg(cx)
                                .arg(cy)
                                .arg(source[cx] & 0xFFFFFF, 6, 16, QChar('0'));
            }
        }
        QCOMPARE(compared, device.width() * device.height());
        QVERIFY(compared >= 250 * 180 * m_ratio * m_ratio);
        QVERIFY2(wrong == 0, qPrintable(QString("%1 of %2 pixels differ; %3").arg(wrong).arg(compared).arg(first)));
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    // Drawn for real on the X server of xvfb-run, not on the offscreen platform.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_ChartPixels test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ChartPixels.moc"
