// The map settings dialog driven through its real QML in a window on the X
// server of xvfb-run: the boxes show the chart views' shared settings, the
// automatic-download box acts at once, enhance and mute exclude each other,
// and accepting writes the settings and marks them for the settings file.
// A screenshot goes to tst_Dlg_map_settings_shots/ beside the test program.
#include "views/Dlg_map_settings.h"

#include "charts/ZentileView.h"
#include "core/DataSource.h"
#include "core/DownloadPolicy.h"
#include "core/PersistantData.h"
#include "core/ServiceHosts.h"
#include "core/Units.h"
#include "elevation/gxelevationdata.h"
#include "ui/Dialog.h"
#include "support/DialogHost.h"
#include "support/QmlWarnings.h"
#include "support/RealDialogs.h"
#include "support/Rig.h"
#include "support/TerrainTiles.h"
#include "support/TestShell.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

struct MapSettings
{
    bool zoom, scaleBar, download, enhance, mute, invert;
    bool operator==(const MapSettings &) const = default;
};

MapSettings current()
{
    return {CZentileView::change_scale_by_zooming, CZentileView::show_scale_bar, CZentileView::automatic_download,
            CZentileView::enhanceMapColors, CZentileView::muteMapColors, CZentileView::invertMapColors};
}

void setCurrent(const MapSettings &s)
{
    CZentileView::change_scale_by_zooming = s.zoom;
    CZentileView::show_scale_bar = s.scaleBar;
    CZentileView::automatic_download = s.download;
    CZentileView::enhanceMapColors = s.enhance;
    CZentileView::muteMapColors = s.mute;
    CZentileView::invertMapColors = s.invert;
}

// Counts the units published on the data bus.
struct UnitsWatch : Listener<CUnits>
{
    int published = 0;
    void OnUpdate(CUnits &) override { ++published; }
};

QQuickItem *named(QObject *root, const char *name) { return root->findChild<QQuickItem *>(QString::fromLatin1(name)); }

bool ticked(QObject *dialog, const char *box) { return named(dialog, box)->property("checked").toBool(); }

