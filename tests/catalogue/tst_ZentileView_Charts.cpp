// The map view's choice of chart: following the own ship across chart edges,
// the first fix, the remembered view's level, area goto, stepping, the saved
// view state, the view settings, the charts-at-cursor menu, new marks and
// associated data files.
#include "charts/MapViewFixtures.h"
#include "core/ActionSheetMenu.h"
#include "ui/Dialog.h"
#include "support/QmlWarnings.h"
#include "support/TestShell.h"
#include "charts/OverlayTool.h"
#include "core/DataRecords.h"
#include "catalogue/ChartList.h"
#include "catalogue/SelectMapTypes.h"
#include "core/PersistantData.h"
#include "core/GraphicsResolution.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using mvtest::chartPath;

namespace {

void useCatalogueOf(std::initializer_list<const char *> charts)
{
    setChartChooser(nullptr);
    delete p_chart_list;
    p_chart_list = new CChartList;
    setChartChooser(p_chart_list);
    CSelectMapTypes::map_types_selected.clear();
    for (const char *chart : charts) {
        const CChartOutline *o = p_chart_list->FindFile(chartPath(chart));
        QVERIFY(o);
        CSelectMapTypes::map_types_selected.insert(o->map_type);
    }
}

bool settle(CZentileView &v) { return QTest::qWaitFor([&] { return !v.isOpening(); }, ovtest::kHangMs); }

std::unique_ptr<CZentileView> openChartView(const char *chart, int w = 800, int h = 600)
{
    auto v = std::make_unique<CZentileView>(OV_HWND());
    v->setScreenRect(0, 0, w, h);
    bool ok = false;
    v->onOpen(OV_HWND(), chartPath(chart).c_str(), false, [&](bool r) { ok = r; });
    return settle(*v) && ok ? std::move(v) : nullptr;
}

std::string openPath(const CZentileView &v) { return v.chart() ? v.chart()->path() : std::string(); }

void publishFix(double lat, double lon)
{
    CDataGPSPosition fix;
    fix.latitude = lat;
    fix.longitude = lon;
    Listener<CDataGPSPosition>::Publish(fix);
}

// Distance from the lock point to the own ship in chart image pixels (the
// view places whole image pixels).
double offLockPoint(const CZentileView &v, double lat, double lon)
{
    double sx, sy;
    if (!v.LatLongToScreen(lat, lon, sx, sy))
        return 1e9;
    return std::hypot(sx - v.lockPoint().x, sy - v.lockPoint().y) / v.viewParams().scale;
}

struct MenuCatcher
{
    std::unique_ptr<CActionSheetMenu> menu;
    int shown = 0;
    MenuPresenter old;
    MenuCatcher()
    {
        old = setMenuPresenter([this](std::unique_ptr<CActionSheetMenu> m, OV_HWND) {
            menu = std::move(m);
            ++shown;
        });
    }
    ~MenuCatcher() { setMenuPresenter(old); }
};

} // namespace

