// The place finder in the real main window on the demo chart and its place
// file: opened from the Search button and the overlays menu, typing finds
// places, overlays and positions, choosing one centres the map there; the
// 3-character rule for places and the 6/7 rule for open categories; UTM and
// MGRS texts are read within 1 m of where GeographicLib's GeoConvert puts
// them and centre the map there;
// place files that do not read are left where they lie, except a damaged
// copy in the map shop folder, which is set aside; what the demo's charts
// label is found, on the central Solent chart too.
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "catalogue/ChartList.h"
#include "catalogue/MapShop.h"
#include "charts/ZentileView.h"
#include "charts/ChartChooser.h"
#include "core/GeoNameDatabase.h"
#include "core/SimpleGrid.h"
#include "core/TreeOutlineNode.h"
#include "core/Units.h"
#include "core/platform_utils.h"
#include "core/units_position.h"
#include "dialogs/DlgFindPlace.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "ui/TreeModel.h"
#include "views/DisplayView.h"
#include "views/DisplayViewPage.h"
#include "views/DisplayViewZentile.h"
#include "views/MapControllable.h"

#include "../core/ExternalTool.h"
#include "MainWindowRig.h"

#include "support/Rig.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

QStringList labels(const TreeViewNode &node)
{
    QStringList out;
    for (int i = 0; i < node.count(); ++i)
        out << QString::fromStdString(node.childNode(i)->label);
    return out;
}

