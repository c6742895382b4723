// The overlay list's two menus through the real dialog and the real popup
// in a window: which entries each scope gets (labels, order, appearances,
// counts), the right-click selection rule, the exact questions, and the
// actions: sorting, view, edit, fly-through, export (checked with xmllint
// against the GPX schema and with gpsbabel), delete, discard, the custom
// icons, and the cloud entries against the sync service of the test rig.
#include "core/ActionSheetMenu.h"
#include "core/Heartbeat.h"
#include "core/MessageBox.h"
#include "core/NetworkTestHooks.h"
#include "core/PersistantData.h"
#include "core/ServiceHosts.h"
#include "core/file_save.h"
#include "ui/Dlg_Rename.h"
#include "core/platform_utils.h"
#include "dialogs/Dlg_edit_mark.h"
#include "dialogs/Dlg_edit_route.h"
#include "dialogs/Dlg_edit_track.h"
#include "dialogs/Dlg_overlay_list.h"
#include "overlays/CloudSync.h"
#include "overlays/IconManager.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayServices.h"
#include "overlays/TrackManager.h"
#include "overlays/UserAccount.h"
#include "ui/Dialog.h"
#include "ui/OVPopupMenu.h"
#include "ui/TreeModel.h"
#include "views/MapControllable.h"

#include "core/ExternalTool.h"
#include "support/RealDialogs.h"
#include "support/Rig.h"
#include "support/TestShell.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <sys/mount.h>

#include <memory>
#include <set>