// The "Map Options" entry of the Settings menu.
CGlobalSettingsType *mapOptionsEntry()
{
    for (CGlobalSettingsType *t = CGlobalSettingsType::head; t; t = t->next)
        if (t->title == "Map Options")
            return t;
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(MapSettings)

class tst_Dlg_map_settings : public QObject
{
    Q_OBJECT
    std::unique_ptr<QQuickItem> m_anchor;
    std::unique_ptr<ovtest::TestShell> m_shell;
    MapSettings m_defaults{};

    QQuickWindow *window() const { return ovtest::DialogHost::instance().window(); }

    // Opens the dialog from the Settings menu entry and waits until its
    // frame has grown.
    CDlg_map_settings *open()
    {
        CGlobalSettingsType *entry = mapOptionsEntry();
        if (!entry)
            return nullptr;
        entry->showDialog(OV_HWND(m_anchor.get()));
        auto *d = COVDialog::findLive<CDlg_map_settings>();
        if (!ovtest::waitOpen(d))
            return nullptr;
        return d;
    }

    void click(QObject *dialog, const char *box)
    {
        QQuickItem *item = named(dialog, box);
        QVERIFY(item && item->isVisible());
        QTest::mouseClick(window(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    // Answers with a key of the frame and waits until the dialog is gone.
    // The key goes where the window's focus is: it is sent once the focus
    // is inside the frame, which takes it as it opens.
    static void answer(CDlg_map_settings *d, Qt::Key key)
    {
        QPointer<COVDialog> gone(d);
        auto *frame = d->findChild<QQuickItem *>("dlgFixedSize", Qt::FindDirectChildrenOnly);
        QVERIFY(frame);
        const auto focusInFrame = [&] {
            for (QQuickItem *i = d->window()->activeFocusItem(); i; i = i->parentItem())
                if (i == frame)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(focusInFrame(), ovtest::kHangMs);
        QTest::keyClick(d->window(), key);
        QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), ovtest::kHangMs);
    }

    static std::string settingsLine(const char *key)
    {
        QFile f(QString::fromStdString(PersistantData::Filename()));
        if (!f.open(QIODevice::ReadOnly))
            return "<no settings file>";
        const QByteArray prefix = QByteArray("CZentileView:") + key + "=";
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).toStdString();
        return "<missing>";
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        ovtest::trapQmlWarnings();
        PersistantData::LoadAll("test");
        m_defaults = current();
        m_shell = std::make_unique<ovtest::TestShell>();
        installDialogPresenters();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        m_anchor = std::make_unique<QQuickItem>();
        ovtest::DialogHost::instance().adopt(m_anchor.get());
        m_anchor->setPosition(QPointF(100, 80));
    }

    void init()
    {
        setCurrent(m_defaults);
        CZentileView::persistor.modified = false;
    }

    void cleanup()
    {
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
        QTRY_VERIFY(ovtest::DialogHost::instance().dialogLayer()->childItems().isEmpty());
        GXElevationData::release();
    }

    void settingsMenuEntry()
    {
        CGlobalSettingsType *entry = mapOptionsEntry();
        QVERIFY(entry);
        QCOMPARE(entry->order, 10);
    }

    // Each box shows its setting when the dialog opens; a reject leaves the
    // settings as they were. The hardware-button box never shows.
    void showsTheSettings_data()
    {
        QTest::addColumn<MapSettings>("settings");
        QTest::addColumn<bool>("muteShown");
        QTest::newRow("defaults") << MapSettings{true, true, true, false, false, false} << false;
        QTest::newRow("all flipped, mute") << MapSettings{false, false, false, false, true, true} << true;
        QTest::newRow("enhance") << MapSettings{true, false, true, true, false, false} << false;
        QTest::newRow("enhance and mute in the file") << MapSettings{false, true, false, true, true, false} << false;
    }
    void showsTheSettings()
    {
        QFETCH(MapSettings, settings);
        QFETCH(bool, muteShown);
        setCurrent(settings);
        CDlg_map_settings *d = open();
        QVERIFY(d);
        QCOMPARE(ticked(d, "zoomBox"), settings.zoom);
        QCOMPARE(ticked(d, "scaleBarBox"), settings.scaleBar);
        QCOMPARE(ticked(d, "downloadBox"), settings.download);
        QCOMPARE(ticked(d, "enhanceBox"), settings.enhance);
        QCOMPARE(ticked(d, "muteBox"), muteShown);
        QCOMPARE(ticked(d, "invertBox"), settings.invert);
        QVERIFY(!named(d, "hardwareBox")->isVisible());
        answer(d, Qt::Key_Escape);
        QCOMPARE(current(), settings);
        QVERIFY(!CZentileView::persistor.modified);
    }

    // The hardware buttons: none here, and a write changes nothing.
    void noHardwareButtons()
    {
        CDlg_map_settings *d = open();
        QVERIFY(d);
        QCOMPARE(d->property("has_hardware_buttons").toBool(), false);
        QCOMPARE(d->property("use_hardware_buttons").toBool(), false);
        QVERIFY(d->setProperty("use_hardware_buttons", true));
        QCOMPARE(d->property("use_hardware_buttons").toBool(), false);
    }

    // Ticking "Automatic download" writes the setting at once and fetches
    // the failed terrain tiles again, at once; unticking clears nothing. A
    // reject keeps what was written. The tiles come from the test server
    // under the elevation host's name; the first answer for each is an error.
    void automaticDownloadActsAtOnce()
    {
        QTemporaryDir served, cache;
        const int level = 9;
        QVERIFY(ovtest::writeHeightTiles(served.path(), level, 50.7, -1.5, 50.7, -0.5,
                                         [](double lat, double) { return (lat - 50) * 1000; }) > 0);
        ovtest::Rig rig(served.path(), {QString::fromStdString(CServiceHosts::elevation_host)});
        QVERIFY(rig.isRunning());
        QVERIFY(rig.routeHost(CServiceHosts::elevation_host));
        CDownloadPolicy::automatic_download = [] { return CZentileView::automatic_download; };
        struct Restore
        {
            ~Restore() { CDownloadPolicy::automatic_download = nullptr; }
        } restore;
        CZentileView::automatic_download = true;
        GXElevationData::create(cache.path().toStdString());
        GXElevationData *service = GXElevationData::g_elevation;
        const auto failOnce = [&](double lat, double lon) {
            double x, y;
            Google_Grid(level).LatLongToPixelXY(lat, lon, x, y);
            const TileKey key(level, int(y) / 256, int(x) / 256);
            QVERIFY(rig.fault({{"path", QString::fromStdString(service->heightFactory().getDownloadPath(
                                            level, int(y) / 256, int(x) / 256))},
                               {"status", 503},
                               {"count", 1}}));
            float h = 0;
            QVERIFY(!service->elevationAtLevel(lat, lon, level, h, false, true));
            QVERIFY(ovtest::waitUntil([&] { return service->heightFactory().hasFailed(key); }));
            QVERIFY(service->heightFactory().isWanted(key));
        };
        failOnce(50.7, -1.5);
        CZentileView::automatic_download = false;
        CDlg_map_settings *d = open();
        QVERIFY(d);
        QVERIFY(!ticked(d, "downloadBox"));

        click(d, "downloadBox");
        QVERIFY(CZentileView::automatic_download);
        // Fetched at once, without another download to start it.
        float h = 0;
        QVERIFY(ovtest::waitUntil([&] { return service->elevationAtLevel(50.7, -1.5, level, h, false, false); }));
        QVERIFY2(std::fabs(h - 700) < 2, qPrintable(QString::number(h)));

        failOnce(50.7, -0.5);
        click(d, "downloadBox");
        QVERIFY(!CZentileView::automatic_download);
        double x, y;
        Google_Grid(level).LatLongToPixelXY(50.7, -0.5, x, y);
        QVERIFY(service->heightFactory().hasFailed(TileKey(level, int(y) / 256, int(x) / 256)));

        click(d, "downloadBox");
        QVERIFY(CZentileView::automatic_download);
        QVERIFY(ovtest::waitUntil([&] { return service->elevationAtLevel(50.7, -0.5, level, h, false, false); }));

        // Without an elevation service the setting still changes.
        GXElevationData::release();
        click(d, "downloadBox");
        click(d, "downloadBox");
        QVERIFY(CZentileView::automatic_download);

        answer(d, Qt::Key_Escape);
        QVERIFY(CZentileView::automatic_download);
        QVERIFY(!CZentileView::persistor.modified);
    }

    // Enhance and mute are never both ticked: ticking one unticks the other.
    void enhanceAndMuteExclusive()
    {
        CDlg_map_settings *d = open();
        QVERIFY(d);
        click(d, "enhanceBox");
        QVERIFY(ticked(d, "enhanceBox") && !ticked(d, "muteBox"));
        click(d, "muteBox");
        QVERIFY(!ticked(d, "enhanceBox") && ticked(d, "muteBox"));
        click(d, "enhanceBox");
        QVERIFY(ticked(d, "enhanceBox") && !ticked(d, "muteBox"));
        answer(d, Qt::Key_Return);
        QVERIFY(CZentileView::enhanceMapColors);
        QVERIFY(!CZentileView::muteMapColors);
    }

    // Accepting, even with no change, marks the settings for the next save
    // and publishes the units, but only while the application runs.
    void acceptMarksAndPublishes_data()
    {
        QTest::addColumn<bool>("application");
        QTest::newRow("application running") << true;
        QTest::newRow("no application") << false;
    }
    void acceptMarksAndPublishes()
    {
        QFETCH(bool, application);
        if (!application)
            m_shell.reset();
        UnitsWatch units;
        CDlg_map_settings *d = open();
        QVERIFY(d);
        answer(d, Qt::Key_Return);
        QCOMPARE(current(), m_defaults);
        QCOMPARE(CZentileView::persistor.modified, application);
        QCOMPARE(units.published, application ? 1 : 0);
        if (!m_shell)
            m_shell = std::make_unique<ovtest::TestShell>();
    }

    // Every box changed and accepted: the settings, and the settings file
    // after the next save.
    void acceptedSettingsReachTheFile()
    {
        setCurrent({true, true, true, false, false, false});
        CDlg_map_settings *d = open();
        QVERIFY(d);
        const QString shots = QCoreApplication::applicationDirPath() + "/tst_Dlg_map_settings_shots";
        QVERIFY(QDir().mkpath(shots));
        QVERIFY(window()->grabWindow().save(shots + "/opened.png"));
        for (const char *box : {"zoomBox", "scaleBarBox", "downloadBox", "muteBox", "invertBox"})
            click(d, box);
        answer(d, Qt::Key_Return);
        QCOMPARE(current(), (MapSettings{false, false, false, false, true, true}));
        QVERIFY(PersistantData::SaveAll());
        QCOMPARE(settingsLine("change_scale_by_zooming"), std::string("0"));
        QCOMPARE(settingsLine("show_scale_bar"), std::string("0"));
        QCOMPARE(settingsLine("automatic_download"), std::string("0"));
        QCOMPARE(settingsLine("enhanceMapColors"), std::string("0"));
        QCOMPARE(settingsLine("muteMapColors"), std::string("1"));
        QCOMPARE(settingsLine("invertMapColors"), std::string("1"));
    }
};

int main(int argc, char **argv)
{
    // Draws for real on the X server of xvfb-run, not on the offscreen platform.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    tst_Dlg_map_settings test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_Dlg_map_settings.moc"
