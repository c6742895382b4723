// The map list on the real chart page: a chunked chart chosen in the list
// opens on the page; the route menu on that chart stores the enclosed area
// and the corridor of a route from the loopback chunk server, and the list's
// chunk view then outlines exactly the chunks stored, one outline per run of
// a chunk row, which Done takes away again.
#include "MainWindowRig.h"

#include "../charts/ChunkFixture.h"

#include "catalogue/ChartList.h"
#include "catalogue/ZentileDownloader.h"
#include "charts/ZentileView.h"
#include "charts/OverlayTool.h"
#include "core/file_utils.h"
#include "core/formatMessage.h"
#include "core/platform_utils.h"
#include "dialogs/Dlg_map_details.h"
#include "dialogs/Dlg_map_list.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayServices.h"
#include "overlays/TrackManager.h"
#include "ui/TreeModel.h"
#include "views/DisplayViewZentile.h"

#include "support/Rig.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

const char *const kChunks = "chunks.test";
const char *const kRemote = "/mapchunks/coastal.zt3";

TreeViewNode *nodeOfPath(TreeViewNode *node, const std::string &path)
{
    if (node->data && static_cast<const CChartOutline *>(node->data)->path == path)
        return node;
    for (int i = 0; i < node->count(); ++i)
        if (TreeViewNode *found = nodeOfPath(node->childNode(i), path))
            return found;
    return nullptr;
}

} // namespace