namespace {

using ovtest::DialogHost;

// Credentials for the rig's sync service: cloudReset copies both into g_user_account, and kUser
// also names whose last sync time nextTick reads and whose store store() fetches.
const char *kUser = "walker";
const char *kPassword = "pw-list-menus";

// What the fly-through seam was asked.
struct RecordingFlight : IFlyThrough
{
    // Every object handed to FlyThrough, in call order; cleanup empties it, and flyThrough expects
    // exactly one entry after picking either fly-through entry.
    std::vector<const CSyncable *> flown;
    // Only the object pointer is kept; the fly-through function and window handle are ignored.
    void FlyThrough(CSyncable *object, FlyThroughFunction, OV_HWND) override { flown.push_back(object); }
    void EndFlyThrough() override {}
};

// Stands in for the map pages, recording every area the list asks to show so view and realClicks
// can check the box that was computed.
struct RecordingMaps : IMapPages
{
    std::vector<CBounds> shown;
    bool ShowAreaOnTheMap(const CBounds &area) override
    {
        shown.push_back(area);
        // Reports success only for a box whose max_x is not below its min_x, so an inverted box is
        // answered with false.
        return area.max_x >= area.min_x;
    }
    // A constant location, the same on every call, so nothing the list derives from the current
    // view changes between runs.
    DblPoint GetCurrentlyViewedLocation() override { return DblPoint{-1, 50}; }
};

// The application's import by file type: what it was handed.
struct RecordingHost : IOverlayListHost
{
    // Each path given to importFileOfAnyType, in call order; importEntry compares this list with
    // the chosen files.
    QStringList paths;
    void importFileOfAnyType(OV_HWND, const std::string &path, CBounds &bounds) override
    {
        paths << QString::fromStdString(path);
        // One mark per call, named from the count of paths so far: the first file gives "Imported
        // 1", the second "Imported 2". No category is set, and importEntry expects both marks
        // under "Marks".
        auto *mark = new COverlayMark;
        mark->name = "Imported " + std::to_string(paths.size());
        mark->lat = 45;
        mark->lon = 13;
        g_mark_manager.marks.push_back(mark);
        // Grows the caller's bounds to take in lon 13, lat 45 with min/max, so after several calls
        // the box still encloses every imported mark.
        bounds.min_x = std::min(bounds.min_x, 13.0);
        bounds.max_x = std::max(bounds.max_x, 13.0);
        bounds.min_y = std::min(bounds.min_y, 45.0);
        bounds.max_y = std::max(bounds.max_y, 45.0);
    }
};

// The template editors: which template each was asked to open.
struct RecordingEditors : IOverlayEditors, ITrackServices
{
    // Only objects opened as templates land here, because add drops every call whose isTemplate is
    // false.
    std::vector<const CSyncable *> opened;
    void EditMarkProperties(COverlayMark *m, OV_HWND, bool t, std::function<void(int)>) override { add(m, t); }
    void EditRouteProperties(COverlayRoute *r, OV_HWND, bool t, std::function<void(int)>) override { add(r, t); }
    void EditTrackProperties(COverlayTrack *k, OV_HWND, bool t, std::function<void(int)>) override { add(k, t); }
    // The profile calls belong to ITrackServices and are ignored; templates only checks which
    // template editor was asked for.
    void ShowAltitudeProfile(COverlayTrack *, OV_HWND) override {}
    void ShowSpeedProfile(COverlayTrack *, OV_HWND) override {}
    void add(const CSyncable *o, bool isTemplate)
    {
        if (isTemplate)
            opened.push_back(o);
    }
};

// A file that cannot be opened reads as "<missing>", so a vanished export compares unequal to the
// bytes saved before it.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class tst_OverlayListMenus : public QObject
{
    Q_OBJECT

    ovtest::HostWindowSession m_session;
    // Its lastPressTouchScreen flag makes the dialog treat the next right click as touch or mouse;
    // init resets it to mouse before every test.
    std::unique_ptr<ovtest::TestShell> m_shell;
    // Adopted by the DialogHost in initTestCase and passed as the anchor both to showOverlayList
    // and to each menu the tests open.
    std::unique_ptr<QQuickItem> m_anchor;
    // Holds the rig's root, the export targets, the blocker file, the small tmpfs and the icon
    // source folder; it lives for the whole run.
    QTemporaryDir m_dir;
    // Every message box the code under test raises is stored here instead of shown; answer() takes
    // the newest, and cleanup drops any left over.
    std::vector<CMessageBoxRequest> m_boxes;
    std::vector<std::string> m_chosenFiles; // what the next file dialog answers
    std::string m_offeredName;             // what the last one offered
    // The file types of the last file dialog, e.g. "gpx" for "Import here" and "gpx,csv" for
    // "Import".
    std::string m_fileTypes;
    RecordingFlight m_flight;
    RecordingMaps m_area;
    // A QPointer, so it reads null once the dialog is destroyed, as after View, fly-through or
    // Discard All.
    QPointer<CDlg_overlay_list> m_dlg;
    // The local service that the web service host is routed to; it keeps a sync log and a per-user
    // store that the cloud tests query.
    std::unique_ptr<ovtest::Rig> m_rig;

    // ---- Objects ----------------------------------------------------------------------------

    static COverlayMark *addMark(const char *name, const char *category, double lat, double lon, bool locked = false)
    {
        // Built through CreateNewMark with a null window handle; locked is stored as 2 for a
        // locked mark and 0 otherwise, the same value questions writes straight onto a route.
        COverlayMark *mark = g_mark_manager.CreateNewMark(nullptr, lat, lon);
        mark->name = name;
        mark->category = category;
        mark->locked = locked ? 2 : 0;
        return mark;
    }
    static COverlayRoute *addRoute(const char *name, const char *category, double lat, double lon)
    {
        auto *route = new COverlayRoute;
        route->name = name;
        route->category = category;
        // Three waypoints, each 0.01 degree further north: lat 50 gives 50, 50.01 and 50.02, named
        // "R-0", "R-1", "R-2"; exportScope counts these three as route points.
        for (int i = 0; i < 3; ++i) {
            // The static flag is raised only around constructing the waypoint and cleared right
            // after, so it touches just these three marks and no mark made later.
            COverlayMark::creating_route = true;
            auto *wp = new COverlayMark;
            COverlayMark::creating_route = false;
            wp->lat = lat + i * 0.01;
            wp->lon = lon;
            wp->name = std::string(name) + "-" + std::to_string(i);
            route->addWaypoint(wp);
        }
        // Both stamps take the same heartbeat time, so creation and modification order agree for
        // objects made in one test.
        route->created_time = route->modified_time = CHeartbeat::Timestamp();
        g_mark_manager.routes.push_back(route);
        return route;
    }
    static COverlayTrack *addTrack(const char *name, const char *category, double lat, double lon)
    {
        auto *track = new COverlayTrack;
        track->name = name;
        track->category = category;
        // Four points 0.001 degree apart in latitude with times 1.7e9 plus 0, 10, 20 and 30
        // seconds; exportScope expects these four as track points.
        for (int i = 0; i < 4; ++i)
            track->addPoint(CTrackPoint{lat + i * 0.001, lon, 1.7e9 + i * 10, 10, 0}, false);
        track->created_time = track->modified_time = CHeartbeat::Timestamp();
        g_track_manager.push_back(track);
        return track;
    }

    // ---- The dialog and its tree ------------------------------------------------------------

    CDlg_overlay_list *openList()
    {
        // showOverlayList may return null, and then the frame lookup is skipped and openList
        // returns null, failing the caller's QVERIFY.
        m_dlg = CDlg_overlay_list::showOverlayList(m_anchor.get());
        QQuickItem *frame = m_dlg ? ovtest::itemNamed(m_dlg, "dlgVariableSize") : nullptr;
        // Waits until the frame's isTransitioning property is false, so clicks and menus act on a
        // fully shown dialog; a timeout also yields null.
        if (!frame || !QTest::qWaitFor([&] { return !frame->property("isTransitioning").toBool(); }, ovtest::kHangMs))
            return nullptr;
        return m_dlg;
    }

    // The node at a ':'-separated path of labels ("Walks:2024:Mark 1").
    TreeViewNode *node(const QString &path) const
    {
        // Walks down from the root one level per label. Where labels repeat, the last matching
        // child wins because the inner loop keeps overwriting next; any missing part returns null.
        TreeViewNode *at = &m_dlg->tree_model->root;
        for (const QString &part : path.split(':')) {
            TreeViewNode *next = nullptr;
            for (TreeViewNode *child : at->children)
                if (QString::fromStdString(child->label) == part)
                    next = child;
            if (!next)
                return nullptr;
            at = next;
        }
        return at;
    }
    // Maps the node at path to the model index that the dialog's right-click handler and anchor
    // use.
    QModelIndex index(const QString &path) const { return m_dlg->tree_model->getIndex(node(path)); }

    QStringList selectedLabels() const
    {
        QStringList out;
        // Recurses through every level, so selected categories as well as selected objects are
        // collected.
        std::function<void(TreeViewNode *)> walk = [&](TreeViewNode *n) {
            for (TreeViewNode *c : n->children) {
                if (c->selected)
                    out << QString::fromStdString(c->label);
                walk(c);
            }
        };
        walk(&m_dlg->tree_model->root);
        // Sorted, so comparisons do not depend on the order of nodes in the tree.
        out.sort();
        return out;
    }

    // ---- The popup ------------------------------------------------------------------------

    COVPopupMenu *popup() const { return DialogHost::instance().window()->contentItem()->findChild<COVPopupMenu *>(); }

    // The entries of the open popup in order, "Sub:Label" with "@n" for an
    // appearance other than 0; a title is the first entry, disabled (@3).
    QStringList entries() const
    {
        QStringList out;
        COVPopupMenu *p = popup();
        // "<no menu>" makes a failed comparison print a readable value instead of an empty list.
        if (!p || !p->menuModel)
            return {"<no menu>"};
        std::function<void(TreeViewNode *, const QString &)> walk = [&](TreeViewNode *n, const QString &prefix) {
            for (TreeViewNode *c : n->children) {
                const QString label = prefix + QString::fromStdString(c->label);
                // A node with children whose data is not the menu is a submenu header: it is
                // recursed with "Label:" as prefix and not listed itself. Everything else is
                // listed, e.g. "Reverse" under "Sort" at appearance 5 gives "Sort:Reverse@5".
                if (c->data != p->menu.get() && !c->children.empty()) {
                    walk(c, label + ":");
                    continue;
                }
                out << (c->appearance ? label + "@" + QString::number(c->appearance) : label);
            }
        };
        walk(&p->menuModel->root, QString());
        return out;
    }

    // Picks the entry at `path` as the popup does, then lets the popup close.
    bool pick(const QString &path, int nth = 0)
    {
        COVPopupMenu *p = popup();
        if (!p)
            return false;
        TreeViewNode *found = nullptr;
        int seen = 0;
        std::function<void(TreeViewNode *, const QString &)> walk = [&](TreeViewNode *n, const QString &prefix) {
            for (TreeViewNode *c : n->children) {
                const QString label = prefix + QString::fromStdString(c->label);
                // Only nodes whose data is the menu and whose full label matches count; nth picks
                // among repeats, so nth 1 finds the second "3D Fly-through". Short-circuiting
                // means seen grows only on matches.
                if (c->data == p->menu.get() && label == path && seen++ == nth && !found)
                    found = c;
                // Recursion goes into every node, so entries inside submenus are reached under
                // their "Sub:Label" paths.
                walk(c, label + ":");
            }
        };
        walk(&p->menuModel->root, QString());
        if (!found)
            return false;
        // Guarded because triggering an entry may already destroy the popup, and closeMenu must
        // then not be called.
        QPointer<COVPopupMenu> guard(p);
        p->itemTriggered(p->menuModel->getIndex(found));
        if (guard)
            guard->closeMenu();
        // True only once the popup is destroyed within kHangMs, so a caller's next menu never
        // finds this one.
        return QTest::qWaitFor([guard] { return guard.isNull(); }, ovtest::kHangMs);
    }
    void dismissMenu()
    {
        QPointer<COVPopupMenu> p = popup();
        if (p)
            p->closeMenu();
        // Waits for the popup to be destroyed; cleanup relies on this so the next test starts with
        // no popup.
        QVERIFY(QTest::qWaitFor([p] { return p.isNull(); }, ovtest::kHangMs));
    }

    // Waits for the dialog item itself to be destroyed, the proof that an entry closed the list.
    static bool gone(const QPointer<CDlg_overlay_list> &dlg) { return ovtest::waitGone(QPointer<QQuickItem>(dlg.data())); }

    // The visible row of the tree showing `text`.
    QQuickItem *rowLabelled(const QString &text) const
    {
        // Searches the tree's content item for a visible delegate with any child whose text equals
        // text, and returns the delegate row, not the label.
        auto *tree = ovtest::itemNamed(m_dlg, "overlayTree");
        auto *content = tree ? tree->property("contentItem").value<QQuickItem *>() : nullptr;
        if (!content)
            return nullptr;
        for (QQuickItem *item : content->childItems()) {
            // Delegates that are not tree delegates, or not visible, are skipped.
            if (!item->inherits("QQuickTreeViewDelegate") || !item->isVisible())
                continue;
            for (QQuickItem *child : item->findChildren<QQuickItem *>())
                if (child->property("text").toString() == text)
                    return item;
        }
        return nullptr;
    }

    void rightClick(const QString &path)
    {
        // Calls the dialog's right-click handler straight with the node's index, bypassing the
        // mouse; realClicks covers the real click path.
        m_dlg->onRightClickedItem(index(path), m_anchor.get());
    }
    void mainMenu() { m_dlg->menuButtonClicked(m_anchor.get()); }

    // Answers the last box with button `index` (0 "  Yes  ", 1 " No ").
    QString answer(int index)
    {
        // "<no box>" makes a test that expected a question fail readably.
        if (m_boxes.empty())
            return "<no box>";
        // Copied and popped before the callback runs, because answering can raise a new box that
        // pushes onto m_boxes.
        CMessageBoxRequest box = m_boxes.back();
        m_boxes.pop_back();
        if (box.answer)
            box.answer(index);
        // "title|text" is the form the questions rows and deleteCountedObjects compare against.
        return QString::fromStdString(box.title + "|" + box.text);
    }

    // ---- The cloud ------------------------------------------------------------------------------

    void cloudReset()
    {
        // Clears the local last-sync time and resets the rig, so each cloud test starts from a
        // first sync; sendToCloud and fetchAll rely on the log then holding only their own
        // requests.
        CloudSync::ClearLastSyncTime();
        m_rig->command({{"cmd", "sync_reset"}});
        g_user_account.user_name = kUser;
        g_user_account.password = kPassword;
    }
    static bool syncNow()
    {
        // Starts a sync with no options and waits until CloudSync no longer reports running.
        CloudSync::DoCloudSync(OV_HWND(), {});
        return ovtest::waitUntil([] { return !CloudSync::isRunning(); });
    }
    // Until the clock has moved past the last sync, so that a stamp made
    // now counts as a change after it.
    static bool nextTick()
    {
        // The last sync time recorded for kUser, read once before polling.
        const double last = CloudSync::GetLastSyncTime(kUser);
        return ovtest::waitUntil([last] {
            CHeartbeat::TheHeartbeat.Pulse();
            // Pulses the heartbeat so Timestamp advances, and waits for more than 0.1 past the
            // last sync: with last at 100.00, only a stamp above 100.10 ends the wait.
            return CHeartbeat::Timestamp() - 0.1 > last;
        });
    }
    // Every request the rig's sync service received since the last sync_reset, oldest first.
    QJsonArray syncLog() { return m_rig->command({{"cmd", "sync_log"}})["requests"].toArray(); }
    // The rig's stored objects for kUser, keyed by kind and then by object id.
    QJsonObject store() { return m_rig->command({{"cmd", "sync_store"}, {"user", kUser}})["store"].toObject(); }
    // object_id as a decimal string, the form in which the rig's requests and store name objects.
    static QString id(const CSyncable *o) { return QString::number(o->object_id); }
    static QSet<QString> ids(const QJsonArray &a)
    {
        QSet<QString> out;
        for (const QJsonValue &v : a)
            out << v.toString();
        return out;
    }

    // Clears both managers; cleanup calls it after draining events, and cleanupTestCase once more
    // at the end.
    static void clearAll()
    {
        g_mark_manager.ClearAll();
        g_track_manager.ClearAll();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // User folders are isolated before LoadAll, so the settings read here and written by
        // sortEntries are the test's own.
        ovtest::isolateUserFolders();
        ovtest::trapQmlWarnings();
        PersistantData::LoadAll("test");
        installDialogPresenters();
        // Message boxes are captured and never shown; nothing is answered until a test calls
        // answer().
        setMessageBoxPresenter([this](CMessageBoxRequest &box) { m_boxes.push_back(box); });
        // File dialogs never appear: the presenter records the offered name and types and at once
        // finishes with m_chosenFiles, which each test sets before picking.
        CFileOpenSaveDialog::setPresenter([this](CFileOpenSaveDialog *d) {
            m_offeredName = d->file_name;
            m_fileTypes = d->file_types;
            d->finish(m_chosenFiles);
        });
        setFlyThrough(&m_flight);
        setMapPages(&m_area);
        QVERIFY(m_session.start());
        // The rig needs python3, so the run stops here without it.
        QVERIFY2(QProcess::execute(ovtest::python(), {"-c", "pass"}) == 0, "python3 is needed");
        const QString rigRoot = m_dir.filePath("rigroot");
        QVERIFY(QDir().mkpath(rigRoot + "/cgi-bin"));
        // The rig serves from rigRoot, whose cgi-bin folder is created first, for the web service
        // host; routeHost then sends the app's requests for that host to it.
        m_rig = std::make_unique<ovtest::Rig>(rigRoot, QStringList{QString::fromStdString(CServiceHosts::web_service_host)});
        QVERIFY(m_rig->isRunning());
        QVERIFY(m_rig->routeHost(CServiceHosts::web_service_host));
        m_shell = std::make_unique<ovtest::TestShell>();
        m_anchor = std::make_unique<QQuickItem>();
        // Adopting the anchor places it in the host window; position and size give the menus a
        // fixed place to open from.
        DialogHost::instance().adopt(m_anchor.get());
        m_anchor->setPosition(QPointF(60, 40));
        m_anchor->setSize(QSizeF(20, 20));
    }

    void cleanupTestCase()
    {
        // The seams are reset before the objects are cleared and the rig stops.
        setFlyThrough(nullptr);
        setMapPages(nullptr);
        clearAll();
        m_rig.reset();
        // Any QML warning trapped during the run and not claimed fails the whole case.
        QVERIFY(ovtest::strayQmlWarnings().isEmpty());
    }

    void init()
    {
        m_shell->lastPressTouchScreen = false;
        // The sort mode and reverse flag are static, and sortEntries and mainEntries change them,
        // so each test starts from alpha-numeric, not reversed.
        CDlg_overlay_list::sort_mode = 0;
        CDlg_overlay_list::reverse_sort = false;
    }

    void cleanup()
    {
        // Any leftover popup is dismissed first; the live dialog list is copied because closing a
        // dialog changes it.
        if (popup())
            dismissMenu();
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
        // Waits until the dialog layer is empty, so the next test's openList cannot meet the last
        // test's dialog.
        QTRY_VERIFY_WITH_TIMEOUT(DialogHost::instance().dialogLayer()->childItems().isEmpty(), ovtest::kHangMs);
        // Pending posted events run before the objects are cleared, so no queued work meets freed
        // marks, routes or tracks.
        ovtest::drainPostedEvents();
        clearAll();
        m_boxes.clear();
        m_chosenFiles.clear();
        m_flight.flown.clear();
        m_area.shown.clear();
    }

    // ---- Which entries a scope gets ------------------------------------------------------------

    void contextEntries_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::addColumn<QString>("click");
        QTest::addColumn<QStringList>("expected");
        // The four category entries, expected only where the click lands on a category, inserted
        // after the edit entries.
        const QStringList cat = {"Category:Move to...", "Category:Rename...", "Category:New Sub-category...",
                                 "Category:Remove category"};
        // Mouse, M1 to M3 selected and M1 clicked: all three stay selected, giving "Edit 3 marks";
        // an object click gets "Move to..." and no category entries or "Import here".
        QTest::newRow("three marks selected, one clicked")
            << false << "Walks:M1"
            << QStringList{"View@1", "Edit 3 marks", "Move to...", "Export", "Send to Cloud", "Delete@2"};
        // Trip holds one route and one track, so each gets its own edit entry followed by its own
        // fly-through, the route's pair first.
        QTest::newRow("one route and one track: two fly-throughs, the route's first")
            << false << "Trip"
            << (QStringList{"View@1", "Edit Route", "3D Fly-through", "Edit Track", "3D Fly-through"} + cat +
                QStringList{"Export", "Send to Cloud", "Import here", "Delete@2"});
        QTest::newRow("every object locked: no Delete")
            << false << "Locked"
            << (QStringList{"View@1", "Edit 2 marks"} + cat + QStringList{"Export", "Send to Cloud", "Import here"});
        // "Empty" exists only through extra_categories and holds no object, so it gets no edit
        // entry and no Delete.
        QTest::newRow("empty category: no edit entries")
            << false << "Empty"
            << (QStringList{"View@1"} + cat + QStringList{"Export", "Send to Cloud", "Import here"});
        QTest::newRow("two routes: no fly-through")
            << false << "Roads"
            << (QStringList{"View@1", "Edit 2 routes"} + cat +
                QStringList{"Export", "Send to Cloud", "Import here", "Delete@2"});
        // Touch rows start with nothing selected, so M2 alone is edited ("Edit Mark") and
        // "Multi-Select" comes just before Delete.
        QTest::newRow("touch: Multi-Select before Delete")
            << true << "Walks:M2"
            << QStringList{"View@1", "Edit Mark", "Move to...", "Export", "Send to Cloud", "Multi-Select", "Delete@2"};
    }

