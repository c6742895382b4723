// The main menu and the overlays menu of the real main window (entries,
// order, icons and conditions), what their entries start, the map-button
// slots, and quitting when the data cannot be saved.
#include "MainWindowRig.h"

#include "charts/ZentileView.h"
#include "core/PersistantData.h"
#include "core/file_utils.h"
#include "dialogs/Dlg_overlay_list.h"
#include "elevation/gxelevationdata.h"
#include "instruments/ProfileItem.h"
#include "input/AISTargetManager.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayServices.h"
#include "overlays/OverlayTrack.h"
#include "overlays/TrackManager.h"
#include "ui/OVDialog.h"
#include "views/DisplayViewZentile.h"

#include <QApplication>
#include <cmath>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using Entry = QPair<QString, QString>; // path, icon

// The entries of a menu with their icons; the Units submenu, whose entries
// the units settings make, as one row.
QList<Entry> entriesWithIcons(const CActionSheetMenu &menu)
{
    QList<Entry> out;
    for (const QString &path : rig::entries(menu)) {
        if (path.startsWith("Settings:Units:")) {
            if (out.isEmpty() || out.back().first != "Settings:Units")
                out << Entry("Settings:Units", QString());
            continue;
        }
        const TreeViewNode *node = rig::find(const_cast<TreeViewNode &>(menu.root), path);
        out << Entry(path, QString::fromStdString(node->icon));
    }
    return out;
}

} // namespace

