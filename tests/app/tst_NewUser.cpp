// What a new user meets in the first hour, in the real main window under a
// window manager: every menu and submenu opens without a QML warning, with
// every icon it names and every entry's name whole, the chart's own menu of
// the charts under the pointer and layout editing's kinds of item among
// them; Help and the layout hint's "Show me..." without a browser say so
// with the address; the close buttons show their cross and Escape closes
// About; the banner keeps a short text on one line; a followed ship stays in
// the middle through size changes, full screen and a restart; a click leaves
// the chart where it is; a mark answers a right-click anywhere on its icon; a
// ship crossing the 180th meridian has a chart on both sides and its track
// drawn behind it; Quit App keeps the window's size and place. Screenshots go
// to tst_NewUser_shots/ beside the program.
#include "MainWindowRig.h"

#include "charts/ChartChooser.h"
#include "charts/ZentileView.h"
#include "core/DataRecords.h"
#include "core/GraphicsResolution.h"
#include "core/platform_utils.h"
#include "dialogs/Dlg_edit_mark.h"
#include "dialogs/Dlg_settings_about.h"
#include "input/AISTargetManager.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/TrackManager.h"
#include "ui/Dialog.h"
#include "ui/MessageBoxDlg.h"
#include "ui/OVPopupMenu.h"
#include "views/DisplayViewZentile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QProcess>
#include <QQmlProperty>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <memory>