    void contextEntries()
    {
        QFETCH(bool, touch);
        QFETCH(QString, click);
        QFETCH(QStringList, expected);
        // Every expected list begins with the menu's title, disabled at appearance 3.
        expected.prepend("Overlays menu@3");
        addMark("M1", "Walks", 50, -1);
        addMark("M2", "Walks", 50.1, -1);
        addMark("M3", "Walks", 50.2, -1);
        addRoute("R", "Trip", 50, -2);
        addTrack("T", "Trip", 50, -3);
        addMark("L1", "Locked", 51, -1, true);
        addMark("L2", "Locked", 51, -1.1, true);
        addRoute("Road 1", "Roads", 52, -1);
        addRoute("Road 2", "Roads", 52, -1.2);
        QVERIFY(openList());
        // The extra category is added after opening, so CreateOverlayTree rebuilds the tree to
        // show "Empty".
        m_dlg->extra_categories.insert("Empty");
        m_dlg->CreateOverlayTree();
        // Only mouse rows preselect the three Walks marks; touch rows rely on the click alone.
        if (!touch) {
            for (const char *m : {"Walks:M1", "Walks:M2", "Walks:M3"})
                node(m)->select();
        }
        m_shell->lastPressTouchScreen = touch;
        rightClick(click);
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QCOMPARE(entries(), expected);
    }