class tst_ZentileView_Charts : public QObject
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
    }
    void cleanup()
    {
        setChartChooser(nullptr);
        delete p_chart_list;
        p_chart_list = nullptr;
    }

    // A simulated track on the data bus: the first fix opens the most
    // detailed chart; locked on, the ship stays at the lock point, and the
    // boat leaving the harbour chart switches to the coastal chart.
    void followingAcrossAChartEdge()
    {
        useCatalogueOf({"solent_harbour", "solent_coastal", "solent_approach"});
        CZentileView v{OV_HWND()};
        v.setScreenRect(0, 0, 400, 300);
        publishFix(50.81, -1.11);
        QVERIFY(settle(v));
        QCOMPARE(openPath(v), chartPath("solent_harbour"));
        v.LockOnToGPS(OV_HWND(), true);
        QVERIFY(v.gpsLock());
        QVERIFY(offLockPoint(v, 50.81, -1.11) < 1.5);

        // South across the harbour chart's edge (50.785).
        const double track[][2] = {{50.80, -1.11}, {50.79, -1.112}, {50.78, -1.114}, {50.77, -1.116}};
        for (const auto &p : track) {
            publishFix(p[0], p[1]);
            QVERIFY(settle(v));
            QVERIFY2(offLockPoint(v, p[0], p[1]) < 1.5, qPrintable(QString::number(p[0])));
        }
        QCOMPARE(openPath(v), chartPath("solent_coastal"));
        QVERIFY(v.gpsLock());

        // Losing the fix keeps the lock; the next fix recentres.
        publishFix(999, 999);
        QVERIFY(v.gpsLock());
        publishFix(50.76, -1.12);
        QVERIFY(offLockPoint(v, 50.76, -1.12) < 1.5);
    }

    // A first fix at (0, 0) uses the default position; with no chart there
    // either, the best free map is asked for and the busy mark is cleared.
    void firstFixWithoutAChart()
    {
        useCatalogueOf({"solent_coastal"});
        ovtest::TestShell app;
        CZentileView v{OV_HWND()};
        v.setScreenRect(0, 0, 400, 300);
        publishFix(0, 0.0001);
        QCOMPARE(v.rememberedLat(), CZentileView::app_default_lat);
        QCOMPARE(v.rememberedLon(), CZentileView::app_default_lon);
        // The map shop (an unreachable host here) answers asynchronously.
        QVERIFY(QTest::qWaitFor([&] { return !v.isOpening() && !app.appBusy(); }, ovtest::kHangMs));
        QVERIFY(!v.chart());

        // The default position on a chart: the fallback opens it and ends the lock.
        CZentileView::app_default_lat = 50.8;
        CZentileView::app_default_lon = -1.3;
        v.setGpsLock(true, 200, 150);
        publishFix(0, 0);
        QVERIFY(settle(v));
        QCOMPARE(openPath(v), chartPath("solent_coastal"));
        QVERIFY(!v.gpsLock());
        CZentileView::app_default_lat = 43.04144;
        CZentileView::app_default_lon = -31.7395;
    }

    // Following a ship off every chart (with no map shop to ask): the banner
    // says so once, however many fixes follow, and the open chart stays.
    // Back on a chart and off again, it says so again.
    void noChartForThePositionSaidOnce()
    {
        useCatalogueOf({"solent_coastal"});
        ovtest::TestShell app;
        auto v = openChartView("solent_coastal", 400, 300);
        QVERIFY(v);
        const QString message = "No chart for this position";
        const auto fixAndSettle = [&](double lat, double lon) {
            publishFix(lat, lon);
            return QTest::qWaitFor([&] { return !v->isOpening() && !app.appBusy(); }, ovtest::kHangMs);
        };
        v->LockOnToGPS(OV_HWND(), true);
        for (double lon : {13.71, 13.72, 13.73})
            QVERIFY(fixAndSettle(45.27, lon));
        QCOMPARE(app.statusHistory().count(message), 1);
        QCOMPARE(openPath(*v), chartPath("solent_coastal"));
        QVERIFY(v->gpsLock());

        QVERIFY(fixAndSettle(50.78, -1.30));
        QVERIFY(offLockPoint(*v, 50.78, -1.30) < 1.5);
        QCOMPARE(app.statusHistory().count(message), 1);
        QVERIFY(fixAndSettle(45.27, 13.74));
        QCOMPARE(app.statusHistory().count(message), 2);
    }

    // The level that suits a remembered scale.
    void rememberedScaleLevels_data()
    {
        QTest::addColumn<double>("fineness");
        QTest::addColumn<int>("level");
        QTest::newRow("same") << 1.0 << 0;
        QTest::newRow("twice as fine") << 2.0 << -1;
        QTest::newRow("4.5 times as fine") << 4.5 << -2;
        QTest::newRow("a quarter as fine") << 0.25 << 2;
        QTest::newRow("no scale") << 0.0 << 0;
    }
    void rememberedScaleLevels()
    {
        QFETCH(double, fineness);
        QFETCH(int, level);
        auto v = openChartView("solent_harbour");
        QVERIFY(v);
        const double lat = 50.81, lon = -1.11;
        v->setRememberedView(lat, lon, 1);
        v->SetCurrentMapView();
        double x, y;
        v->projection().latlong_to_xy(lat, lon, x, y);
        const double chartScale = v->projection().get_scale(x, y);
        v->setRememberedView(lat, lon, fineness == 0 ? 0 : chartScale / fineness);
        v->SetCurrentMapView();
        QCOMPARE(v->level(), level);
        double sx, sy;
        v->LatLongToScreen(lat, lon, sx, sy);
        const double k = v->viewParams().scale; // whole image pixels are placed
        QVERIFY(std::fabs(sx - v->viewPoint().x) / k < 1.5 && std::fabs(sy - v->viewPoint().y) / k < 1.5);

        // Off the chart: the whole chart, centred, at the maximum level - 1.
        v->setRememberedView(10, 10, 0);
        v->SetCurrentMapView();
        QCOMPARE(v->level(), v->maximumLevel() - 1);
    }

    // Area goto takes the scale from the larger demand: a box twice as tall
    // as wide on a landscape screen is decided by its height.
    void areaGoto()
    {
        useCatalogueOf({"solent_harbour", "solent_coastal"});
        QQuickItem item;
        item.setSize(QSizeF(400, 300));
        CZentileView v{OV_HWND(&item)};
        v.setScreenRect(0, 0, 400, 300);
        v.setGpsLock(true, 200, 150);
        const CBounds box(-1.12, -1.10, 50.80, 50.82); // about 1.4 km wide, 2.2 km tall
        v.GotoLocation(box);
        QVERIFY(settle(v));
        QVERIFY(!v.gpsLock());
        CSimpleGrid grid;
        grid.SetOrigin(50.81, -1.11);
        const double m = 0.02 * grid.metres_per_deg_lat / 300;
        QVERIFY(0.02 * grid.metres_per_deg_lon / 400 < m);
        QVERIFY(std::fabs(v.rememberedScale() / (m * 1.5 / 1852) - 1) < 1e-6);
        QCOMPARE(openPath(v), chartPath("solent_harbour"));
        double lat, lon;
        QVERIFY(v.GetCenterLatLon(lat, lon));
        QVERIFY(std::fabs(lat - 50.81) < 1e-3 && std::fabs(lon + 1.11) < 1e-3);
    }

    void changeMapScale()
    {
        useCatalogueOf({"solent_harbour", "solent_coastal"});
        auto v = openChartView("solent_harbour", 400, 300);
        QVERIFY(v);
        double lat, lon;
        QVERIFY(v->GetCenterLatLon(lat, lon));
        QVERIFY(!v->ChangeMapScale(0));
        QVERIFY(!v->ChangeMapScale(-1)); // nothing more detailed
        QVERIFY(v->ChangeMapScale(1));
        QVERIFY(settle(*v));
        QCOMPARE(openPath(*v), chartPath("solent_coastal"));
        double lat2, lon2;
        QVERIFY(v->GetCenterLatLon(lat2, lon2));
        QVERIFY(std::fabs(lat2 - lat) < 2e-3 && std::fabs(lon2 - lon) < 2e-3);
        QVERIFY(v->ChangeMapScale(-1));
        QVERIFY(settle(*v));
        QCOMPARE(openPath(*v), chartPath("solent_harbour"));
    }

    // A chart that cannot be opened is reported and never deleted, even in
    // the map shop folder.
    void failedOpenKeepsTheFile()
    {
        const std::string shop = CChartList::getOVSfolder();
        const std::string broken = shop + "/broken.ztl";
        // A header of a newer format revision.
        QVERIFY(QFile::copy(QString::fromStdString(chartPath("solent_harbour")), QString::fromStdString(broken)));
        QFile f(QString::fromStdString(broken));
        QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(4));
        const char newer[4] = {9, 0, 0, 0};
        QVERIFY(f.write(newer, 4) == 4);
        f.close();
        useCatalogueOf({"solent_harbour"});
        CZentileView v{OV_HWND()};
        bool done = false, ok = true;
        v.onOpen(OV_HWND(), broken.c_str(), false, [&](bool r) {
            done = true;
            ok = r;
        });
        QVERIFY(QTest::qWaitFor([&] { return done; }, ovtest::kHangMs));
        QVERIFY(!ok && !v.isOpening());
        QVERIFY(QFile::exists(QString::fromStdString(broken)));
    }

    // ---- Saved state ---------------------------------------------------------------

    void savedStateRoundTrip()
    {
        useCatalogueOf({"solent_harbour", "solent_coastal"});
        QTemporaryDir dir;
        const std::string file = (dir.path() + "/1.dvzt").toStdString();
        double lat, lon;
        {
            auto v = openChartView("solent_harbour", 400, 300);
            QVERIFY(v);
            v->setView(1, -100, -50);
            v->setGpsLock(true, 180, 120);
            QVERIFY(v->GetCenterLatLon(lat, lon));
            CSerializable::OutStream out;
            QVERIFY(out.Open(file));
            QVERIFY(v->Serialize(out));
            QVERIFY(out.Finish(true));
        }
        CZentileView back{OV_HWND()};
        CSerializable::InStream in;
        QVERIFY(in.Open(file));
        QVERIFY(back.Serialize(in));
        QVERIFY(settle(back));
        QCOMPARE(openPath(back), chartPath("solent_harbour"));
        QVERIFY(back.gpsLock());
        QCOMPARE(back.lockPoint().x, 180.0);
        QCOMPARE(back.lockPoint().y, 120.0);
        QCOMPARE(back.screenRect().right, 400.0);
        QCOMPARE(back.level(), 1);
        double lat2, lon2;
        QVERIFY(back.GetCenterLatLon(lat2, lon2));
        QVERIFY(std::fabs(lat2 - lat) < 6e-4 && std::fabs(lon2 - lon) < 6e-4); // within two image pixels
    }

    // Hand-written sections: an older state without fields 9-11 keeps the
    // current screen; a missing chart opens the best one for the view; a
    // wrong magic or a section that breaks off opens nothing.
    void savedStateVariants()
    {
        useCatalogueOf({"solent_coastal"});
        auto section = [](int32_t magic, const std::string &chart, bool withTail, bool cut) {
            CSerializable::OutStream out;
            out.OpenMemory();
            {
                CSerializable::Section s(out);
                std::string file = chart;
                double lat = 50.8, lon = -1.3, scale = 0;
                uint8_t lock = 0;
                double lx = 10, ly = 20;
                s.declaremagic(magic);
                s.declarefilename(file);
                s.declare_fblock(&lat, 8);
                if (!cut) {
                    s.declare_fblock(&lon, 8);
                    s.declare_fblock(&scale, 8);
                    s.declare_fblock(&lock, 1);
                    s.declare_fblock(&lx, 8);
                    s.declare_fblock(&ly, 8);
                }
                if (withTail) {
                    std::string second;
                    double r = 640, b = 480;
                    s.declarefilename(second);
                    s.declare_fblock(&r, 8);
                    s.declare_fblock(&b, 8);
                }
            }
            out.Finish(false);
            std::vector<uint8_t> bytes = out.bytes();
            if (cut)
                bytes.resize(bytes.size() - 3);
            return bytes;
        };
        struct Row
        {
            const char *name;
            int32_t magic;
            std::string chart;
            bool tail, cut, result, opens;
            double right;
        } rows[] = {
            {"older, no tail", CZentileView::kStateMagic, chartPath("solent_coastal"), false, false, true, true, 300},
            {"missing chart", CZentileView::kStateMagic, "/nowhere/gone.ztl", true, false, true, true, 640},
            {"wrong magic", 0x1234, chartPath("solent_coastal"), true, false, false, false, 300},
            {"broken off", CZentileView::kStateMagic, chartPath("solent_coastal"), false, true, false, false, 300},
        };
        for (const Row &r : rows) {
            const std::vector<uint8_t> bytes = section(r.magic, r.chart, r.tail, r.cut);
            CZentileView v{OV_HWND()};
            v.setScreenRect(0, 0, 300, 200);
            CSerializable::InStream in;
            QVERIFY(in.Open(bytes.data(), bytes.size()));
            QVERIFY2(v.Serialize(in) == r.result, r.name);
            QVERIFY(settle(v));
            QVERIFY2((v.chart() != nullptr) == r.opens, r.name);
            QVERIFY2(v.screenRect().right == r.right, r.name);
        }
    }

    void settingsFile()
    {
        PersistantData::LoadAll("viewtest");
        CZentileView::app_default_lat = 1;
        CZentileView::ovs_hide = {"Demo"};
        CZentileView::persistor.modified = true;
        QVERIFY(PersistantData::SaveAll());
        const QString text = QString::fromStdString(read_whole_file(PersistantData::Filename()));
        const QStringList keys = {"full_screen",      "change_scale_by_zooming", "show_scale_bar", "scale_bar_color",
                                  "automatic_download", "app_name",            "app_website",
                                  "ovs_hide",         "timeOfLastZoomHint",      "maxPrintDPI",    "muteMapColors",
                                  "enhanceMapColors", "invertMapColors"};
        for (const QString &k : keys)
            QVERIFY2(text.contains("CZentileView:" + k), qPrintable(k)); // sets are stored element by element
        QVERIFY(text.contains("CZentileView:scale_bar_color=%23FFFFBB33") || text.contains("CZentileView:scale_bar_color=#FFFFBB33"));
        QVERIFY(!text.contains("app_default_lat") && !text.contains("app_default_lon"));
        // Read when present.
        QFile f(QString::fromStdString(PersistantData::Filename()));
        QVERIFY(f.open(QIODevice::Append));
        f.write("CZentileView:app_default_lat=12.5\n");
        f.close();
        PersistantData::LoadAll("viewtest");
        QCOMPARE(CZentileView::app_default_lat, 12.5);
        CZentileView::app_default_lat = 43.04144;
        CZentileView::ovs_hide.clear();
    }

    // ---- Menus and commands --------------------------------------------------------

    void mapsAtCursor()
    {
        useCatalogueOf({"solent_harbour", "solent_coastal", "solent_approach"});
        auto v = openChartView("solent_coastal", 400, 300);
        QVERIFY(v);
        double sx, sy;
        QVERIFY(v->LatLongToScreen(50.81, -1.11, sx, sy)); // harbour and coastal overlap here
        {
            MenuCatcher menus;
            v->rightMouseDown(sx, sy);
            QCOMPARE(menus.shown, 1);
            QCOMPARE(menus.menu->title, std::string("Maps at cursor"));
            TreeViewNode &root = menus.menu->root;
            QCOMPARE(root.count(), 3); // the disabled title, then the charts
            QCOMPARE(root.childNode(0)->appearance, 3);
            const CChartOutline *harbour = p_chart_list->FindFile(chartPath("solent_harbour"));
            const CChartOutline *coastal = p_chart_list->FindFile(chartPath("solent_coastal"));
            QCOMPARE(root.childNode(1)->label, harbour->title);
            QCOMPARE(root.childNode(1)->appearance, 0);
            QCOMPARE(root.childNode(2)->label, coastal->title);
            QCOMPARE(root.childNode(2)->appearance, 5);
            QCOMPARE(v->menuAnchor().x, sx - 5);
            // Choosing the harbour opens it with the place kept under the point.
            static_cast<CActionSheetItem *>(root.childNode(1))->itemClicked();
            QVERIFY(settle(*v));
            QCOMPARE(openPath(*v), chartPath("solent_harbour"));
            double sx2, sy2;
            QVERIFY(v->LatLongToScreen(50.81, -1.11, sx2, sy2));
            QVERIFY(std::fabs(sx2 - sx) < 2 && std::fabs(sy2 - sy) < 2);
        }
        {
            // Only the coastal chart's type is hidden where it alone lies: no menu.
            MenuCatcher menus;
            CSelectMapTypes::map_types_selected = {"Topographic"};
            QVERIFY(v->LatLongToScreen(50.80, -1.11, sx, sy));
            v->rightMouseDown(sx, sy);
            QCOMPARE(menus.shown, 0);
        }
    }

    void newMarkAndRoute()
    {
        auto v = openChartView("solent_coastal", 400, 300);
        QVERIFY(v);
        v->setLatestGPS(50.75, -1.3);
        v->setGpsLock(true, 200, 150);
        v->LockOnToGPS(OV_HWND(), true);
        v->CreateNewMark();
        QCOMPARE(overlayCommands.last.what, std::string("mark"));
        QCOMPARE(overlayCommands.last.lat, 50.75);
        QCOMPARE(overlayCommands.last.view, v.get());
        // Locked but scrolled away: the mark goes to the screen centre.
        v->setGpsLock(true, 160, 150);
        v->CreateNewMark();
        double lat, lon;
        QVERIFY(v->GetCenterLatLon(lat, lon));
        QCOMPARE(overlayCommands.last.lat, lat);
        QCOMPARE(overlayCommands.last.lon, lon);
        v->CreateNewRoute(); // no touch input: interactive drawing
        QCOMPARE(overlayCommands.last.what, std::string("route drawing"));
    }

    // The associated file beside the chart with its base name is found
    // without asking the catalogue, and the kind's default redirect names it.
    void associatedFile()
    {
        // A catalogue that knows the map shop folder and no data at all.
        struct EmptyCatalogue : IChartChooser
        {
            std::string bestChartPath(double, double, double) const override { return {}; }
            std::string nextChartPath(double, double, double, bool) const override { return {}; }
            std::vector<Choice> chartsAt(double, double, const std::string &) const override { return {}; }
            std::size_t chartCount() const override { return 0; }
            void getAssocFile(OV_HWND, const std::string &, const std::string &,
                              const std::function<void(const std::string &)> &done) override
            {
                done(std::string());
            }
            std::string mapShopFolder() const override { return CChartList::getOVSfolder(); }
            void downloadBestFreeMap(OV_HWND, double, double,
                                     const std::function<void(bool, const std::string &)> &done) override
            {
                done(false, std::string());
            }
        } catalogue;
        IChartChooser *const previous = setChartChooser(&catalogue);
        QTemporaryDir dir;
        const QString chart = dir.path() + "/solent_coastal.ztl";
        QVERIFY(QFile::copy(QString::fromStdString(chartPath("solent_coastal")), chart));
        QVERIFY(write_to_file((dir.path() + "/solent_coastal.ovi").toStdString(), "places"));
        CZentileView v{OV_HWND()};
        bool opened = false;
        v.onOpen(OV_HWND(), chart.toStdString().c_str(), false, [&](bool ok) { opened = ok; });
        QVERIFY(settle(v) && opened);
        std::string found = "unset";
        v.GetAssocFile(OV_HWND(), "ovi", [&](const std::string &p) { found = p; });
        QCOMPARE(found, (dir.path() + "/solent_coastal.ovi").toStdString());
        QCOMPARE(read_whole_file(CChartList::getOVSfolder() + "/redir/ovi.default.txt"), found);
        // Nothing beside it: the catalogue is asked, which has none.
        found = "unset";
        v.GetAssocFile(OV_HWND(), "xyz", [&](const std::string &p) { found = p; });
        QCOMPARE(found, std::string());
        setChartChooser(previous);
    }
};

QTEST_MAIN(tst_ZentileView_Charts)
#include "tst_ZentileView_Charts.moc"