class tst_AppMenus : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    QQuickItem *named(const char *name) const { return m_window->findChild<QQuickItem *>(QString::fromLatin1(name)); }
    void clickItem(const char *name)
    {
        QQuickItem *item = named(name);
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    CDisplayViewPageSet *pageSet() const { return theApp->arrangementSet().getPageSet(); }
    bool hasMap(CDisplayView *page) const
    {
        int score = 0;
        return page->FindLargestItemOfTypes({CDisplayViewZentile::kTypeId}, score) != nullptr;
    }
    // A page without a 2D map in front, and one with a map behind it.
    CDisplayView *showPageWithoutMap()
    {
        CDisplayView *mapPage = nullptr;
        for (CDisplayView *p : pageSet()->pages())
            if (hasMap(p))
                mapPage = p;
        if (!mapPage)
            return nullptr;
        CDisplayView *plain = nullptr;
        for (CDisplayView *p : pageSet()->pages())
            if (!hasMap(p))
                plain = p;
        if (!plain) {
            if (!pageSet()->AddNewPage())
                return nullptr;
            plain = pageSet()->pages().back();
        }
        pageSet()->setPage(plain);
        theApp->onChangedCurrentPage();
        return theApp->currentPageItem()->page() == plain ? mapPage : nullptr;
    }
    void waitForSlideEnd()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->property("pageTransitionInProgress").toBool(), ovtest::kHangMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        PersistantData::LoadAll("Orvane");
        m_window = rig::openMainWindow(m_engine);
        QVERIFY(m_window);
        theApp->setUiControlsTimeout(2147483647);
        CDisplayViewArrangementSet::shown_layout_hint = true;
    }

    void cleanup()
    {
        waitForSlideEnd();
    }

    void cleanupTestCase()
    {
        destroyMainWindow(m_engine);
        theAppEngine = nullptr;
        QVERIFY(!theApp);
    }

    // Both menus as one table: how each is opened, under which condition,
    // and its entries in order with their icons.
    void menus_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<bool>("condition");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QList<Entry>>("expected");
        QList<Entry> settings{{"Settings:Map Options", ""},     {"Settings:GPS Setup", ""},
                              {"Settings:Display Options", ""}, {"Settings:Route Settings", ""},
                              {"Settings:Altitude Options", ""}, {"Settings:Units", ""}};
        const QList<Entry> fixed{{"Edit Layout", "qrc:/movearrows.svg"},
                                 {"Print", "qrc:/printermenu.svg"},
                                 {"Lock Screen", "qrc:/locked.svg"},
                                 {"Help", "qrc:/Help.svg"},
                                 {"Quit App", "qrc:/quit_app.svg"}};
        QTest::newRow("main menu button, no AIS yet")
            << "mainMenuButton" << false << "Main Menu" << "mainMenuButton"
            << (settings + QList<Entry>{{"Settings:About", ""}} + fixed);
        QTest::newRow("Q key, AIS seen")
            << "Q" << true << "Main Menu" << "mainMenuButton"
            << (settings + QList<Entry>{{"Settings:AIS Settings", ""}, {"Settings:About", ""}} + fixed);
        const Entry head[] = {{"List Overlays", "qrc:/list_overlays.svg"},
                              {"Add New Mark", "qrc:/add_mark.svg"},
                              {"Add New Route", "qrc:/add_route.svg"}};
        const QList<Entry> tail{{"Search", "qrc:/find_place.svg"},
                                {"Import", "qrc:/import.svg"},
                                {"Cloud Sync", "qrc:/cloud_sync.svg"}};
        QTest::newRow("overlays, not recording")
            << "overlaysButton" << false << "Overlays" << "overlaysButton"
            << (QList<Entry>(std::begin(head), std::end(head)) + QList<Entry>{{"Record Track", "qrc:/record.svg"}} +
                tail);
        QTest::newRow("overlays, recording")
            << "overlaysButton" << true << "Overlays" << "overlaysButton"
            << (QList<Entry>(std::begin(head), std::end(head)) +
                QList<Entry>{{"Stop recording", "qrc:/stop_recording.svg"}} + tail);
    }
    void menus()
    {
        QFETCH(QString, open);
        QFETCH(bool, condition);
        QFETCH(QString, title);
        QFETCH(QString, anchor);
        QFETCH(QList<Entry>, expected);
        rig::Capture capture;
        const bool ais = CAISTargetManager::enable_settings, recording = CTrackManager::doRecordTrack;
        if (title == "Main Menu")
            CAISTargetManager::enable_settings = condition;
        else
            CTrackManager::doRecordTrack = condition;
        if (open == "Q") {
            // As after any menu or dialog, the page has the keys.
            theApp->focusOnMainPage();
            QTest::keyClick(m_window, Qt::Key_Q);
        }
        else
            clickItem(qPrintable(open));
        CAISTargetManager::enable_settings = ais;
        CTrackManager::doRecordTrack = recording;
        QCOMPARE(int(capture.menus.size()), 1);
        const CActionSheetMenu &menu = *capture.menus.back();
        QCOMPARE(QString::fromStdString(menu.title), title);
        QCOMPARE(entriesWithIcons(menu), expected);
        QCOMPARE(capture.menuAnchors.back().data(), named(qPrintable(anchor)));
        QVERIFY(menu.atPoint);
        QCOMPARE(QPointF(menu.pointX, menu.pointY), QPointF(0, 10));
        if (title == "Main Menu") {
            QCOMPARE(rig::find(capture.menus.back()->root, "Settings")->icon, std::string("qrc:/settings.svg"));
            // The units settings make their own entries.
            for (const char *unit : {"Settings:Units:Statute", "Settings:Units:Nautical", "Settings:Units:Metric",
                                     "Settings:Units:Bearings:Magnetic"})
                QVERIFY2(rig::find(capture.menus.back()->root, unit), unit);
        }
    }

    // Edit Layout arranges the page until Done, with the Pages button in the
    // overlays button's place and the menu button hidden.
    void editLayoutUntilDone()
    {
        rig::Capture capture;
        QFile::remove(QString::fromStdString(CDisplayViewArrangementSet::backupPath()));
        clickItem("mainMenuButton");
        QVERIFY(capture.choose("Edit Layout"));
        QVERIFY(theApp->currentPageItem()->arranging());
        QVERIFY(QFile::exists(QString::fromStdString(CDisplayViewArrangementSet::backupPath())));
        QTRY_VERIFY(named("doneButton")->isVisible());
        QTRY_VERIFY(named("pagesButton")->isVisible());
        QVERIFY(!named("mainMenuButton")->isVisible());
        QVERIFY(!named("overlaysButton")->isVisible());
        // The Q key opens no menu while the Done button shows.
        theApp->focusOnMainPage();
        QTest::keyClick(m_window, Qt::Key_Q);
        QCOMPARE(int(capture.menus.size()), 0);
        clickItem("doneButton");
        QVERIFY(!theApp->currentPageItem()->arranging());
        QTRY_VERIFY(named("mainMenuButton")->isVisible());
        QVERIFY(named("overlaysButton")->isVisible());
    }

    void lockScreen()
    {
        rig::Capture capture;
        QSignalSpy locked(theApp, &COrvaneAppModel::screenLocked);
        clickItem("mainMenuButton");
        QVERIFY(capture.choose("Lock Screen"));
        QCOMPARE(locked.size(), 1);
        QVERIFY(m_window->property("locked_screen").toBool());
        m_window->setProperty("locked_screen", false);
    }

    // Print on a page without a 2D map only explains.
    void printWithoutAMap()
    {
        QVERIFY(showPageWithoutMap());
        rig::Capture capture;
        clickItem("mainMenuButton");
        QVERIFY(capture.choose("Print"));
        QCOMPARE(int(capture.boxes.size()), 1);
        QCOMPARE(capture.boxes.back().title, std::string("Hint"));
        QCOMPARE(capture.boxes.back().text,
                 std::string("There is no 2D Map on this page. You can use screen capture to print this page, or "
                             "switch pages to print the map."));
        QCOMPARE(capture.boxes.back().text.size(), size_t(113));
        QVERIFY(!theApp->appBusy());
    }

    // Every entry of the mark, waypoint and track menus that opens an editor,
    // a profile or the fly-through (and the template editors) reaches the
    // one services object that start-up installed for all four seams: the
    // editors open at the menu's anchor; a profile goes into a profile item
    // on the current page, and goes with its object. (The fly-through is
    // flown with the 3D page's tests.)
    void overlayMenusReachTheServices_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("what"); // an editor's title, or "" for a profile
        QTest::newRow("mark: Edit Mark") << "mark" << "Edit Mark" << "Edit Mark";
        QTest::newRow("waypoint: Edit Route") << "waypoint" << "Edit Route" << "Edit Route";
        QTest::newRow("waypoint: Edit Waypoint") << "waypoint" << "Edit Waypoint" << "Edit Waypoint";
        QTest::newRow("waypoint: Route Profile") << "waypoint" << "Route Profile" << "";
        QTest::newRow("track: Edit Track") << "track" << "Edit Track" << "Edit Track";
        QTest::newRow("track: Altitude Profile") << "track" << "Altitude Profile" << "";
        QTest::newRow("track: Speed Profile") << "track" << "Speed Profile" << "";
        QTest::newRow("mark template") << "default mark" << QString() << "Edit Mark";
        QTest::newRow("route template") << "default route" << QString() << "Edit Route";
        QTest::newRow("track template") << "default track" << QString() << "Edit Track";
    }
    void overlayMenusReachTheServices()
    {
        QFETCH(QString, object);
        QFETCH(QString, entry);
        QFETCH(QString, what);
        void *services = dynamic_cast<void *>(&overlayEditors());
        QCOMPARE(dynamic_cast<void *>(&trackServices()), services);
        QCOMPARE(dynamic_cast<void *>(&routeServices()), services);
        QCOMPARE(dynamic_cast<void *>(&flyThrough()), services);

        // The profile and fly-through entries of a route are there only with
        // terrain heights.
        QTemporaryDir dir;
        GXElevationData::create(dir.filePath("elev").toStdString());
        const OV_HWND anchor(named("overlaysButton"));
        rig::Capture capture;
        if (object == "mark" || object == "waypoint") {
            auto *route = new COverlayRoute;
            for (int i = 0; i < 3; ++i) {
                auto *w = new COverlayMark;
                w->lat = 50.7 + i * 0.01;
                w->lon = -1.2;
                w->route = route;
                route->waypoints.push_back(w);
            }
            g_mark_manager.routes.push_back(route);
            auto *mark = new COverlayMark;
            mark->lat = 50.6;
            mark->lon = -1.3;
            mark->name = "Buoy";
            g_mark_manager.marks.push_back(mark);
            (object == "mark" ? mark : route->waypoints[1])->onMenuDown(anchor);
        } else if (object == "track") {
            auto *track = new COverlayTrack;
            for (int i = 0; i < 5; ++i)
                track->addPoint(CTrackPoint{50.7 + i * 0.001, -1.2, 1e9 + 10 * i, 20.0f + i, 0}, false);
            g_track_manager.push_back(track);
            track->onMenuDown(anchor);
        } else if (object == "default mark") {
            g_mark_manager.EditDefaultMark(anchor);
        } else if (object == "default route") {
            g_mark_manager.EditDefaultRoute(anchor);
        } else {
            g_track_manager.EditDefaultTrack(anchor);
        }
        if (!entry.isEmpty()) {
            QVERIFY(!capture.menus.empty());
            const QString shown = rig::entries(*capture.menus.back()).join(", ");
            QVERIFY2(capture.choose(entry), qPrintable(shown));
        }
        GXElevationData::release();
        if (what.isEmpty()) {
            auto *item = theApp->FindLargestItemOfType<CDisplayProfileItem>(false);
            QVERIFY(item);
            QCOMPARE(item->profiles().size(), size_t(1));
            g_mark_manager.ClearAll();
            g_track_manager.ClearAll();
            QVERIFY(item->profiles().empty());
            QVERIFY(!item->interactive);
            item->page->arrangement().RemoveItem(item);
            QVERIFY(capture.boxes.empty());
            return;
        }
        if (what.startsWith("Edit ")) {
            QCOMPARE(int(capture.boxes.size()), 0);
            QCOMPARE(int(COVDialog::liveDialogs().size()), 1);
            COVDialog *editor = COVDialog::liveDialogs().front();
            QQuickItem *frame = editor->findChild<QQuickItem *>("dlgFixedSize", Qt::FindDirectChildrenOnly);
            QVERIFY(frame);
            QCOMPARE(frame->property("title").toString(), what);
            QCOMPARE(editor->origin, named("overlaysButton")->mapToItem(editor, QPointF(named("overlaysButton")->width() / 2,
                                                                                         named("overlaysButton")->height() / 2)));
            QPointer<QQuickItem> gone(editor);
            editor->closeDialog(1);
            QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), ovtest::kHangMs);
        }
        g_mark_manager.ClearAll();
        g_track_manager.ClearAll();
    }

    // What is not in this program yet says so: the overlay list (entry and
    // L key).
    // The overlay list opens from the key L and from "List Overlays", grown
    // from the overlays button, and the user is told nothing.
    void overlayListOpens()
    {
        for (int how = 0; how < 2; ++how) {
            rig::Capture capture;
            if (how == 0) {
                theApp->focusOnMainPage();
                QTest::keyClick(m_window, Qt::Key_L);
            } else {
                clickItem("overlaysButton");
                QVERIFY(capture.choose("List Overlays"));
            }
            QPointer<CDlg_overlay_list> list;
            QTRY_VERIFY_WITH_TIMEOUT((list = COVDialog::findLive<CDlg_overlay_list>()), ovtest::kHangMs);
            QVERIFY(capture.boxes.empty());
            QQuickItem *button = named("overlaysButton");
            const QPointF centre = button->mapToItem(list, QPointF(button->width() / 2, button->height() / 2));
            QVERIFY((list->getOrigin() - centre).manhattanLength() < 1);
            list->closeDialog(1);
            QTRY_VERIFY_WITH_TIMEOUT(list.isNull(), ovtest::kHangMs);
        }
    }

    // The files chosen for "Import" go in by their type, and the map shows
    // what they brought; nothing chosen, or nothing brought, shows nothing.
    void importOfChosenFiles()
    {
        QTemporaryDir dir;
        const QString gpx = dir.filePath("harbour.gpx");
        QFile f(gpx);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ovtest::gpxWithMark("Harbour entrance", 50.761, -1.297));
        f.close();
        const OV_HWND anchor(named("overlaysButton"));
        QVERIFY(!theApp->importChosenFiles(anchor, {}));
        const size_t marks = g_mark_manager.marks.size();
        QVERIFY(theApp->importChosenFiles(anchor, {gpx.toStdString()}));
        QCOMPARE(g_mark_manager.marks.size(), marks + 1);
        QCOMPARE(g_mark_manager.marks.back()->name, std::string("Harbour entrance"));
        // The map page's view is sent there (it opens the best chart for
        // the place, or asks the map shop for one).
        waitForSlideEnd();
        auto *map = theApp->FindLargestItemOfType<CDisplayViewZentile>(false);
        QVERIFY(map && map->view());
        QCOMPARE(map->view()->rememberedLat(), 50.761);
        QCOMPARE(map->view()->rememberedLon(), -1.297);
    }

    // The Plus button acts on the current page only; the User button and
    // "Add New Mark" bring in the page with the map.
    void mapButtonsFindTheMap()
    {
        CDisplayView *mapPage = showPageWithoutMap();
        QVERIFY(mapPage);
        CDisplayView *plain = theApp->currentPageItem()->page();
        QSignalSpy slid(theApp, &COrvaneAppModel::transition);
        theApp->onPressPlusButton();
        theApp->onLongPressMinusButton();
        theApp->onLongPressUserButton();
        QCOMPARE(slid.size(), 0);
        QCOMPARE(theApp->currentPageItem()->page(), plain);

        theApp->onPressUserButton();
        QCOMPARE(slid.size(), 1);
        waitForSlideEnd();
        QVERIFY(hasMap(theApp->currentPageItem()->page()));
        auto *map = theApp->FindLargestItemOfType<CDisplayViewZentile>(false);
        QVERIFY(map && map->view());
        QVERIFY(map->view()->gpsLock());

        QVERIFY(showPageWithoutMap());
        const size_t marks = g_mark_manager.marks.size();
        rig::Capture capture;
        clickItem("overlaysButton");
        QVERIFY(capture.choose("Add New Mark"));
        waitForSlideEnd();
        QVERIFY(hasMap(theApp->currentPageItem()->page()));
        QCOMPARE(g_mark_manager.marks.size(), marks + 1);
    }

    // Saving that fails at the end is told, and the program ends once the
    // box is answered (at once when no box can be shown); a save that works
    // ends it at once.
    void quitAfterSaving()
    {
        int quits = 0;
        {
            rig::Capture capture;
            COrvaneAppModel::quitAfterSaving(OV_HWND(), [] { return true; }, [&quits] { ++quits; });
            QCOMPARE(quits, 1);
            QCOMPARE(int(capture.boxes.size()), 0);

            COrvaneAppModel::quitAfterSaving(OV_HWND(), [] { return false; }, [&quits] { ++quits; });
            QCOMPARE(int(capture.boxes.size()), 1);
            QCOMPARE(capture.boxes.back().title, std::string("Problem"));
            QCOMPARE(quits, 1);
            capture.answer(0);
            QCOMPARE(quits, 2);
        }
        const MessageBoxPresenter shown = setMessageBoxPresenter(nullptr);
        COrvaneAppModel::quitAfterSaving(OV_HWND(), [] { return false; }, [&quits] { ++quits; });
        setMessageBoxPresenter(shown);
        QCOMPARE(quits, 3);
    }

    // save_all_app_data says when the layout could not be written, and the
    // file written before stays as it was.
    void failedSaveKeepsTheLastGoodFile()
    {
        const std::string path = CDisplayViewArrangementSet::layoutPath();
        theApp->currentPageItem()->page()->modified = true;
        QVERIFY(save_all_app_data());
        std::vector<uint8_t> before;
        QVERIFY(read_whole_file(path, before));
        // A folder where the new file would be written first.
        QVERIFY(QDir().mkpath(QString::fromStdString(path + ".tmp")));
        CDisplayView *page = theApp->currentPageItem()->page();
        page->AddItem(CDisplayView::CItemSettingsType::findType(22), 0, 0, 2, 2, 9);
        page->modified = true;
        QVERIFY(!save_all_app_data());
        std::vector<uint8_t> after;
        QVERIFY(read_whole_file(path, after));
        QVERIFY(before == after);
        QVERIFY(QDir(QString::fromStdString(path + ".tmp")).removeRecursively());
        QVERIFY(save_all_app_data());
    }

    // "Quit App" shows the busy overlay at once; when the save then fails,
    // the overlay goes so that the user can read why, and the files saved
    // before stay. (Without a running event loop the quit itself does
    // nothing here.)
    void quitAppTellsAFailedSave()
    {
        const std::string path = CDisplayViewArrangementSet::layoutPath();
        theApp->currentPageItem()->page()->modified = true;
        QVERIFY(save_all_app_data());
        std::vector<uint8_t> before;
        QVERIFY(read_whole_file(path, before));
        QVERIFY(QDir().mkpath(QString::fromStdString(path + ".tmp")));
        theApp->currentPageItem()->page()->modified = true;
        rig::Capture capture;
        clickItem("mainMenuButton");
        QVERIFY(capture.choose("Quit App"));
        QVERIFY(theApp->appBusy());
        QCOMPARE(named("appBusy")->state(), QString("busy"));
        QTRY_COMPARE_WITH_TIMEOUT(int(capture.boxes.size()), 1, ovtest::kHangMs);
        QCOMPARE(capture.boxes.back().title, std::string("Problem"));
        QVERIFY(!theApp->appBusy());
        std::vector<uint8_t> after;
        QVERIFY(read_whole_file(path, after));
        QVERIFY(before == after);
        QVERIFY(QDir(QString::fromStdString(path + ".tmp")).removeRecursively());
        capture.answer(0);
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_AppMenus test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AppMenus.moc"