TreeViewNode *childLabelled(TreeViewNode &node, const QString &label)
{
    for (TreeViewNode *c : node.children)
        if (QString::fromStdString(c->label) == label)
            return c;
    return nullptr;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_FindPlace : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    CDisplayViewPage *currentPageItem() const { return theApp->currentPageItem(); }
    CDVI_Zentile_Window *chartWindow() const
    {
        return currentPageItem() ? currentPageItem()->findChild<CDVI_Zentile_Window *>() : nullptr;
    }
    CDisplayViewZentile *mapItem() const { return chartWindow() ? chartWindow()->mapItem() : nullptr; }
    CZentileView *view() const { return mapItem() ? mapItem()->view() : nullptr; }
    QString demoPlaces() const { return QString::fromStdString(getBundleDirectory() + "/solent_demo.ovi"); }
    QString expansionFile() const
    {
        return QString::fromStdString(getAppDirectory() + "/" + CDlgFindPlace::kExpansionFile);
    }

    CDlgFindPlace *liveDialog() const { return COVDialog::findLive<CDlgFindPlace>(); }

    // A place file of 6 peaks named "... Pike" and 7 named "... Tor" near
    // the Solent.
    QString ruleFile() const
    {
        const QString path = QDir::homePath() + "/rule.ovi";
        QByteArray bytes;
        auto put32 = [&bytes](int32_t v) { bytes.append(reinterpret_cast<const char *>(&v), 4); };
        auto putDouble = [&bytes](double v) { bytes.append(reinterpret_cast<const char *>(&v), 8); };
        put32(int32_t(CGeoNameDatabase::kMagic));
        put32(1);
        put32(1);
        put32(0);
        put32(24 + 6);
        bytes.append(20, '\0');
        bytes.append("Peaks", 6);
        for (int i = 0; i < 13; ++i) {
            const QByteArray name = (QByteArray(1, char('A' + i)) + (i < 6 ? " Pike" : " Tor"));
            put32(int32_t(24 + name.size() + 1));
            put32(0);
            putDouble(50.6 + i * 0.01);
            putDouble(-1.3);
            bytes.append(name.constData(), name.size() + 1);
        }
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // The dialog of the place finder over `file`, opened as the map item
    // opens it, with `text` as the last search of this run.
    CDlgFindPlace *openOn(const QString &file, const QString &text)
    {
        CDlgFindPlace::m_searchString = text;
        mapDialogs()->showFindPlace(mapItem()->hWnd(), file.toStdString());
        return liveDialog();
    }

    // Chooses a row as a tap on it does.
    void choose(CDlgFindPlace *dialog, TreeViewNode *node)
    {
        CTreeModel *model = dialog->treeModel();
        Q_EMIT model->clickedItem(model->getIndex(node), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!liveDialog(), ovtest::kHangMs);
    }

    // The chart view centres on whole pixels of its chart: about 24 m on the
    // demo chart.
    static constexpr double kChartPixel = 30;

    // Metres between the map's centre and a place, once the view has its
    // chart open and stands still.
    double centreOffset(double lat, double lon) const
    {
        double clat = 0, clon = 0;
        if (!view() || !view()->chart() || view()->isOpening())
            return 1e9;
        for (int i = 0; i < 200 && view()->isEasing(); ++i)
            view()->onTimer();
        if (!view()->GetCenterLatLon(clat, clon))
            return 1e9;
        CSimpleGrid grid;
        grid.SetOrigin(lat, lon);
        return grid.distance(clat, clon);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The chart catalogue picks the chart for the area chosen.
        QVERIFY(load_app_data());
        m_window = rig::openMainWindow(m_engine, QSize(1000, 700));
        QVERIFY(m_window);
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
        // A fresh start puts the demo chart's place names beside it.
        QCOMPARE(QString::fromStdString(view()->chart()->path()),
                 QString::fromStdString(getBundleDirectory() + "/solent_demo.ztl"));
        QCOMPARE(bytesOf(demoPlaces()), bytesOf(ovtest::sourceDir() + "/resources/data/solent_demo.ovi"));
    }

    void init()
    {
        QFile::remove(expansionFile());
        CDlgFindPlace::m_searchString.clear();
    }

    void cleanup()
    {
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
        QTRY_VERIFY_WITH_TIMEOUT(!liveDialog(), ovtest::kHangMs);
    }

    void cleanupTestCase()
    {
        destroyMainWindow(m_engine);
        theAppEngine = nullptr;
    }

    // The Search button over the map opens the finder on the chart's place
    // file; "portsm" typed into it lists Portsmouth, and choosing it centres
    // the map there.
    void searchButtonFindsPortsmouth()
    {
        CDisplayView *page = currentPageItem()->page();
        CDisplayView::CItem *search = page->AddItem(CDisplayView::CItemSettingsType::findType(125), 1, 1, 6, 9, 0);
        QVERIFY(search);
        auto *round = dynamic_cast<QQuickItem *>(search->window)->findChild<QQuickItem *>("button");
        QVERIFY(round);
        QVERIFY(QMetaObject::invokeMethod(round, "clicked"));
        QTRY_VERIFY_WITH_TIMEOUT(liveDialog() && liveDialog()->isVisible(), ovtest::kHangMs);
        CDlgFindPlace *dialog = liveDialog();
        QVERIFY(dialog->hasDatabase());
        QCOMPARE(labels(dialog->treeModel()->root), QStringList{CDlgFindPlace::kHint});

        auto *field = dialog->findChild<QQuickItem *>("searchField");
        QVERIFY(field);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), ovtest::kHangMs);
        for (const char c : QByteArray("portsm"))
            QTest::keyClick(m_window, c);
        QCOMPARE(dialog->searchString(), QString("portsm"));
        TreeViewNode &root = dialog->treeModel()->root;
        QCOMPARE(labels(root), QStringList{"Cities"});
        TreeViewNode *cities = root.children.front();
        QVERIFY(cities->expanded);
        QCOMPARE(labels(*cities), QStringList{"Portsmouth"});
        choose(dialog, cities->children.front());
        QTRY_VERIFY2_WITH_TIMEOUT(centreOffset(50.81, -1.09) < kChartPixel,
                                  qPrintable(QString::number(centreOffset(50.81, -1.09))), ovtest::kHangMs);
        // The search stays for the next opening in this run.
        QCOMPARE(CDlgFindPlace::m_searchString, QString("portsm"));
        page->arrangement().RemoveItem(search);
    }

    // Return in the search field keeps the keyboard there: what is typed
    // afterwards goes on into the search.
    void typingGoesOnAfterReturn()
    {
        CDlgFindPlace *dialog = openOn(demoPlaces(), "");
        QVERIFY(dialog);
        auto *field = dialog->findChild<QQuickItem *>("searchField");
        QVERIFY(field);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), ovtest::kHangMs);
        for (const char c : QByteArray("ports"))
            QTest::keyClick(m_window, c);
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(field->hasActiveFocus());
        QVERIFY(liveDialog() == dialog);
        for (const char c : QByteArray("mouth"))
            QTest::keyClick(m_window, c);
        QCOMPARE(dialog->searchString(), QString("portsmouth"));
        TreeViewNode *cities = childLabelled(dialog->treeModel()->root, "Cities");
        QVERIFY(cities);
        QCOMPARE(labels(*cities), QStringList{"Portsmouth"});
    }

    void overlaysMenuOpensIt()
    {
        rig::Capture capture;
        auto *button = m_window->findChild<QQuickItem *>("overlaysButton");
        QVERIFY(button);
        // As the button's tap does.
        theApp->onOverlaysButtonClicked(button);
        QCOMPARE(int(capture.menus.size()), 1);
        QVERIFY(capture.choose("Search"));
        QTRY_VERIFY_WITH_TIMEOUT(liveDialog(), ovtest::kHangMs);
        QVERIFY(liveDialog()->hasDatabase());
    }

    // Places from 3 characters on (spaces around do not count); categories
    // with up to 6 matches open, with 7 or more they show their count and
    // stay closed; overlays are searched whatever the length.
    void rules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<QList<bool>>("open");
        QTest::newRow("2 characters: no places") << "po" << QStringList{CDlgFindPlace::kHint} << QList<bool>{false};
        QTest::newRow("2 between spaces") << "  po  " << QStringList{CDlgFindPlace::kHint} << QList<bool>{false};
        QTest::newRow("3 characters") << "ryd" << QStringList{"Towns"} << QList<bool>{true};
        QTest::newRow("3 between spaces") << " ryd\t" << QStringList{"Towns"} << QList<bool>{true};
        QTest::newRow("nothing found") << "zzq" << QStringList{CDlgFindPlace::kHint} << QList<bool>{false};
    }
    void rules()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, roots);
        QFETCH(QList<bool>, open);
        CDlgFindPlace *dialog = openOn(demoPlaces(), text);
        QVERIFY(dialog);
        TreeViewNode &root = dialog->treeModel()->root;
        QCOMPARE(labels(root), roots);
        for (int i = 0; i < root.count(); ++i)
            QCOMPARE(root.childNode(i)->expanded, open[i]);
    }

    // The 6/7 rule at its edge: 6 peaks open with the plain name, 7 show
    // their count and stay closed.
    void sixOpenSevenCounted()
    {
        const QString file = ruleFile();
        QVERIFY(!file.isEmpty());
        CDlgFindPlace *dialog = openOn(file, "pike");
        QCOMPARE(labels(dialog->treeModel()->root), QStringList{"Peaks"});
        QVERIFY(dialog->treeModel()->root.children.front()->expanded);
        QCOMPARE(dialog->treeModel()->root.children.front()->count(), 6);
        dialog->closeDialog(1);
        QTRY_VERIFY_WITH_TIMEOUT(!liveDialog(), ovtest::kHangMs);
        QFile::remove(expansionFile());
        dialog = openOn(file, "tor");
        QCOMPARE(labels(dialog->treeModel()->root), QStringList{"Peaks (7)"});
        QVERIFY(!dialog->treeModel()->root.children.front()->expanded);
    }

    // A mark is found by name under Overlays, then its category path; a
    // hidden one is shown when chosen; a deleted one is never listed.
    void overlaysFound()
    {
        COverlayMark *mark = g_mark_manager.CreateNewMark(nullptr, 50.7260, -1.2010);
        mark->name = "Quarr Abbey";
        mark->category = "Trips:2024";
        mark->visible = 0;
        COverlayMark *gone = g_mark_manager.CreateNewMark(nullptr, 50.72, -1.2);
        gone->name = "Quarr Ruin";
        g_mark_manager.DeleteMark(gone);

        CDlgFindPlace *dialog = openOn(demoPlaces(), "quarr");
        TreeViewNode &root = dialog->treeModel()->root;
        QCOMPARE(labels(root), QStringList{"Overlays"});
        TreeViewNode *trips = childLabelled(*root.children.front(), "Trips");
        QVERIFY(trips);
        TreeViewNode *year = childLabelled(*trips, "2024");
        QVERIFY(year);
        QCOMPARE(labels(*year), QStringList{"Quarr Abbey"});
        choose(dialog, year->children.front());
        QVERIFY(mark->visible);
        QTRY_VERIFY_WITH_TIMEOUT(centreOffset(50.7260, -1.2010) < kChartPixel, ovtest::kHangMs);
        g_mark_manager.DeleteMark(mark);
    }

    // A position in the user's format, written by GeographicLib's GeoConvert,
    // centres the map within 1 m of where GeoConvert puts it.
    void gridTextsCentreTheMap_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTM") << "UTM on WGS84" << "30N 634600E 5628200N";
        QTest::newRow("UTM bands") << "UTM/WGS84 bands" << "30U 627100E 5621000N";
        QTest::newRow("MGRS") << "MGRS" << "30UXB3460028200";
    }
    void gridTextsCentreTheMap()
    {
        OVTEST_REQUIRE_TOOL("GeoConvert");
        QFETCH(QString, format);
        QFETCH(QString, text);
        // GeoConvert reads "30n 634600 5628200" and MGRS as they are.
        QString input = text;
        if (format.startsWith("UTM"))
            input = QString("30n %1 %2").arg(text.section(' ', 1, 1).chopped(1), text.section(' ', 2, 2).chopped(1));
        bool ok = false;
        const QStringList answer =
            ovtest::toolLines(ovtest::runTool("GeoConvert", {"-p", "9"}, input + "\n", &ok)).value(0);
        QVERIFY2(ok && answer.size() == 2, qPrintable(input));
        const double lat = answer[0].toDouble(), lon = answer[1].toDouble();

        CUnits::PositionFormatType *previous = CUnits::Default->position_format;
        CUnits::Default->position_format = CUnits::PositionFormatType::Find(format.toStdString());
        QCOMPARE(QString::fromStdString(CUnits::Default->position_format->name), format);
        CDlgFindPlace *dialog = openOn(demoPlaces(), text);
        TreeViewNode *coordinates = childLabelled(dialog->treeModel()->root, "Coordinates");
        CUnits::Default->position_format = previous;
        QVERIFY(coordinates);
        QCOMPARE(coordinates->count(), 1);
        // The position read lies within 1 m of GeoConvert's.
        const CBounds &box = coordinates->children.front()->bounds;
        CSimpleGrid grid;
        grid.SetOrigin(lat, lon);
        const double read = grid.distance((box.min_y + box.max_y) / 2, (box.min_x + box.max_x) / 2);
        QVERIFY2(read < 1, qPrintable(QString("read %1 m away").arg(read)));
        choose(dialog, coordinates->children.front());
        QTRY_VERIFY2_WITH_TIMEOUT(centreOffset(lat, lon) < kChartPixel,
                                  qPrintable(QString("%1 m from %2 %3")
                                                 .arg(centreOffset(lat, lon))
                                                 .arg(lat, 0, 'f', 7)
                                                 .arg(lon, 0, 'f', 7)),
                                  ovtest::kHangMs);
    }

    // A place file that does not read shows the no-database line. It stays
    // byte for byte where it lies, in a user's folder, beside the built-in
    // charts or when it is of a newer format; only a damaged copy in the map
    // shop folder, which the chart's lookup fetches anew, is set aside.
    void refusedFiles_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("setAside");
        QByteArray damaged = bytesOf(ovtest::sourceDir() + "/resources/data/solent_demo.ovi");
        damaged[0] = 'X';
        QByteArray newer = bytesOf(ovtest::sourceDir() + "/resources/data/solent_demo.ovi");
        newer[4] = 2;
        const QString user = QDir::homePath() + "/Charts";
        const QString builtin = QString::fromStdString(getBundleDirectory());
        const QString shop = QString::fromStdString(CChartList::getOVSfolder());
        QTest::newRow("damaged, user folder") << user << damaged << false;
        QTest::newRow("damaged, built-in folder") << builtin << damaged << false;
        QTest::newRow("too short, user folder") << user << damaged.left(43) << false;
        QTest::newRow("newer, map shop folder") << shop << newer << false;
        QTest::newRow("damaged, map shop folder") << shop << damaged << true;
        QTest::newRow("too short, map shop folder") << shop << damaged.left(20) << true;
    }
    void refusedFiles()
    {
        QFETCH(QString, folder);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, setAside);
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/refused.ovi";
        for (const QString &old : QDir(folder).entryList({"refused.ovi*"}))
            QFile::remove(folder + "/" + old);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        f.close();

        CDlgFindPlace *dialog = openOn(path, "portsm");
        QVERIFY(!dialog->hasDatabase());
        QCOMPARE(labels(dialog->treeModel()->root), QStringList{CDlgFindPlace::kNoDatabase});
        const QStringList aside = QDir(folder).entryList({"refused.ovi.*.bad"});
        if (setAside) {
            QVERIFY(!QFile::exists(path));
            QCOMPARE(aside.size(), 1);
            QCOMPARE(bytesOf(folder + "/" + aside.front()), bytes);
        } else {
            QCOMPARE(bytesOf(path), bytes);
            QVERIFY(aside.isEmpty());
        }
        for (const QString &old : QDir(folder).entryList({"refused.ovi*"}))
            QFile::remove(folder + "/" + old);
    }

    // A chart's place file that is neither beside it nor known is fetched
    // from the file server's "/redir/" redirect into the map shop folder and
    // searched. Damaged there, it is set aside and the next lookup fetches
    // it anew.
    void fetchedThroughRedirect()
    {
        const char *host = "places.orvane.invalid";
        QTemporaryDir served;
        ovtest::Rig rig(served.path(), {host});
        QVERIFY(rig.isRunning());
        QVERIFY(rig.routeHost(host));
        const std::string previousHost = getWebServiceHost();
        setWebServiceHost(host);
        const QByteArray places = bytesOf(ovtest::sourceDir() + "/resources/data/solent_demo.ovi");
        QVERIFY(QDir().mkpath(served.filePath("data")) && QDir().mkpath(served.filePath("redir")));
        for (const auto &[leaf, bytes] : {std::pair<QString, QByteArray>{"data/fetched.ovi", places},
                                          {"redir/fetched_ovi.txt", QString("https://%1/data/fetched.ovi\n").arg(host).toUtf8()}}) {
            QFile f(served.filePath(leaf));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        }
        auto lookup = [this] {
            QString got = "unset";
            p_chart_list->getAssocFile(mapItem()->hWnd(), "fetched", "ovi",
                                       [&got](const std::string &path) { got = QString::fromStdString(path); });
            [&] { QTRY_VERIFY_WITH_TIMEOUT(got != "unset", ovtest::kHangMs); }();
            return got;
        };
        const QString fetched = QString::fromStdString(CChartList::getOVSfolder()) + "/fetched.ovi";
        QCOMPARE(lookup(), fetched);
        QCOMPARE(bytesOf(fetched), places);
        CDlgFindPlace *dialog = openOn(fetched, "portsm");
        QVERIFY(dialog->hasDatabase());
        QCOMPARE(labels(dialog->treeModel()->root), QStringList{"Cities"});
        dialog->closeDialog(1);
        QTRY_VERIFY_WITH_TIMEOUT(!liveDialog(), ovtest::kHangMs);

        QByteArray damaged = places;
        damaged[0] = 'X';
        {
            QFile f(fetched);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(damaged) == damaged.size());
        }
        dialog = openOn(fetched, "portsm");
        QVERIFY(!dialog->hasDatabase());
        dialog->closeDialog(1);
        QTRY_VERIFY_WITH_TIMEOUT(!liveDialog(), ovtest::kHangMs);
        QVERIFY(!QFile::exists(fetched));
        rig.clear();
        QCOMPARE(lookup(), fetched);
        QCOMPARE(bytesOf(fetched), places);
        QVERIFY(!rig.requests().isEmpty());
        dialog = openOn(fetched, "portsm");
        QVERIFY(dialog->hasDatabase());
        setWebServiceHost(previousHost);
    }

    // Open categories are kept across openings in "find-place-cats.entf": a
    // saved "Peaks" opens the 7 tors without the count. A file nested past
    // the outline's limit opens nothing and is kept as it was.
    void expansionKept()
    {
        const QString file = ruleFile();
        CDlgFindPlace *dialog = openOn(file, "pike");
        QVERIFY(dialog->treeModel()->root.children.front()->expanded);
        dialog->closeDialog(1);
        QTRY_VERIFY_WITH_TIMEOUT(!liveDialog(), ovtest::kHangMs);
        QVERIFY(QFile::exists(expansionFile()));
        dialog = openOn(file, "tor");
        QCOMPARE(labels(dialog->treeModel()->root), QStringList{"Peaks"});
        QVERIFY(dialog->treeModel()->root.children.front()->expanded);
        dialog->closeDialog(1);
        QTRY_VERIFY_WITH_TIMEOUT(!liveDialog(), ovtest::kHangMs);

        // 65 levels of "Peaks", written as the outline's own sections.
        TreeOutlineNode deep;
        TreeOutlineNode *at = &deep;
        for (int i = 1; i < TreeOutlineNode::kMaxDepth + 1; ++i) {
            at->children.push_back(new TreeOutlineNode);
            at = at->children.back();
            at->label = "Peaks";
        }
        QVERIFY(deep.WriteFile(expansionFile().toStdString()));
        const QByteArray saved = bytesOf(expansionFile());
        dialog = openOn(file, "tor");
        QCOMPARE(labels(dialog->treeModel()->root), QStringList{"Peaks (7)"});
        QVERIFY(!dialog->treeModel()->root.children.front()->expanded);
        dialog->treeModel()->root.children.front()->expanded = true;
        dialog->closeDialog(1);
        QTRY_VERIFY_WITH_TIMEOUT(!liveDialog(), ovtest::kHangMs);
        QCOMPARE(bytesOf(expansionFile()), saved);
    }

    // What the demo's charts label is found: the towns the gazetteers lack
    // beside theirs, the waters and the island.
    void labelledPlacesFound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found"); // "Category/Place", sorted
        QTest::newRow("Yarmouth") << "yarmouth" << QStringList{"Towns/Yarmouth"};
        QTest::newRow("Cowes") << "Cowes"
                               << QStringList{"Towns/Cowes", "Towns/Cowes-Northwood", "Towns/East Cowes",
                                              "Waters/Cowes Roads"};
        QTest::newRow("Solent") << "solent" << QStringList{"Waters/The Solent", "Waters/West Solent"};
        QTest::newRow("Wight") << "wight" << QStringList{"Islands/Isle of Wight"};
        QTest::newRow("Bembridge") << "bembridge" << QStringList{"Towns/Bembridge"};
    }
    void labelledPlacesFound()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        CDlgFindPlace *dialog = openOn(demoPlaces(), text);
        QVERIFY(dialog->hasDatabase());
        QStringList got;
        for (const TreeViewNode *category : dialog->treeModel()->root.children)
            for (const TreeViewNode *place : category->children)
                got << QString::fromStdString(category->label + "/" + place->label);
        got.sort();
        QCOMPARE(got, found);
    }

    // Zoomed in on Cowes the view shows the central Solent chart, whose
    // place file is the demo chart's beside it: found at once, without a
    // server lookup, and the map's Search finds what that chart labels.
    void centralChartSearchesTheDemoPlaces()
    {
        QVERIFY(theApp->ShowAreaOnTheMap(CBounds(-1.305, -1.285, 50.755, 50.765)));
        QTRY_VERIFY_WITH_TIMEOUT(view()->chart() && !view()->isOpening() &&
                                     QString::fromStdString(view()->chart()->path()).endsWith("/solent_central.ztl"),
                                 ovtest::kHangMs);
        // No remembered default to fall back on.
        QFile::remove(QString::fromStdString(CChartList::getOVSfolder()) + "/redir/ovi.default.txt");
        QString assoc = "unset";
        view()->GetAssocFile(OV_HWND(), "ovi", [&assoc](const std::string &path) {
            assoc = QString::fromStdString(path);
        });
        QCOMPARE(assoc, demoPlaces());

        CDlgFindPlace::m_searchString = "east cowes";
        mapItem()->GetAssocAndFindPlace(mapItem()->hWnd());
        QTRY_VERIFY_WITH_TIMEOUT(liveDialog(), ovtest::kHangMs);
        CDlgFindPlace *dialog = liveDialog();
        QVERIFY(dialog->hasDatabase());
        TreeViewNode *towns = childLabelled(dialog->treeModel()->root, "Towns");
        QVERIFY(towns);
        QCOMPARE(labels(*towns), QStringList{"East Cowes"});
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_FindPlace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FindPlace.moc"