class tst_MapListPage : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    QTemporaryDir m_served;
    std::unique_ptr<ovtest::Rig> m_rig;
    chunkfixture::Image m_image; // 3 x 2 chunks of 1024 pixels
    std::vector<unsigned char> m_store;
    QString m_chart;

    CDVI_Zentile_Window *chartWindow() const
    {
        CDisplayViewPage *page = theApp ? theApp->currentPageItem() : nullptr;
        return page ? page->findChild<CDVI_Zentile_Window *>() : nullptr;
    }
    CZentileView *view() const
    {
        CDVI_Zentile_Window *w = chartWindow();
        return w && w->mapItem() ? w->mapItem()->view() : nullptr;
    }
    void settle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->property("pageTransitionInProgress").toBool(), ovtest::kHangMs);
        QTRY_COMPARE_WITH_TIMEOUT(inactivityHoldCount(), 0, ovtest::kHangMs);
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
        for (int i = 0; i < 200 && view()->isEasing(); ++i)
            view()->onTimer();
    }

    // The map list from the map button.
    CDlg_map_list *openList()
    {
        reportUserActivity();
        auto *button = chartWindow()->findChild<QQuickItem *>("maplistButton");
        if (!button || !QTest::qWaitFor([button] { return button->isVisible(); }, ovtest::kHangMs))
            return nullptr;
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        CDlg_map_list *list = nullptr;
        if (!QTest::qWaitFor([&list] { return (list = COVDialog::findLive<CDlg_map_list>()) != nullptr; },
                             ovtest::kHangMs))
            return nullptr;
        return list;
    }

    // The stored chunks of the chart's store, row-major numbers.
    QList<int> storedChunks()
    {
        QList<int> out;
        CZentile::CChunkFile store(change_file_extension(m_chart.toStdString(), "zt3"), 0, true);
        for (int n = 0; n < 6 && store.hasHeader(); ++n)
            if (store.ChunkIsFullyDownloaded(n / 3, n % 3))
                out << n;
        return out;
    }

    static int outlineCount()
    {
        int n = 0;
        for (COverlayTrack *t : g_track_manager)
            n += !t->isDeleted() && t->unsaved ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString data = QString::fromUtf8(qgetenv("ORVANTA_SOURCE_DIR")) + "/tests/data/charts";
        m_image = chunkfixture::coastal(data, 3);
        QVERIFY(chartmaker::writeZt3(m_image.pixels, m_image.width, m_image.height, {}, m_store));
        QVERIFY(QDir().mkpath(m_served.filePath("mapchunks")));
        QVERIFY(chunkfixture::writeBytes(m_served.filePath("mapchunks/coastal.zt3"), m_store));
        m_rig = std::make_unique<ovtest::Rig>(m_served.path(), QStringList{kChunks});
        QVERIFY(m_rig->isRunning());
        QVERIFY(m_rig->routeHost(kChunks));
        // A chunked chart of the Solent in the map folder, nothing stored yet.
        m_chart = QString::fromStdString(getAppDirectory("OVS")) + "/chunked/coastal.ztl";
        QVERIFY(QDir().mkpath(QFileInfo(m_chart).path()));
        QVERIFY(chunkfixture::writeChart(data, m_image, m_chart, std::string("https://") + kChunks + kRemote));
        // As the program starts: the catalogue of the installed charts first.
        QVERIFY(load_app_data());
        m_window = rig::openMainWindow(m_engine, QSize(1000, 700));
        QVERIFY(m_window);
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
    }

    void cleanupTestCase()
    {
        destroyMainWindow(m_engine);
        theAppEngine = nullptr;
    }

    // The list of the page's view holds the chunked chart; choosing it opens
    // it on the page.
    void chooseTheChartInTheList()
    {
        settle();
        CDlg_map_list *list = openList();
        QVERIFY(list);
        QVERIFY(!list->showing_all);
        TreeViewNode *node = nodeOfPath(&list->treeModel->root, m_chart.toStdString());
        QVERIFY(node);
        QPointer<CDlg_map_list> guard(list);
        list->itemSelected(list->treeModel->getIndex(node), chartWindow());
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), ovtest::kHangMs);
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(view() && view()->chart() ? view()->chart()->path() : ""),
                                  m_chart, ovtest::kHangMs);
    }

    // The route menu's two downloads, right-clicked on the route's last
    // waypoint on the chart; then the chunk view of the list outlines the
    // stored chunks and Done removes the outlines.
    void routeMenuDownloads_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QList<int>>("stored");
        QTest::addColumn<int>("outlines");
        // A square inside the chunk under the middle of the page.
        QTest::newRow("enclosed") << "Route Operations:Download enclosed map" << QList<int>{} << 1;
        // A corridor 3000 chart pixels wide each side of a route along row
        // 0 takes every chunk: one outline per row.
        QTest::newRow("along") << "Route Operations:Download map along route" << QList<int>{0, 1, 2, 3, 4, 5} << 2;
    }
    void routeMenuDownloads()
    {
        QFETCH(QString, entry);
        QFETCH(QList<int>, stored);
        QFETCH(int, outlines);
        settle();
        QCOMPARE(QString::fromStdString(view()->chart()->path()), m_chart);
        const bool enclosed = entry.endsWith("enclosed map");
        // The route ends at the middle of the page (the chart stays as it
        // is: a move could bring another chart): the area is a square of 200
        // chart pixels from there into the chunk that holds the middle.
        CZentile *chart = view()->chart();
        double lat = 0, lon = 0;
        QVERIFY(view()->GetCenterLatLon(lat, lon));
        double cx = 0, cy = 0;
        chart->latlong_to_xy(lat, lon, cx, cy);
        const int side = CZentile::CChunkFile::kChunkSide;
        const int column = int(cx) / side, row = int(cy) / side;
        QVERIFY(column >= 0 && column < 3 && row >= 0 && row < 2);
        const double dx = int(cx) % side < side / 2 ? 200 : -200, dy = int(cy) % side < side / 2 ? 200 : -200;
        const std::vector<QPointF> pixels =
            enclosed ? std::vector<QPointF>{{cx, cy}, {cx + dx, cy}, {cx + dx, cy + dy}, {cx, cy + dy}, {cx, cy}}
                     : std::vector<QPointF>{{100, 512}, {cx, cy}};
        if (enclosed)
            stored = QList<int>{row * 3 + column};
        auto *route = new COverlayRoute;
        route->name = "Downloads";
        for (const QPointF &p : pixels) {
            COverlayMark::creating_route = true;
            auto *wp = new COverlayMark;
            COverlayMark::creating_route = false;
            chart->xy_to_latlong(int(p.x()), int(p.y()), wp->lat, wp->lon);
            route->addWaypoint(wp);
        }
        g_mark_manager.routes.push_back(route);
        route->Dispatch(COverlayObject::ADDED_OR_MOVED);
        settle();
        const COverlayMark *last = route->waypoints.back();
        double x = 0, y = 0;
        view()->LatLongToScreen(last->lat, last->lon, x, y);
        const QPoint at = chartWindow()->mapToScene(QPointF(x, y) / graphicsResolution).toPoint();

        {
            rig::Capture capture;
            QTest::mouseClick(m_window, Qt::RightButton, Qt::NoModifier, at);
            QTRY_COMPARE_WITH_TIMEOUT(int(capture.menus.size()), 1, ovtest::kHangMs);
            QVERIFY2(rig::entries(*capture.menus.back()).contains(entry),
                     qPrintable(rig::entries(*capture.menus.back()).join(", ")));
            m_rig->clear();
            QVERIFY(capture.choose(entry));
            // A failure shows a box, which nobody here answers: the download
            // then stays open, so the wait ends on the box as well.
            QVERIFY(QTest::qWaitFor([&] { return !isMapDownloadRunning() || !capture.boxes.empty(); },
                                    ovtest::kHangMs));
            QVERIFY2(capture.boxes.empty(), capture.boxes.empty() ? "" : capture.boxes.back().text.c_str());
        }
        QCOMPARE(storedChunks(), stored);
        // Each stored chunk came from the server once.
        int chunkReads = 0;
        for (const auto &r : m_rig->requests())
            chunkReads += r.path == kRemote && !r.header("Range").startsWith("bytes=0-") ? 1 : 0;
        QVERIFY2(chunkReads >= stored.size() - (enclosed ? 0 : 1), qPrintable(QString::number(chunkReads)));

        // The chart's details from the list: its chunk outlines on the map.
        settle();
        CDlg_map_list *list = openList();
        QVERIFY(list);
        TreeViewNode *node = nodeOfPath(&list->treeModel->root, m_chart.toStdString());
        QVERIFY(node);
        list->clickedItemButton(list->treeModel->getIndex(node), chartWindow());
        CDlg_map_details *details = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((details = COVDialog::findLive<CDlg_map_details>()), ovtest::kHangMs);
        QPointer<CDlg_map_list> guard(list);
        details->showChunks();
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), ovtest::kHangMs);
        QCOMPARE(outlineCount(), outlines);
        QVERIFY(theApp->property("showDoneButton").toBool());
        // The chart on the page is still the chunked one.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(view() && view()->chart() ? view()->chart()->path() : ""),
                                  m_chart, ovtest::kHangMs);
        doneButton().InvokeDoneButtonCallback();
        QCOMPARE(outlineCount(), 0);
        COverlayTool::Deselect();
        g_mark_manager.DeleteRoute(route);
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_MapListPage test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_MapListPage.moc"