    // The main menu: the current sort choice highlighted, and the icon
    // entries beyond "Import" only while the "Icons" folder exists.
    void mainEntries_data()
    {
        QTest::addColumn<bool>("icons");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<QStringList>("expected");
        // Builds the expected main menu with the sorts in menu order; the one whose mode equals
        // current gets "@5", so current 3 gives "Sort:Size@5" and current -1 marks none.
        const auto menu = [](int current, bool reverse, bool icons) {
            QStringList sorts;
            const QList<QPair<QString, int>> modes = {
                {"Alpha-numeric", 0}, {"Size", 3}, {"Distance", 4}, {"Creation date", 1}, {"Modification date", 2}};
            for (const auto &m : modes)
                sorts << "Sort:" + m.first + (m.second == current ? "@5" : "");
            sorts << (reverse ? "Sort:Reverse@5" : "Sort:Reverse");
            QStringList all = QStringList{"Import"} + sorts +
                              QStringList{"Edit Defaults:Mark Template", "Edit Defaults:Route Template",
                                          "Edit Defaults:Track Template", "New Category...", "Cloud Sync",
                                          "Fetch all from cloud", "Custom Icons:Import"};
            // The two extra icon entries sit after "Custom Icons:Import" and before "Discard All".
            if (icons)
                all << "Custom Icons:Delete Unused" << "Custom Icons:Clear All";
            return all << "Discard All@2";
        };
        QTest::newRow("no Icons folder, alpha-numeric") << false << 0 << false << menu(0, false, false);
        QTest::newRow("Icons folder, size reversed") << true << 3 << true << menu(3, true, true);
        QTest::newRow("distance") << false << 4 << false << menu(4, false, false);
        QTest::newRow("creation date") << false << 1 << false << menu(1, false, false);
        QTest::newRow("modification date reversed") << true << 2 << true << menu(2, true, true);
        // Mode 9 is stored, but the expected menu is built for -1, so no sort entry may be
        // highlighted.
        QTest::newRow("a stored mode outside the list highlights none") << false << 9 << false << menu(-1, false, false);
    }

    void mainEntries()
    {
        QFETCH(bool, icons);
        QFETCH(int, mode);
        QFETCH(bool, reverse);
        QFETCH(QStringList, expected);
        const QString folder = QString::fromStdString(getAppDirectory() + "/Icons");
        // The folder is removed first, so only the row's icons flag decides whether it exists; it
        // is removed again at the end.
        QDir(folder).removeRecursively();
        if (icons)
            QVERIFY(QDir().mkpath(folder));
        CDlg_overlay_list::sort_mode = mode;
        CDlg_overlay_list::reverse_sort = reverse;
        QVERIFY(openList());
        mainMenu();
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QCOMPARE(entries(), expected);
        QDir(folder).removeRecursively();
    }