namespace {

QPointF screenOf(CZentileView *view, double lat, double lon)
{
    double x = 0, y = 0;
    view->LatLongToScreen(lat, lon, x, y);
    return QPointF(x, y);
}

QPointF centreOf(const FRect &r) { return QPointF((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

QString pointText(QPointF p) { return QString("%1,%2").arg(p.x()).arg(p.y()); }

// Every menu of a shown popup, its own and the submenus made so far.
QList<QObject *> menusOf(COVPopupMenu *popup)
{
    QList<QObject *> menus;
    for (QObject *o : popup->findChildren<QObject *>())
        if (o->inherits("QQuickMenu"))
            menus << o;
    return menus;
}

} // namespace

class tst_NewUser : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    std::unique_ptr<QProcess> m_wm;
    QTemporaryDir m_wmDir;
    COverlayMark *m_mark = nullptr;
    // A place on the demo chart (the Solent).
    const double m_lat = 50.77, m_lon = -1.3;

    CDVI_Zentile_Window *chartWindow() const
    {
        return theApp && theApp->currentPageItem() ? theApp->currentPageItem()->findChild<CDVI_Zentile_Window *>()
                                                   : nullptr;
    }
    CZentileView *view() const
    {
        CDVI_Zentile_Window *w = chartWindow();
        return w && w->mapItem() ? w->mapItem()->view() : nullptr;
    }
    QQuickItem *named(const char *name) const { return m_window->findChild<QQuickItem *>(QString::fromLatin1(name)); }
    // A device-pixel point of the chart as a point of the window.
    QPoint windowPoint(QPointF device) const
    {
        return chartWindow()->mapToScene(device / graphicsResolution).toPoint();
    }
    bool open()
    {
        m_window = rig::openMainWindow(m_engine, QSize(1000, 700));
        if (!m_window)
            return false;
        m_window->requestActivate();
        return QTest::qWaitForWindowActive(m_window) &&
               QTest::qWaitFor([this] { return view() && view()->chart() && !view()->isOpening(); },
                               ovtest::kHangMs);
    }
    void settle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->property("pageTransitionInProgress").toBool(), ovtest::kHangMs);
        for (int i = 0; i < 200 && view()->isEasing(); ++i)
            view()->onTimer();
    }
    bool keepScreenshot(const QString &name) const
    {
        const QString dir = QCoreApplication::applicationDirPath() + "/" +
                            QFileInfo(QCoreApplication::applicationFilePath()).fileName() + "_shots";
        const QImage image = m_window->grabWindow();
        return !image.isNull() && QDir().mkpath(dir) && image.save(dir + "/" + name + ".png");
    }
    void publishFix(double lat, double lon)
    {
        CDataGPSPosition fix;
        fix.latitude = lat;
        fix.longitude = lon;
        fix.fix_status = 1;
        Listener<CDataGPSPosition>::Publish(fix);
    }
    // The followed ship's distance from the middle of the chart, in pixels.
    double shipFromCentre(double lat, double lon) const
    {
        const QPointF d = screenOf(view(), lat, lon) - centreOf(view()->screenRect());
        return std::hypot(d.x(), d.y());
    }
    double shipFromCentre() const { return shipFromCentre(m_lat, m_lon); }
    bool followedShipCentred(double lat, double lon, double within = 2) const
    {
        return QTest::qWaitFor(
            [&] { return view() && !view()->isOpening() && shipFromCentre(lat, lon) <= within; }, ovtest::kHangMs);
    }
    bool followedShipCentred() const { return followedShipCentred(m_lat, m_lon); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString openbox = QStandardPaths::findExecutable("openbox");
        QVERIFY(!openbox.isEmpty());
        const QString ready = m_wmDir.filePath("wm-ready");
        m_wm = std::make_unique<QProcess>();
        m_wm->start(openbox, {"--sm-disable", "--startup", "touch " + ready});
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(ready); }, ovtest::kHangMs));
        // The chart the program comes with, as the other chart page tests
        // have it.
        const QString bundled = QString::fromStdString(getBundleDirectory() + "/solent_demo.ztl");
        QVERIFY(QDir().mkpath(QFileInfo(bundled).path()));
        QFile::remove(bundled);
        QVERIFY(QFile::copy(ovtest::sourceDir() + "/tests/data/charts/solent_coastal.ztl", bundled));
        PersistantData::LoadAll("Orvane");
        // The program's data as it loads them before its window: the
        // catalogue of charts among them.
        QVERIFY(load_app_data());
        QVERIFY(open());
        theApp->setUiControlsTimeout(2147483647);
        CDisplayViewArrangementSet::shown_layout_hint = true;
        settle();
        // A mark in the middle of the chart.
        double lat = 0, lon = 0;
        QVERIFY(view()->GetCenterLatLon(lat, lon));
        m_mark = g_mark_manager.CreateNewMark(view(), lat, lon);
        QVERIFY(m_mark);
        m_mark->name = "Harbour";
    }

    void cleanup()
    {
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
        // A menu a failed check left open.
        for (COVPopupMenu *popup : m_window->contentItem()->findChildren<COVPopupMenu *>())
            popup->closeMenu();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->contentItem()->findChild<COVPopupMenu *>(), ovtest::kHangMs);
    }

    void cleanupTestCase()
    {
        destroyMainWindow(m_engine);
        theAppEngine = nullptr;
        if (m_wm) {
            m_wm->terminate();
            m_wm->waitForFinished();
        }
    }

    // Each menu as the user opens it, and every submenu in it: no warning
    // (a missing icon is one), and every icon named is in the program.
    void everyMenuAndSubmenu_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<bool>("condition");
        QTest::newRow("main menu, AIS seen") << "mainMenuButton" << true;
        QTest::newRow("main menu") << "mainMenuButton" << false;
        QTest::newRow("overlays, not recording") << "overlaysButton" << false;
        QTest::newRow("overlays, recording") << "overlaysButton" << true;
        QTest::newRow("mark") << "mark" << false;
        QTest::newRow("chart") << "chart" << false;
        QTest::newRow("add item") << "add item" << false;
    }
    void everyMenuAndSubmenu()
    {
        QFETCH(QString, open);
        QFETCH(bool, condition);
        settle();
        const bool ais = CAISTargetManager::enable_settings, recording = CTrackManager::doRecordTrack;
        CAISTargetManager::enable_settings = condition;
        CTrackManager::doRecordTrack = condition;
        if (open == "mark") {
            const QPointF at = screenOf(view(), m_mark->lat, m_mark->lon);
            QTest::mouseClick(m_window, Qt::RightButton, Qt::NoModifier, windowPoint(at));
        } else if (open == "add item") {
            // The kinds of item, as layout editing offers them.
            CDisplayViewPage *pageItem = theApp->currentPageItem();
            pageItem->page()->showDataTypeMenu(nullptr, OV_HWND(pageItem));
        } else if (open == "chart") {
            // A point of the chart away from the mark: the charts there.
            const FRect r = view()->screenRect();
            const QPointF at(r.left + (r.right - r.left) / 4, r.top + (r.bottom - r.top) / 4);
            QTest::mouseClick(m_window, Qt::RightButton, Qt::NoModifier, windowPoint(at));
        } else {
            QQuickItem *button = named(qPrintable(open));
            QVERIFY(button);
            QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), ovtest::kHangMs);
            QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                              button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        }
        COVPopupMenu *popup = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((popup = m_window->contentItem()->findChild<COVPopupMenu *>()), ovtest::kHangMs);
        CAISTargetManager::enable_settings = ais;
        CTrackManager::doRecordTrack = recording;
        QObject *top = popup->findChild<QObject *>("popupMenu");
        QVERIFY(top);
        QTRY_VERIFY_WITH_TIMEOUT(top->property("opened").toBool(), ovtest::kHangMs);
        QVERIFY(keepScreenshot("menu_" + open + "_alone"));

        // Opens each submenu (which fills itself as it opens) until none is
        // left unopened: submenus of submenus too.
        QSet<QObject *> seen{top};
        int submenus = 0;
        for (bool more = true; more;) {
            more = false;
            for (QObject *menu : menusOf(popup)) {
                if (seen.contains(menu))
                    continue;
                seen.insert(menu);
                more = true;
                ++submenus;
                QVERIFY(QMetaObject::invokeMethod(menu, "open"));
                QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), ovtest::kHangMs);
                if (submenus == 1)
                    QVERIFY(keepScreenshot("menu_" + open + "_submenu"));
            }
        }
        if (open == "mainMenuButton")
            QVERIFY2(submenus >= 2, qPrintable(QString::number(submenus))); // Settings and Units at least
        // Every entry's name can be read whole: no entry is narrower than
        // its text and icon ask for.
        int entries = 0;
        for (QQuickItem *item : popup->findChildren<QQuickItem *>()) {
            if (!item->inherits("QQuickMenuItem") || !item->isVisible())
                continue;
            ++entries;
            QVERIFY2(item->width() >= item->implicitWidth() - 0.5,
                     qPrintable(QString("\"%1\": %2 of %3 px").arg(item->property("text").toString())
                                    .arg(item->width()).arg(item->implicitWidth())));
        }
        QVERIFY(entries >= 3);
        // Every entry's icon is a file the program holds.
        int icons = 0;
        for (QQuickItem *item : popup->findChildren<QQuickItem *>()) {
            if (!item->inherits("QQuickMenuItem"))
                continue;
            const QUrl icon = QQmlProperty::read(item, "icon.source").toUrl();
            if (icon.isEmpty())
                continue;
            ++icons;
            QVERIFY2(QFile::exists(":" + icon.path()), qPrintable(icon.toString()));
            // The menu tints each icon one colour, so its picture is its
            // shape: a shape that fills most of its square (a coloured disc
            // with a white cross) shows as a plain disc.
            QImageReader reader(":" + icon.path());
            reader.setScaledSize(QSize(48, 48));
            const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
            QVERIFY2(!image.isNull(), qPrintable(icon.toString()));
            int opaque = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    opaque += qAlpha(image.pixel(x, y)) > 128;
            QVERIFY2(opaque < 48 * 48 / 2, qPrintable(QString("%1: %2 of 48 x 48 pixels").arg(icon.toString()).arg(opaque)));
        }
        if (open == "mainMenuButton" || open == "overlaysButton")
            QVERIFY(icons >= 6);
        if (open == "chart") {
            // The charts under the point, the open one among them.
            QCOMPARE(QString::fromStdString(popup->menu->title), QString("Maps at cursor"));
            QStringList rows;
            for (QQuickItem *item : popup->findChildren<QQuickItem *>())
                if (item->inherits("QQuickMenuItem") && item->isVisible())
                    rows << item->property("text").toString();
            QStringList charts{"Maps at cursor"};
            const FRect r = view()->screenRect();
            double lat = 0, lon = 0;
            QVERIFY(view()->ScreenTolatlong(r.left + (r.right - r.left) / 4, r.top + (r.bottom - r.top) / 4, lat, lon));
            for (const IChartChooser::Choice &c : chartChooser()->chartsAt(lat, lon, view()->chart()->path()))
                charts << QString::fromStdString(c.title);
            QCOMPARE(rows, charts);
            QVERIFY2(!rows.filter(QRegularExpression("^World overview, 50°N")).isEmpty(), qPrintable(rows.join(", ")));
        }
        QVERIFY(keepScreenshot("menu_" + open));
        popup->closeMenu();
    }

    // Help in the main menu and the layout hint's "Show me..." where the
    // desktop's opener finds no browser (it ends with status 3, as the real
    // one does): a box says so and gives the address to open.
    void helpWithoutABrowser()
    {
        QTemporaryDir bin;
        QFile opener(bin.filePath("xdg-open"));
        QVERIFY(opener.open(QIODevice::WriteOnly) && opener.write("#!/bin/sh\nexit 3\n") > 0);
        opener.close();
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()));
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        const QString help = QString::fromStdString(COrvaneAppModel::helpBase);
        const auto boxTelling = [](const QString &address) -> CMessageBoxDlg * {
            CMessageBoxDlg *box = COVDialog::findLive<CMessageBoxDlg>();
            return box && box->isVisible() && box->message.endsWith("\n\n" + address) ? box : nullptr;
        };

        QQuickItem *menuButton = named("mainMenuButton");
        QTRY_VERIFY_WITH_TIMEOUT(menuButton->isVisible(), ovtest::kHangMs);
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          menuButton->mapToScene(QPointF(menuButton->width() / 2, menuButton->height() / 2)).toPoint());
        COVPopupMenu *popup = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((popup = m_window->contentItem()->findChild<COVPopupMenu *>()), ovtest::kHangMs);
        QQuickItem *entry = nullptr;
        for (QQuickItem *item : popup->findChildren<QQuickItem *>())
            if (item->inherits("QQuickMenuItem") && item->property("text").toString() == "Help")
                entry = item;
        QVERIFY(entry);
        QTRY_VERIFY_WITH_TIMEOUT(entry->isVisible() && entry->width() > 0, ovtest::kHangMs);
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint());
        CMessageBoxDlg *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = boxTelling(help)), ovtest::kHangMs);
        QCOMPARE(box->title, QString("Problem"));
        QTRY_VERIFY_WITH_TIMEOUT(!box->findChild<QQuickItem *>("dlgFixedSize")->property("isTransitioning").toBool(),
                                 ovtest::kHangMs);
        QVERIFY(keepScreenshot("help_without_browser"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!COVDialog::findLive<CMessageBoxDlg>(), ovtest::kHangMs);

        CDisplayViewArrangementSet::shown_layout_hint = false;
        theApp->editLayout(OV_HWND(theApp->currentPageItem()));
        CMessageBoxDlg *hint = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((hint = COVDialog::findLive<CMessageBoxDlg>()) && hint->title == "Hint",
                                 ovtest::kHangMs);
        QCOMPARE(hint->button0, QString("Show me..."));
        hint->onButtonClicked(0);
        QTRY_VERIFY_WITH_TIMEOUT((box = boxTelling(help + "?id=gettingStarted_pages")), ovtest::kHangMs);
        box->onButtonClicked(0);
        QTRY_VERIFY_WITH_TIMEOUT(!COVDialog::findLive<CMessageBoxDlg>(), ovtest::kHangMs);
        theApp->onDoneButton();
        QVERIFY(!theApp->showDoneButton());
        // The boxes have shrunk away: nothing covers the window any more.
        QTRY_VERIFY_WITH_TIMEOUT(named("dlgParent")->childItems().isEmpty(), ovtest::kHangMs);
    }

    // About's close button shows a cross, not a plain disc, and Escape
    // closes About.
    void aboutCloseButtonAndEscape()
    {
        rig::Capture capture;
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          named("mainMenuButton")->mapToScene(QPointF(10, 10)).toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(int(capture.menus.size()), 1, ovtest::kHangMs);
        QVERIFY(capture.choose("Settings:About"));
        CDlg_settings_about *about = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((about = COVDialog::findLive<CDlg_settings_about>()), ovtest::kHangMs);
        QQuickItem *close = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((close = about->findChild<QQuickItem *>("dialogClose")) && close->isVisible() &&
                                     close->width() > 0,
                                 ovtest::kHangMs);
        // The pointer elsewhere, the button unhovered.
        QTest::mouseMove(m_window, QPoint(5, m_window->height() - 5));
        QTRY_VERIFY_WITH_TIMEOUT(!close->property("hovered").toBool(), ovtest::kHangMs);
        QTRY_VERIFY_WITH_TIMEOUT(about->findChild<QQuickItem *>("appName")->isVisible(), ovtest::kHangMs);
        QImage shot;
        // The cross's middle and a point of the face away from the cross.
        const QPointF middle = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
        const QPointF face = close->mapToScene(QPointF(close->width() / 2, close->height() / 2 - 9));
        const qreal dpr = m_window->devicePixelRatio();
        QTRY_VERIFY_WITH_TIMEOUT(!(shot = m_window->grabWindow()).isNull() &&
                                     QColor(shot.pixel((middle * dpr).toPoint())).lightness() > 200,
                                 ovtest::kHangMs);
        QVERIFY(keepScreenshot("about"));
        const QColor cross(shot.pixel((middle * dpr).toPoint())), around(shot.pixel((face * dpr).toPoint()));
        QVERIFY2(std::abs(cross.lightness() - around.lightness()) > 60,
                 qPrintable(QString("cross %1, around it %2").arg(cross.name(), around.name())));

        QPointer<CDlg_settings_about> guarded(about);
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(guarded.isNull(), ovtest::kHangMs);
    }

    // The banner keeps a short text on one line, and its close button shows
    // its cross.
    void bannerFitsItsText()
    {
        QObject *text = m_window->findChild<QObject *>("statusMessage");
        QQuickItem *banner = named("statusBanner");
        QVERIFY(text && banner);
        theApp->setStatusMessage("Total distance: 8.31 NM");
        QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible() && banner->width() > 0, ovtest::kHangMs);
        QCOMPARE(text->property("lineCount").toInt(), 1);
        QVERIFY(banner->width() < m_window->width() / 2);
        QVERIFY(keepScreenshot("banner"));
        // A long text still wraps within the window.
        theApp->setStatusMessage(QString("Total distance: 8.31 NM ").repeated(20));
        QTRY_VERIFY_WITH_TIMEOUT(text->property("lineCount").toInt() > 1, ovtest::kHangMs);
        QVERIFY(banner->width() <= m_window->width() - 100);
        theApp->setStatusMessage("");
    }

    // A click without a drag leaves the chart where it is, also after a
    // fling has run out.
    void clicksLeaveTheChart()
    {
        settle();
        CZentileView *v = view();
        double t = 1000;
        const std::function<double()> clock = v->now;
        v->now = [&t] { return t; };
        // A slow drag: it leaves the chart a speed to ease out from.
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
        t += 0.5;
        QTest::mouseMove(m_window, QPoint(430, 310));
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(430, 310));
        QVERIFY(v->velocity().x != 0);
        settle();
        QVERIFY(!v->isEasing());
        const QPointF before = screenOf(v, m_lat, m_lon);
        for (int i = 0; i < 5; ++i) {
            QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(600, 450 + 5 * i));
            t += 0.2;
            settle();
        }
        const QPointF after = screenOf(v, m_lat, m_lon);
        v->now = clock;
        QVERIFY2(std::hypot(after.x() - before.x(), after.y() - before.y()) < 0.01,
                 qPrintable(pointText(before) + " -> " + pointText(after)));
    }

    // A right-click anywhere on a mark's icon opens the mark's menu, not
    // only at the foot of its pole.
    void rightClickOnTheMarkIcon()
    {
        settle();
        rig::Capture capture;
        FRect extent;
        QVERIFY(m_mark->drawnExtent(extent));
        const QPointF foot = screenOf(view(), m_mark->lat, m_mark->lon);
        // The middle of the icon, and a point near its top.
        const QPointF points[] = {foot + centreOf(extent),
                                  foot + QPointF((extent.left + extent.right) / 2, extent.top + 3)};
        for (const QPointF &at : points) {
            QVERIFY2(std::hypot(at.x() - foot.x(), at.y() - foot.y()) > 3 * graphicsResolution, qPrintable(pointText(at)));
            QTest::mouseClick(m_window, Qt::RightButton, Qt::NoModifier, windowPoint(at));
            QTRY_COMPARE_WITH_TIMEOUT(int(capture.menus.size()), 1, ovtest::kHangMs);
            QCOMPARE(QString::fromStdString(capture.menus.back()->title), QString("Harbour"));
            capture.menus.clear();
        }
        // Beside the icon the mark is not hit: of a right-click there and
        // one on the icon, only the second opens the mark's menu.
        const QPointF beside = foot + QPointF(extent.right + 12 * graphicsResolution, centreOf(extent).y());
        QTest::mouseClick(m_window, Qt::RightButton, Qt::NoModifier, windowPoint(beside));
        QTest::mouseClick(m_window, Qt::RightButton, Qt::NoModifier, windowPoint(points[0]));
        const auto harbourMenus = [&capture] {
            int n = 0;
            for (const auto &menu : capture.menus)
                n += menu->title == "Harbour";
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(harbourMenus(), 1, ovtest::kHangMs);
        QCOMPARE(QString::fromStdString(capture.menus.back()->title), QString("Harbour"));
    }

    // The mark's menu on the chart opens its editor: a right-click on the
    // icon, "Edit Mark", a new name, OK; the mark is renamed and stamped.
    void editMarkFromTheChart()
    {
        settle();
        rig::Capture capture;
        FRect extent;
        QVERIFY(m_mark->drawnExtent(extent));
        const QPointF foot = screenOf(view(), m_mark->lat, m_mark->lon);
        QTest::mouseClick(m_window, Qt::RightButton, Qt::NoModifier, windowPoint(foot + centreOf(extent)));
        QTRY_COMPARE_WITH_TIMEOUT(int(capture.menus.size()), 1, ovtest::kHangMs);
        QVERIFY(capture.choose("Edit Mark"));
        auto *editor = COVDialog::findLive<CDlg_edit_mark>();
        QVERIFY(editor);
        QQuickItem *frame = editor->findChild<QQuickItem *>("dlgFixedSize", Qt::FindDirectChildrenOnly);
        QTRY_VERIFY_WITH_TIMEOUT(!frame->property("isTransitioning").toBool(), ovtest::kHangMs);
        QCOMPARE(frame->property("title").toString(), QString("Edit Mark"));
        auto *name = editor->findChild<QQuickItem *>("nameField");
        QVERIFY(name);
        QCOMPARE(name->property("text").toString(), QString(m_mark->name.c_str()));
        QVERIFY(keepScreenshot("edit_mark_from_chart"));
        m_mark->modified_time = 0;
        name->setProperty("text", "Harbour North");
        QPointer<QQuickItem> gone(editor);
        QMetaObject::invokeMethod(frame, "accept");
        QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), ovtest::kHangMs);
        QCOMPARE(m_mark->name, std::string("Harbour North"));
        QVERIFY(m_mark->modified_time > 0);
        m_mark->name = "Harbour";
    }

    // A followed ship stays in the middle of the chart when the window
    // changes size, and after a restart (before and after its first fix).
    void followedShipStaysInTheMiddle()
    {
        settle();
        publishFix(m_lat, m_lon);
        chartWindow()->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_G);
        QVERIFY(view()->gpsLock());
        QVERIFY2(followedShipCentred(), qPrintable(QString::number(shipFromCentre())));

        const QSize sizes[] = {QSize(760, 520), QSize(1100, 780)};
        for (QSize size : sizes) {
            m_window->resize(size);
            QTRY_VERIFY2_WITH_TIMEOUT(std::fabs(view()->screenRect().right - size.width() * graphicsResolution) < 2,
                                     qPrintable(QString::number(view()->screenRect().right)), ovtest::kHangMs);
            QVERIFY2(followedShipCentred(), qPrintable(QString::number(shipFromCentre())));
        }
        // Full screen, as the program's own setting goes there, and back.
        const QSize windowed = m_window->size();
        const auto chartFills = [this](QSize size) {
            return std::fabs(view()->screenRect().right - size.width() * graphicsResolution) < 2 &&
                   std::fabs(view()->screenRect().bottom - size.height() * graphicsResolution) < 2;
        };
        theApp->set_fullScreen(true);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->visibility(), QWindow::FullScreen, ovtest::kHangMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), m_window->screen()->size(), ovtest::kHangMs);
        QTRY_VERIFY2_WITH_TIMEOUT(chartFills(m_window->size()), qPrintable(QString::number(view()->screenRect().right)),
                                  ovtest::kHangMs);
        QVERIFY2(followedShipCentred(), qPrintable(QString::number(shipFromCentre())));
        QVERIFY(keepScreenshot("following_full_screen"));
        theApp->set_fullScreen(false);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->visibility(), QWindow::Windowed, ovtest::kHangMs);
        QTRY_VERIFY2_WITH_TIMEOUT(m_window->size() != m_window->screen()->size() && chartFills(m_window->size()),
                                  qPrintable(QString("%1x%2, was %3x%4")
                                                 .arg(m_window->width())
                                                 .arg(m_window->height())
                                                 .arg(windowed.width())
                                                 .arg(windowed.height())),
                                  ovtest::kHangMs);
        QVERIFY2(followedShipCentred(), qPrintable(QString::number(shipFromCentre())));
        // Quit and start again, at another size; the fix comes later.
        destroyMainWindow(m_engine);
        m_engine = nullptr;
        theAppEngine = nullptr;
        publishFix(999, 999);
        QVERIFY(open());
        m_window->resize(900, 640);
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(view()->screenRect().right - 900 * graphicsResolution) < 2,
                                 ovtest::kHangMs);
        QVERIFY(view()->gpsLock());
        publishFix(m_lat, m_lon);
        QVERIFY2(followedShipCentred(), qPrintable(QString::number(shipFromCentre())));
        QVERIFY(keepScreenshot("following_after_restart"));
        view()->LockOnToGPS(OV_HWND(), false);
        publishFix(999, 999);
    }

    // A boat off Fiji crosses the 180th meridian from 179.5 E to 179 W,
    // followed and recording its track: the chart shows on both sides of
    // the ship all the way, the ship stays at the lock point and its track
    // is drawn behind it across the meridian.
    void shipAndTrackAcrossThe180thMeridian()
    {
        settle();
        const double lat = -17.3;
        CDataGPSPosition fix;
        fix.latitude = lat;
        fix.fix_status = 1;
        fix.gps_speed = 8;
        fix.gps_course = 90;
        fix.fix_time = 1796000000;
        const auto sail = [&fix](double east) {
            fix.longitude = east > 180 ? east - 360 : east;
            fix.fix_time += 60;
            Listener<CDataGPSPosition>::Publish(fix);
        };
        const bool recording = CTrackManager::doRecordTrack;
        CTrackManager::doRecordTrack = true;
        sail(179.5);
        chartWindow()->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_G);
        QVERIFY(view()->gpsLock());
        QTRY_VERIFY_WITH_TIMEOUT(view()->chart() && !view()->isOpening(), ovtest::kHangMs);
        // Four times enlarged (a degree of longitude is 64 pixels), the ship
        // in the middle again.
        view()->DoZoom(-2 - view()->level());
        view()->LockOnToGPS(OV_HWND(), true);
        const QRgb sea = AdjustMapRGB(0xB0D0E8) & 0xFFFFFF, land = AdjustMapRGB(0xECDEAA) & 0xFFFFFF,
                   lake = AdjustMapRGB(0x96BEDC) & 0xFFFFFF;
        const auto isChart = [&](QRgb p) {
            const auto near = [p](QRgb c) {
                return std::abs(qRed(p) - qRed(c)) <= 4 && std::abs(qGreen(p) - qGreen(c)) <= 4 &&
                       std::abs(qBlue(p) - qBlue(c)) <= 4;
            };
            return near(sea) || near(land) || near(lake);
        };
        // Every 0.05 degrees; the window's state after each tenth of a degree.
        int checked = 0;
        for (int step = 1; step <= 30; ++step) {
            sail(179.5 + 0.05 * step);
            QTRY_VERIFY_WITH_TIMEOUT(view()->chart() && !view()->isOpening(), ovtest::kHangMs);
            settle();
            if (step % 2)
                continue;
            // Within a chart pixel (four screen pixels enlarged four times).
            QVERIFY2(followedShipCentred(lat, fix.longitude, 4),
                     qPrintable(QString("%1: %2 px").arg(fix.longitude).arg(shipFromCentre(lat, fix.longitude))));
            QImage shot;
            const qreal dpr = m_window->devicePixelRatio();
            const QRectF chartArea = chartWindow()->mapRectToScene(QRectF(0, 0, chartWindow()->width(),
                                                                          chartWindow()->height()));
            // The chart on both sides: points a tenth of the width in from
            // each edge, at five heights, show the chart's fill.
            const auto sideShows = [&](double fraction) {
                int shown = 0;
                for (int i = 1; i <= 5; ++i) {
                    const QPointF at(chartArea.left() + chartArea.width() * fraction,
                                     chartArea.top() + chartArea.height() * i / 6);
                    shown += isChart(shot.pixel((at * dpr).toPoint()) & 0xFFFFFF);
                }
                return shown >= 3;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(!(shot = m_window->grabWindow()).isNull() && sideShows(0.1) && sideShows(0.9),
                                      qPrintable(QString("at %1").arg(fix.longitude)), ovtest::kHangMs);
            ++checked;
        }
        QCOMPARE(checked, 15);
        QVERIFY(keepScreenshot("across_180"));
        // The track behind the ship, on both sides of the meridian: drawn
        // over the chart where it runs, at 179.8 E and 179.8 W.
        const QImage shot = m_window->grabWindow();
        const qreal dpr = m_window->devicePixelRatio();
        for (double east : {179.8, 180.2}) {
            const QPoint at = (QPointF(windowPoint(screenOf(view(), lat, east > 180 ? east - 360 : east))) * dpr)
                                  .toPoint();
            int drawn = 0;
            for (int dy = -3; dy <= 3; ++dy)
                drawn += shot.rect().contains(at + QPoint(0, dy)) && !isChart(shot.pixel(at + QPoint(0, dy)));
            QVERIFY2(drawn >= 1, qPrintable(QString("track at %1: %2,%3").arg(east).arg(at.x()).arg(at.y())));
        }
        CTrackManager::doRecordTrack = recording;
        view()->LockOnToGPS(OV_HWND(), false);
        publishFix(999, 999);
    }

    // Quit App keeps the window's size and place as closing it with the
    // title bar does. (Last: the program then stays busy quitting.)
    void quitAppKeepsTheWindowPlace()
    {
        settle();
        QSettings settings;
        for (const char *key : {"x", "y", "w", "h"})
            settings.remove(key);
        m_window->resize(820, 610);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), QSize(820, 610), ovtest::kHangMs);
        rig::Capture capture;
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          named("mainMenuButton")->mapToScene(QPointF(10, 10)).toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(int(capture.menus.size()), 1, ovtest::kHangMs);
        QVERIFY(capture.choose("Quit App"));
        settings.sync();
        QCOMPARE(settings.value("w").toInt(), 820);
        QCOMPARE(settings.value("h").toInt(), 610);
        QCOMPARE(settings.value("x").toInt(), m_window->x());
        QCOMPARE(settings.value("y").toInt(), m_window->y());
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_NewUser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_NewUser.moc"