    // A sort entry: the mode in force changes nothing, not even the reverse
    // flag; another mode switches reverse off; both are saved at once.
    void sortEntries_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("modeAfter");
        QTest::addColumn<bool>("reverseAfter");
        QTest::newRow("the mode in force keeps reverse") << 0 << true << "Sort:Alpha-numeric" << 0 << true;
        QTest::newRow("another mode ends reverse") << 0 << true << "Sort:Distance" << 4 << false;
        QTest::newRow("size") << 4 << false << "Sort:Size" << 3 << false;
        QTest::newRow("creation date") << 0 << false << "Sort:Creation date" << 1 << false;
        QTest::newRow("modification date") << 0 << false << "Sort:Modification date" << 2 << false;
        QTest::newRow("reverse on") << 3 << false << "Sort:Reverse" << 3 << true;
        QTest::newRow("reverse off") << 1 << true << "Sort:Reverse" << 1 << false;
    }

    void sortEntries()
    {
        QFETCH(int, mode);
        QFETCH(bool, reverse);
        QFETCH(QString, entry);
        QFETCH(int, modeAfter);
        QFETCH(bool, reverseAfter);
        CDlg_overlay_list::sort_mode = mode;
        CDlg_overlay_list::reverse_sort = reverse;
        // Marking the persistor modified makes SaveAll write the starting values, so the file
        // check below proves the pick saved again: the "another mode" row saves 0/true, picks
        // Distance, and the file must hold 4 and 0.
        CDlg_overlay_list::persistor.modified = true;
        QVERIFY(PersistantData::SaveAll());
        // Two marks in the same place, so the list has objects to sort.
        addMark("B", "", 50, -1);
        addMark("A", "", 50, -1);
        QVERIFY(openList());
        mainMenu();
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QVERIFY(pick(entry));
        QCOMPARE(int(CDlg_overlay_list::sort_mode), modeAfter);
        QCOMPARE(CDlg_overlay_list::reverse_sort, reverseAfter);
        auto stored = ovtest::settingsFileValues();
        QCOMPARE(ovtest::storedInt(stored["CDlg_overlay_list:sort_mode"]), modeAfter);
        QCOMPARE(ovtest::storedInt(stored["CDlg_overlay_list:reverse_sort"]), int(reverseAfter));
        // Picking a sort entry keeps the list open.
        QVERIFY(!m_dlg->closed);
    }

    // ---- Questions --------------------------------------------------------------------------

    // The exact question of each entry that asks; No changes nothing.
    void questions_data()
    {
        QTest::addColumn<QString>("click"); // a tree path, or empty for the main menu
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected");
        // Walks holds W1 to W3 unlocked and W4 locked, so three are counted and one reported; only
        // the locked cases put a space before "\n\n".
        QTest::newRow("delete three, one locked")
            << "Walks" << "Delete"
            << "Delete objects|Delete 3 objects. (1 locked object NOT deleted). \n\nAre you sure?";
        QTest::newRow("delete one") << "Single:S" << "Delete" << "Delete objects|Delete 1 object.\n\nAre you sure?";
        // Mixed holds an unlocked route and track (X1, X2) and a locked mark and route (X3, X4):
        // two counted, two reported.
        QTest::newRow("delete two, two locked")
            << "Mixed" << "Delete"
            << "Delete objects|Delete 2 objects. (2 locked objects NOT deleted). \n\nAre you sure?";
        QTest::newRow("send to cloud")
            << "Walks" << "Send to Cloud"
            << "Send to Cloud|The selected objects will be uploaded to your Orvane cloud account, over-writing any "
               "changes made on other devices. Do you want to proceed?";
        QTest::newRow("fetch all")
            << "" << "Fetch all from cloud"
            << "Fetch all from cloud|Download all overlays from your Orvane cloud account, over-writing any changes "
               "on this device. Do you want to proceed?";
        QTest::newRow("discard all")
            << "" << "Discard All"
            << "Discard all overlays|Remove all Routes, Marks and Tracks from the app?\n\nData is not removed from "
               "the Cloud, and may be restored by doing a Cloud Sync.";
        QTest::newRow("clear all custom icons")
            << "" << "Custom Icons:Clear All" << "Clear all custom icons|Remove all custom icons from the app?";
    }

    void questions()
    {
        QFETCH(QString, click);
        QFETCH(QString, entry);
        QFETCH(QString, expected);
        for (const char *n : {"W1", "W2", "W3"})
            addMark(n, "Walks", 50, -1);
        addMark("W4", "Walks", 50, -1, true);
        addMark("S", "Single", 51, -1);
        addRoute("X1", "Mixed", 52, -1);
        addTrack("X2", "Mixed", 52, -1);
        addMark("X3", "Mixed", 52, -1, true);
        // Locks the route by writing the same value 2 that addMark uses.
        addRoute("X4", "Mixed", 52, -1)->locked = 2;
        // An icon file is made so the Icons folder exists (the Custom Icons entries then appear)
        // and so "Clear All" answered No can be seen to keep it.
        const QString icons = QString::fromStdString(getAppDirectory() + "/Icons");
        QVERIFY(QDir().mkpath(icons));
        QFile icon(icons + "/mine.png");
        QVERIFY(icon.open(QIODevice::WriteOnly));
        icon.write("png");
        icon.close();
        const size_t marks = g_mark_manager.marks.size();
        QVERIFY(openList());
        if (click.isEmpty())
            mainMenu();
        else
            rightClick(click);
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        const QList<quint64> before = {};
        QVERIFY(pick(entry));
        QCOMPARE(int(m_boxes.size()), 1);
        // No "%" may be left in the text, so every placeholder in the question was filled.
        QCOMPARE(QString::fromStdString(m_boxes.back().text).count("%"), 0);
        QCOMPARE((QStringList{QString::fromStdString(m_boxes.back().buttons.at(0)),
                              QString::fromStdString(m_boxes.back().buttons.at(1))}),
                 (QStringList{"  Yes  ", " No "}));
        // Button 1 is " No ", the answer after which nothing may change.
        QCOMPARE(answer(1), expected);
        ovtest::drainPostedEvents();
        // Nothing happened: no object gone, no sync started, the icon kept,
        // the list still open.
        QCOMPARE(g_mark_manager.marks.size(), marks);
        for (COverlayMark *m : g_mark_manager.marks)
            QVERIFY(!m->isDeleted());
        QVERIFY(!CloudSync::isRunning());
        QVERIFY(QFile::exists(icons + "/mine.png"));
        QVERIFY(m_dlg && !m_dlg->closed);
        QVERIFY(m_boxes.empty());
        // The Icons folder is removed so it does not add icon entries to later tests' main menus.
        QDir(icons).removeRecursively();
    }

    // "Custom Icons:Clear All" answered Yes removes the folder with its files.
    void clearAllIcons()
    {
        const QString icons = QString::fromStdString(getAppDirectory() + "/Icons");
        QVERIFY(QDir().mkpath(icons));
        // Two files in the folder; after Yes the folder itself must be gone, not just emptied.
        for (const char *name : {"a.png", "a_xy.txt"}) {
            QFile f(icons + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        QVERIFY(openList());
        mainMenu();
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QVERIFY(pick("Custom Icons:Clear All"));
        // Picking only asks: the file is still there until the question is answered Yes.
        QVERIFY(QFile::exists(icons + "/a.png"));
        answer(0);
        QVERIFY(!QFileInfo::exists(icons));
    }

    // ---- The right-click selection rule ----------------------------------------------------------

    void rightClickSelection_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::addColumn<bool>("multi");
        QTest::addColumn<QStringList>("selected"); // before; the first is the anchor
        QTest::addColumn<QString>("click");
        QTest::addColumn<QStringList>("selectedAfter");
        QTest::addColumn<QString>("anchorAfter"); // empty: invalid
        QTest::addColumn<bool>("menu");
        // Mouse on an unselected object replaces the selection with it and makes it the anchor;
        // mouse on a selected one keeps the whole selection.
        QTest::newRow("mouse, unselected object: it alone")
            << false << false << QStringList{"M1", "M2"} << "Walks:M3" << QStringList{"M3"} << "M3" << true;
        QTest::newRow("mouse, one of several selected: all kept")
            << false << false << QStringList{"M1", "M2"} << "Walks:M2" << QStringList{"M1", "M2"} << "M2" << true;
        // Touch multi-select on M3 with anchor M1 selects the range M1 to M3, moves the anchor to
        // M3 and opens no menu.
        QTest::newRow("touch multi-select, unselected: range from the anchor, no menu")
            << true << true << QStringList{"M1"} << "Walks:M3" << QStringList{"M1", "M2", "M3"} << "M3" << false;
        QTest::newRow("touch multi-select, no anchor: the object added, no menu")
            << true << true << QStringList{} << "Walks:M2" << QStringList{"M2"} << "M2" << false;
        QTest::newRow("touch multi-select, selected: menu, nothing changes")
            << true << true << QStringList{"M1", "M3"} << "Walks:M3" << QStringList{"M1", "M3"} << "M1" << true;
        // Plain touch on unselected M2 selects it alone but keeps M1 as the anchor.
        QTest::newRow("touch, unselected: it alone, anchor kept")
            << true << false << QStringList{"M1"} << "Walks:M2" << QStringList{"M2"} << "M1" << true;
        // A category click clears every selection and leaves the anchor invalid, with or without
        // touch.
        QTest::newRow("category: selection cleared, no anchor")
            << false << false << QStringList{"M1", "M2"} << "Walks" << QStringList{} << "" << true;
        QTest::newRow("touch, category") << true << true << QStringList{"M1"} << "Walks" << QStringList{} << "" << true;
    }

    void rightClickSelection()
    {
        QFETCH(bool, touch);
        QFETCH(bool, multi);
        QFETCH(QStringList, selected);
        QFETCH(QString, click);
        QFETCH(QStringList, selectedAfter);
        QFETCH(QString, anchorAfter);
        QFETCH(bool, menu);
        for (const char *n : {"M1", "M2", "M3"})
            addMark(n, "Walks", 50, -1);
        QVERIFY(openList());
        // Multi-select mode is set straight on the dialog instead of through the "Multi-Select"
        // entry.
        m_dlg->multi_select = multi;
        for (const QString &s : selected)
            node("Walks:" + s)->select();
        // The anchor is the first selected object, or an invalid index when the row selects
        // nothing.
        m_dlg->anchor = selected.isEmpty() ? QModelIndex() : index("Walks:" + selected.first());
        m_shell->lastPressTouchScreen = touch;
        rightClick(click);
        // Posted events run first, so a popup the click opens is present before popup() is
        // checked.
        ovtest::drainPostedEvents();
        QCOMPARE(selectedLabels(), selectedAfter);
        const QModelIndex a = m_dlg->anchor;
        QCOMPARE(a.isValid() ? QString::fromStdString(m_dlg->tree_model->getNode(a)->label) : QString(), anchorAfter);
        QCOMPARE(popup() != nullptr, menu);
    }

    // "Multi-Select" turns the mode on with the clicked object selected and
    // made the anchor; "Cancel selection" turns it off with nothing selected.
    void multiSelectEntry()
    {
        for (const char *n : {"M1", "M2", "M3"})
            addMark(n, "Walks", 50, -1);
        QVERIFY(openList());
        // Touch, because "Multi-Select" is offered only then, as contextEntries shows.
        m_shell->lastPressTouchScreen = true;
        node("Walks:M1")->select();
        rightClick("Walks:M2");
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QVERIFY(pick("Multi-Select"));
        QVERIFY(m_dlg->multi_select);
        QCOMPARE(selectedLabels(), QStringList{"M2"});
        QCOMPARE(m_dlg->tree_model->getNode(m_dlg->anchor)->label, std::string("M2"));
        // A second right click on the selected M2 in multi-select mode opens the menu, which now
        // offers "Cancel selection".
        rightClick("Walks:M2");
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QVERIFY(entries().contains("Cancel selection"));
        QVERIFY(pick("Cancel selection"));
        QVERIFY(!m_dlg->multi_select);
        QCOMPARE(selectedLabels(), QStringList{});
        // Cancelling clears the selection but leaves the anchor on M2.
        QCOMPARE(m_dlg->tree_model->getNode(m_dlg->anchor)->label, std::string("M2"));
    }

    // ---- Actions -------------------------------------------------------------------------------

    // "Delete" deletes exactly the unlocked objects counted when the menu
    // opened, found again after a rebuild; an object added meanwhile and a
    // locked one stay. With the list closed before the answer the objects
    // still go.
    void deleteCountedObjects()
    {
        COverlayMark *a = addMark("A", "Walks", 50, -1);
        // A route in the sub-category lies within the Walks scope and is counted with A and T.
        COverlayRoute *r = addRoute("R", "Walks:Sub", 50, -1);
        COverlayTrack *t = addTrack("T", "Walks", 50, -1);
        COverlayMark *locked = addMark("L", "Walks", 50, -1, true);
        QVERIFY(openList());
        rightClick("Walks");
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QVERIFY(pick("Delete"));
        // Added and the tree rebuilt after the menu opened but before the answer: the question
        // still counts 3, and Late must survive, because the deletion uses the objects counted
        // when the menu opened.
        COverlayMark *late = addMark("Late", "Walks", 50, -1);
        m_dlg->CreateOverlayTree();
        QCOMPARE(answer(0), QString("Delete objects|Delete 3 objects. (1 locked object NOT deleted). \n\nAre you sure?"));
        QVERIFY(a->isDeleted());
        QVERIFY(r->isDeleted());
        QVERIFY(t->isDeleted());
        QVERIFY(!locked->isDeleted());
        QVERIFY(!late->isDeleted());
        // After the deletion the tree no longer shows A but still shows Late.
        QVERIFY(!node("Walks:A") && node("Walks:Late"));

        rightClick("Walks:Late");
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QVERIFY(pick("Delete"));
        QPointer<CDlg_overlay_list> dlg = m_dlg;
        // The list is closed before the second answer, and answering Yes still deletes Late.
        m_dlg->closeDialog(1);
        QVERIFY(gone(dlg));
        answer(0);
        QVERIFY(late->isDeleted());
        QVERIFY(!locked->isDeleted());
    }

    // An edit entry with one object of its kind opens that object's editor
    // (not as a template); the editor's OK rebuilds the list, its View
    // closes it, Cancel leaves it.
    void editEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("code");
        // Close codes: 0 is OK, 1 Cancel, 2 View.
        QTest::newRow("mark, OK") << "Edit Mark" << 0;
        QTest::newRow("route, View") << "Edit Route" << 2;
        QTest::newRow("track, Cancel") << "Edit Track" << 1;
    }

    void editEntries()
    {
        QFETCH(QString, entry);
        QFETCH(int, code);
        // One object of each kind in Trip, so each edit entry names its single object.
        COverlayMark *m = addMark("M", "Trip", 50, -1);
        COverlayRoute *r = addRoute("R", "Trip", 50, -1);
        COverlayTrack *t = addTrack("T", "Trip", 50, -1);
        QVERIFY(openList());
        rightClick("Trip");
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QVERIFY(pick(entry));
        COVDialog *editor = nullptr;
        if (entry == "Edit Mark") {
            auto *e = COVDialog::findLive<CDlg_edit_mark>();
            QVERIFY(e && e->mark() == m);
            editor = e;
        } else if (entry == "Edit Route") {
            auto *e = COVDialog::findLive<CDlg_edit_route>();
            QVERIFY(e && e->route == r);
            editor = e;
        } else {
            auto *e = COVDialog::findLive<CDlg_edit_track>();
            QVERIFY(e && e->track() == t);
            editor = e;
        }
        QVERIFY(ovtest::waitOpen(editor));
        // The category's label is altered; only a rebuild recreates a node labelled "Trip", so
        // node("Trip") is found after OK and is null after Cancel.
        node("Trip")->label = "changed"; // a rebuild puts it back
        QPointer<CDlg_overlay_list> dlg = m_dlg;
        editor->closeDialog(code);
        // View closes the list, after which m_dlg reads null, so the test ends here.
        if (code == 2) {
            QVERIFY(gone(dlg));
            return;
        }
        ovtest::drainPostedEvents();
        QCOMPARE(node("Trip") != nullptr, code == 0);
        QVERIFY(!m_dlg->closed);
    }

    void editSeveral()
    {
        for (const char *n : {"M1", "M2", "M3"})
            addMark(n, "Walks", 50, -1);
        QVERIFY(openList());
        rightClick("Walks");
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QVERIFY(pick("Edit 3 marks"));
        CDlg_edit_mark *editor = COVDialog::findLive<CDlg_edit_mark>();
        QVERIFY(editor);
        QVERIFY(ovtest::waitOpen(editor));
        // The same label trick for a multi-mark edit: OK must rebuild the list, polled because the
        // rebuild may come later.
        node("Walks")->label = "changed";
        editor->closeDialog(0);
        QTRY_VERIFY_WITH_TIMEOUT(node("Walks"), ovtest::kHangMs);
    }

    // "View" shows every object of the scope (hidden ones made visible and
    // published) on the map and closes the list, also without positions.
    void view()
    {
        COverlayMark *a = addMark("A", "Walks", 50, -1);
        COverlayMark *b = addMark("B", "Walks:Far", 51, 2);
        // B starts hidden; after View both marks read 2.
        b->visible = 0;
        QVERIFY(openList());
        rightClick("Walks");
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QPointer<CDlg_overlay_list> dlg = m_dlg;
        QVERIFY(pick("View"));
        QVERIFY(gone(dlg));
        QCOMPARE(int(b->visible), 2);
        QCOMPARE(int(a->visible), 2);
        // One call to the map pages with one box for the whole scope.
        QCOMPARE(int(m_area.shown.size()), 1);
        // Both marks inside, with no more than a mark's own margin around.
        const CBounds &box = m_area.shown[0];
        // Each edge lies within 0.01 degree of the outermost mark, e.g. min_y in (49.99, 50].
        QVERIFY(box.min_y <= 50 && box.min_y > 49.99);
        QVERIFY(box.max_y >= 51 && box.max_y < 51.01);
        QVERIFY(box.min_x <= -1 && box.min_x > -1.01);
        QVERIFY(box.max_x >= 2 && box.max_x < 2.01);
    }

    // "3D Fly-through" hands the scope's one route (or track) to the
    // fly-through service and closes the list.
    void flyThrough_data()
    {
        // nth chooses the first or second "3D Fly-through" entry, which contextEntries shows
        // belong to the route and the track in that order.
        QTest::addColumn<int>("nth");
        QTest::addColumn<QString>("flown");
        QTest::newRow("the route's entry") << 0 << "R";
        QTest::newRow("the track's entry") << 1 << "T";
    }

    void flyThrough()
    {
        QFETCH(int, nth);
        QFETCH(QString, flown);
        addRoute("R", "Trip", 50, -2);
        addTrack("T", "Trip", 50, -3);
        QVERIFY(openList());
        rightClick("Trip");
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QPointer<CDlg_overlay_list> dlg = m_dlg;
        QVERIFY(pick("3D Fly-through", nth));
        QVERIFY(gone(dlg));
        QCOMPARE(int(m_flight.flown.size()), 1);
        const auto *object = dynamic_cast<const CSyncable *>(m_flight.flown[0]);
        QVERIFY(object);
        QCOMPARE(QString::fromStdString(object->name), flown);
    }

    // "Export" writes the scope in one GPX file that the schema accepts and
    // in which gpsbabel finds as many waypoints, route points and track
    // points as the scope holds.
    void exportScope_data()
    {
        QTest::addColumn<QString>("click");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<int>("waypoints");
        QTest::addColumn<int>("routePoints");
        QTest::addColumn<int>("trackPoints");
        // Clicking Trip exports A and B (Day 2) as 2 waypoints, R's 3 route points and T's 4 track
        // points, leaving out "Other"; the offered name is the category plus ".gpx".
        QTest::newRow("a category and its sub-category") << "Trip" << QStringList{} << "Trip.gpx" << 2 << 3 << 4;
        // Clicking the selected A keeps A and T selected: 1 waypoint, no route points, T's 4 track
        // points, offered as "A.gpx".
        QTest::newRow("the selected objects") << "Trip:A" << QStringList{"A", "T"} << "A.gpx" << 1 << 0 << 4;
    }

    void exportScope()
    {
        QFETCH(QString, click);
        QFETCH(QStringList, selected);
        QFETCH(QString, offered);
        QFETCH(int, waypoints);
        QFETCH(int, routePoints);
        QFETCH(int, trackPoints);
        OVTEST_REQUIRE_TOOL("xmllint");
        OVTEST_REQUIRE_TOOL("gpsbabel");
        addMark("A", "Trip", 45.1, 13.6);
        // The name holds "&" and "<>", so the file passes the schema only if they are escaped.
        addMark("B & <C>", "Trip:Day 2", 45.2, 13.7);
        addRoute("R", "Trip", 45.3, 13.6);
        addTrack("T", "Trip", 45.4, 13.6);
        addMark("Other", "Elsewhere", 46, 14);
        QVERIFY(openList());
        for (const QString &s : selected)
            node("Trip:" + s)->select();
        rightClick(click);
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        const QString path = m_dir.filePath("export.gpx");
        // Removed first, so a stale file from an earlier row cannot pass the checks.
        QFile::remove(path);
        m_chosenFiles = {path.toStdString()};
        QVERIFY(pick("Export"));
        QCOMPARE(QString::fromStdString(m_offeredName), offered);
        // A successful export raises no box.
        QVERIFY(m_boxes.empty());
        bool ok = false;
        const QString schema = ovtest::sharedDir() + "/testdata/gpx/gpx.xsd";
        const QString lint = ovtest::runTool("xmllint", {"--noout", "--schema", schema, path}, {}, &ok);
        QVERIFY2(ok, qPrintable(lint));
        // gpsbabel writes the chosen kind as unicsv to stdout; the line count minus the header
        // gives the points, and std::max turns the -1 of empty output into 0.
        const auto count = [&](const char *kind) {
            return int(ovtest::toolLines(ovtest::runTool("gpsbabel", {kind, "-i", "gpx", "-f", path, "-o", "unicsv",
                                                                          "-F", "-"}))
                           .size()) -
                   1; // the header line
        };
        // Three kinds compared, each against the scope.
        QCOMPARE(std::max(count("-w"), 0), waypoints);
        QCOMPARE(std::max(count("-r"), 0), routePoints);
        QCOMPARE(std::max(count("-t"), 0), trackPoints);
        QVERIFY(!m_dlg->closed);
    }

    // An export that cannot be written says so, and the file that was at the
    // target stays byte for byte: a folder that is a file, and a full disk.
    void exportFailure()
    {
        // 400 marks with 300-character descriptions hold 120,000 bytes of description alone, well
        // past the 64 KiB tmpfs mounted below, so the write runs out of space.
        for (int i = 0; i < 400; ++i)
            addMark(qPrintable(QString("Mark %1").arg(i)), "Many", 50 + i * 0.001, -1)->description =
                std::string(300, 'd');
        QVERIFY(openList());

        // A plain file named like a folder, so no file can be created beneath its path.
        QFile blocker(m_dir.filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        rightClick("Many");
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        m_chosenFiles = {m_dir.filePath("not-a-folder/many.gpx").toStdString()};
        QVERIFY(pick("Export"));
        QCOMPARE(int(m_boxes.size()), 1);
        QCOMPARE(m_boxes.back().title, std::string("Export"));
        QVERIFY(QString::fromStdString(m_boxes.back().text).startsWith("Could not write"));
        m_boxes.clear();

        const QString disk = m_dir.filePath("small");
        QVERIFY(QDir().mkpath(disk));
        // Without a tmpfs the second half is skipped; the first half has been checked by then.
        if (!ovtest::mountSmallTmpfs(disk, 64 * 1024))
            QSKIP("cannot mount a tmpfs here");
        const QString old = disk + "/many.gpx";
        QFile f(old);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Old content at the target, so the failed export can be seen to leave it byte for byte.
        f.write("<gpx>the old export</gpx>\n");
        f.close();
        const QByteArray before = fileBytes(old);
        rightClick("Many");
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        m_chosenFiles = {old.toStdString()};
        QVERIFY(pick("Export"));
        // The listing and bytes are read before the lazy MNT_DETACH unmount; only "many.gpx" may
        // remain, so nothing else is left on the disk.
        const QStringList left = QDir(disk).entryList(QDir::Files);
        const QByteArray after = fileBytes(old);
        umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
        QCOMPARE(int(m_boxes.size()), 1);
        QVERIFY(QString::fromStdString(m_boxes.back().text).startsWith("Could not write"));
        QCOMPARE(left, QStringList{"many.gpx"});
        QCOMPARE(after, before);
    }

    // "Import here" brings GPX files into the clicked category.
    void importHere()
    {
        addMark("A", "Walks:2024", 50, -1);
        QVERIFY(openList());
        rightClick("Walks:2024");
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        // A sample file from the shared test data; the dialog must offer only "gpx" for it.
        const QString gpx = ovtest::sharedDir() + "/testdata/gpx/gdal_sample.gpx";
        m_chosenFiles = {gpx.toStdString()};
        const size_t marks = g_mark_manager.marks.size();
        const size_t routes = g_mark_manager.routes.size();
        const size_t tracks = g_track_manager.size();
        QVERIFY(pick("Import here"));
        QCOMPARE(m_fileTypes, std::string("gpx"));
        // What came in is counted over all three kinds, since the file may hold any of them.
        const size_t added = g_mark_manager.marks.size() + g_mark_manager.routes.size() + g_track_manager.size() -
                             marks - routes - tracks;
        QVERIFY(added > 0);
        int inCategory = 0;
        // Each imported object must be in Walks:2024; A was already there and is excluded, and the
        // bool adds as 0 or 1.
        const auto count = [&](CSyncable *o) { inCategory += o->category == "Walks:2024" && o->name != "A"; };
        for (auto *o : g_mark_manager.marks)
            count(o);
        for (auto *o : g_mark_manager.routes)
            count(o);
        for (auto *o : g_track_manager)
            count(o);
        QCOMPARE(size_t(inCategory), added);
        // The tree shows them under the category at once.
        QVERIFY(node("Walks:2024")->count() > 1);
    }

    // "Import" hands each chosen file, in order, to the application's import
    // by type and shows what came in.
    void importEntry()
    {
        RecordingHost host;
        // The host is swapped in before opening and the previous one restored right after the
        // pick.
        IOverlayListHost *previous = setOverlayListHost(&host);
        QVERIFY(openList());
        mainMenu();
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        // Given b before a, so keeping that order shows the files are passed as chosen, not
        // sorted.
        m_chosenFiles = {"/data/b.gpx", "/data/a.csv"};
        QVERIFY(pick("Import"));
        setOverlayListHost(previous);
        QCOMPARE(m_fileTypes, std::string("gpx,csv"));
        QCOMPARE(host.paths, (QStringList{"/data/b.gpx", "/data/a.csv"}));
        // The imported marks have no category and are shown under "Marks".
        QVERIFY(node("Marks:Imported 1") && node("Marks:Imported 2"));
    }

    // "Edit Defaults" opens each template's editor as a template.
    void templates_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("which");
        QTest::newRow("mark") << "Edit Defaults:Mark Template" << 0;
        QTest::newRow("route") << "Edit Defaults:Route Template" << 1;
        QTest::newRow("track") << "Edit Defaults:Track Template" << 2;
    }

    void templates()
    {
        QFETCH(QString, entry);
        QFETCH(int, which);
        RecordingEditors editors;
        // The same recorder serves as both seams; both previous values are restored after the
        // pick.
        IOverlayEditors *previousEditors = setOverlayEditors(&editors);
        ITrackServices *previousTracks = setTrackServices(&editors);
        QVERIFY(openList());
        mainMenu();
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QVERIFY(pick(entry));
        setOverlayEditors(previousEditors);
        setTrackServices(previousTracks);
        // Indexed by which: 0 the mark template, 1 the route template, 2 the track template.
        const CSyncable *expected[] = {&g_mark_manager.default_mark, &g_mark_manager.default_route,
                                       &g_track_manager.default_track};
        QCOMPARE(int(editors.opened.size()), 1);
        QCOMPARE(editors.opened[0], expected[which]);
    }

    // "New Category..." asks for the name; the category is then listed.
    void newCategory()
    {
        QVERIFY(openList());
        mainMenu();
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QVERIFY(pick("New Category..."));
        CDlg_Rename *rename = nullptr;
        // The rename dialog may appear after the pick returns, so it is looked up inside the
        // polling check.
        QTRY_VERIFY_WITH_TIMEOUT((rename = COVDialog::findLive<CDlg_Rename>()), ovtest::kHangMs);
        QCOMPARE(rename->title, QString("New Category Name"));
        rename->name = "Boats";
        rename->closeDialog(0);
        QTRY_VERIFY_WITH_TIMEOUT(node("Boats"), ovtest::kHangMs);
    }

    // "Custom Icons:Import" copies the icons of the chosen folder in.
    void importIcons()
    {
        const QString from = m_dir.filePath("my-icons");
        QVERIFY(QDir().mkpath(from));
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(from + "/Buoy.png"));
        // Starts as "-" so the check below proves the presenter ran and got an empty start folder.
        QString started = "-";
        const FolderChoicePresenter previous = setFolderChoicePresenter(
            [&](OV_HWND, const std::string &start, std::function<void(const std::string &)> chosen) {
                started = QString::fromStdString(start);
                chosen(from.toStdString());
                return true;
            });
        // The icons folder is removed so the import starts with no custom icons.
        QDir(QString::fromStdString(CIconManager::iconsFolder())).removeRecursively();
        QVERIFY(openList());
        mainMenu();
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QVERIFY(pick("Custom Icons:Import"));
        setFolderChoicePresenter(previous);
        QCOMPARE(started, QString());
        QVERIFY(CIconManager::getCustomIconSet().count("Buoy"));
        // The icon folder now exists: the menu offers its other entries;
        // "Delete Unused" removes, without asking, the icon no mark uses.
        mainMenu();
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        // After the import the icons folder exists, so the extra icon entries are offered.
        QVERIFY(entries().contains("Custom Icons:Clear All"));
        QVERIFY(pick("Custom Icons:Delete Unused"));
        QVERIFY(m_boxes.empty());
        QVERIFY(!CIconManager::getCustomIconSet().count("Buoy"));
        QDir(QString::fromStdString(CIconManager::iconsFolder())).removeRecursively();
    }

    // A real right click on a row with the mouse, then a real click on the
    // popup's "View": the row alone is selected and shown on the map.
    void realClicks()
    {
        for (const char *n : {"M1", "M2", "M3"})
            addMark(n, "Walks", 50, -1);
        QVERIFY(openList());
        // Expanded so the rows exist as delegates; M1 is preselected so the real right click on M2
        // must replace the selection.
        m_dlg->tree_model->expandCategory("Walks");
        node("Walks:M1")->select();
        QQuickItem *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = rowLabelled("M2")), ovtest::kHangMs);
        QQuickItem *label = row->findChild<QQuickItem *>("treeNodeLabel");
        QVERIFY(label);
        // A point 40 pixels left of the label's right edge at half its height, mapped to scene
        // coordinates for the window.
        const QPoint at = label->mapToScene(QPointF(label->width() - 40, label->height() / 2)).toPoint();
        QTest::mouseClick(DialogHost::instance().window(), Qt::RightButton, {}, at);
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QCOMPARE(selectedLabels(), QStringList{"M2"});
        QVERIFY(entries().contains("Edit Mark"));
        QObject *qmlMenu = popup()->findChild<QObject *>("popupMenu");
        QVERIFY(qmlMenu);
        // Waits until the QML menu reports opened, so item positions are final before the
        // screenshot and the click.
        QTRY_VERIFY_WITH_TIMEOUT(qmlMenu->property("opened").toBool(), ovtest::kHangMs);
        QVERIFY(ovtest::keepScreenshot("context-menu"));
        QQuickItem *view = nullptr;
        // The last menu item whose text is "View" is taken.
        for (QQuickItem *item : popup()->findChildren<QQuickItem *>())
            if (item->property("text").toString() == "View" && item->inherits("QQuickMenuItem"))
                view = item;
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(view->isVisible() && view->width() > 0, ovtest::kHangMs);
        QPointer<CDlg_overlay_list> dlg = m_dlg;
        QTest::mouseClick(DialogHost::instance().window(), Qt::LeftButton, {},
                          view->mapToScene(QPointF(view->width() / 2, view->height() / 2)).toPoint());
        QVERIFY(gone(dlg));
        QCOMPARE(int(m_area.shown.size()), 1);
        // The shown box must contain latitude 50, where all three marks sit.
        QVERIFY(m_area.shown[0].min_y <= 50 && m_area.shown[0].max_y >= 50);
    }

    // ---- The cloud, against the rig's sync service -------------------------------------------

    // "Send to Cloud" sends exactly the scope, locked objects included and
    // do-not-sync ones left out, though nothing changed since the last sync.
    void sendToCloud()
    {
        cloudReset();
        COverlayMark *a = addMark("A", "Walks", 50, -1);
        COverlayMark *b = addMark("B", "Walks:Sub", 50, -1, true);
        // A do-not-sync mark inside the scope, and "Other" outside it, must both be left out of
        // the send.
        COverlayMark *quiet = addMark("Quiet", "Walks", 50, -1);
        quiet->setDoNotSync(true);
        addMark("Other", "Elsewhere", 50, -1);
        COverlayRoute *r = addRoute("R", "Walks", 50, -1);
        // The first sync uploads everything; nextTick then moves the clock past it, so the send is
        // the only thing that can upload again.
        QVERIFY(syncNow());
        QVERIFY(nextTick());
        QVERIFY(openList());
        rightClick("Walks");
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QVERIFY(pick("Send to Cloud"));
        answer(0);
        QVERIFY(ovtest::waitUntil([] { return !CloudSync::isRunning(); }));
        const QJsonArray log = syncLog();
        // Two requests: the first sync, then the send.
        QCOMPARE(log.size(), 2);
        const QJsonObject req = log[1].toObject();
        QCOMPARE(ids(req["marks"].toArray()), (QSet<QString>{id(a), id(b)}));
        QCOMPARE(ids(req["routes"].toArray()), (QSet<QString>{id(r)}));
        QCOMPARE(req["tracks"].toArray().size(), 0);
        // Sending keeps the list open.
        QVERIFY(m_dlg && !m_dlg->closed);

        // Answered after the list closed: the objects still go, and the
        // sync's end finds no list to rebuild.
        QVERIFY(nextTick());
        // Walks:Sub holds only B, so the second send names B alone.
        rightClick("Walks:Sub");
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QVERIFY(pick("Send to Cloud"));
        QPointer<CDlg_overlay_list> dlg = m_dlg;
        m_dlg->closeDialog(1);
        QVERIFY(gone(dlg));
        answer(0);
        QVERIFY(ovtest::waitUntil([] { return !CloudSync::isRunning(); }));
        const QJsonArray after = syncLog();
        // Three requests in all, the third carrying only B.
        QCOMPARE(after.size(), 3);
        QCOMPARE(ids(after[2].toObject()["marks"].toArray()), QSet<QString>{id(b)});
    }

    // "Fetch all from cloud" answered Yes asks for everything (mode 2) and
    // shows what came.
    void fetchAll()
    {
        cloudReset();
        addMark("A", "Walks", 50, -1);
        QVERIFY(syncNow());
        // Cleared only on the device; the rig's store still holds A.
        g_mark_manager.ClearAll();
        QVERIFY(openList());
        QVERIFY(!node("Walks"));
        mainMenu();
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QVERIFY(pick("Fetch all from cloud"));
        answer(0);
        QVERIFY(ovtest::waitUntil([] { return !CloudSync::isRunning(); }));
        const QJsonArray log = syncLog();
        QCOMPARE(log.size(), 2);
        // The fetch request carries mode 2.
        QCOMPARE(log[1].toObject()["mode"].toInt(), 2);
        // Polled, since the tree shows the fetched mark only after the sync's end rebuilds the
        // list.
        QTRY_VERIFY_WITH_TIMEOUT(node("Walks:A"), ovtest::kHangMs);
    }

    // "Discard All" leaves no tombstones and empty files on disk; a
    // following "Cloud Sync" brings everything back from the store.
    void discardAllThenSync()
    {
        cloudReset();
        addMark("A", "Walks", 50, -1);
        addMark("B", "", 51, -1);
        addRoute("R", "", 50, -1);
        addTrack("T", "Trips", 50, -1);
        QVERIFY(syncNow());
        QVERIFY(openList());
        mainMenu();
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QVERIFY(pick("Discard All"));
        QPointer<CDlg_overlay_list> dlg = m_dlg;
        answer(0);
        QVERIFY(gone(dlg));
        QVERIFY(g_mark_manager.marks.empty());
        QVERIFY(g_mark_manager.routes.empty());
        QVERIFY(g_track_manager.empty());
        // The files on disk are empty too.
        {
            // A separate manager reading the same folder, so the file on disk is checked, not the
            // memory.
            CTrackManager tracks;
            tracks.folder = g_track_manager.folder;
            QVERIFY(tracks.LoadFromFile());
            QCOMPARE(int(tracks.size()), 0);
        }
        const QJsonObject cloud = store();
        // Discarding leaves the cloud store alone: it still holds both marks.
        QCOMPARE(cloud["marks"].toObject().size(), 2);

        QVERIFY(openList());
        mainMenu();
        QTRY_VERIFY_WITH_TIMEOUT(popup(), ovtest::kHangMs);
        QVERIFY(pick("Cloud Sync"));
        QVERIFY(ovtest::waitUntil([] { return !CloudSync::isRunning(); }));
        const auto local = [](const auto &list) {
            QSet<QString> out;
            for (auto *o : list)
                out << QString::number(o->object_id);
            return out;
        };
        const auto stored = [&cloud](const char *kind) {
            const QStringList keys = cloud[kind].toObject().keys();
            return QSet<QString>(keys.begin(), keys.end());
        };
        QCOMPARE(local(g_mark_manager.marks), stored("marks"));
        QCOMPARE(local(g_mark_manager.routes), stored("routes"));
        QCOMPARE(local(g_track_manager), stored("tracks"));
        // Four objects in all come back, one per object made above.
        QCOMPARE(stored("marks").size() + stored("routes").size() + stored("tracks").size(), 4);
        // The sync's done rebuilt the open list.
        QVERIFY(node("Walks:A") && node("Marks:B") && node("Routes:R") && node("Trips:T"));
    }
};

int main(int argc, char **argv)
{
    // With a display present, the xcb platform is forced, so the real window and mouse clicks go
    // to it.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    tst_OverlayListMenus test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_OverlayListMenus.moc"
