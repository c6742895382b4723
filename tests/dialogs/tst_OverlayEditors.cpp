// The property editors of marks, waypoints, routes and tracks, the icon
// picker, the line appearance dialog and the editing of several objects at
// once, driven through their real QML in a real window: the end protocol
// (what is stamped and published, which code the opener gets), the forms,
// the position and alarm fields, the figures against independent tools,
// "Save as..." against the GPX schema and gpsbabel, and the multi-edit's
// markers. Screenshots go to tst_OverlayEditors_shots/ beside the program.
#include "core/ActionSheetMenu.h"
#include "core/DataSource.h"
#include "core/MessageBox.h"
#include "core/Units.h"
#include "core/file_save.h"
#include "core/units_position.h"
#include "dialogs/Dlg_edit_mark.h"
#include "dialogs/Dlg_edit_route.h"
#include "dialogs/Dlg_edit_syncable.h"
#include "dialogs/Dlg_edit_track.h"
#include "dialogs/Dlg_icon.h"
#include "dialogs/Dlg_line_appearance.h"
#include "dialogs/MultiEdit.h"
#include "input/UserNotificationManager.h"
#include "overlays/IconManager.h"
#include "overlays/MarkManager.h"
#include "overlays/TrackManager.h"
#include "ui/Dialog.h"

#include "core/ExternalTool.h"
#include "core/ServiceHosts.h"
#include "elevation/gxelevationdata.h"
#include "support/RealDialogs.h"
#include "support/Rig.h"
#include "support/TerrainTiles.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

using ovtest::DialogHost;

// The item of that name under `root`, among its QObject children or, for
// items a Repeater or a frame's contents made, its visual children.
QQuickItem *named(QObject *root, const QString &name)
{
    // Searches the QObject children first. Items made by a Repeater or placed in a frame's
    // contents are not always found that way, so the walk below falls back to the visual item
    // tree, depth first, and returns the first match.
    if (auto *found = root->findChild<QQuickItem *>(name))
        return found;
    // A root that is not an item has no visual children, so a miss in findChild is final for it
    // and the result is nullptr.
    auto *item = qobject_cast<QQuickItem *>(root);
    if (!item)
        return nullptr;
    for (QQuickItem *child : item->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = named(child, name))
            return found;
    }
    return nullptr;
}

// Maps the item's own centre to scene coordinates, in logical pixels. A grab of the window must
// scale this by the device pixel ratio before reading a pixel, as the palette test does.
QPoint sceneCentreOverlayEditors(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Every notice of the overlay objects while it lives.
struct Notices : Listener<COverlayObject>
{
    // One entry per OnUpdate, in arrival order. Each pairs the object's address with its
    // lastAction() at that moment, so repeated notices of one object are all kept.
    std::vector<std::pair<const COverlayObject *, int>> seen;
    void OnUpdate(COverlayObject &object) override { seen.emplace_back(&object, int(object.lastAction())); }
    // Counts the entries matching both the address and the action. Each match adds one through the
    // bool sum, so two notices of the same object with the same action give 2.
    int count(const COverlayObject *object, int action) const
    {
        int n = 0;
        for (const auto &[o, a] : seen)
            n += o == object && a == action;
        return n;
    }
};

// An alert display, so that the editors offer their alarm rows.
struct SilentDisplay : UserNotificationManager::UserInterface
{
    // Every notice is dropped; only the registration of this display matters to the editors.
    void ShowNotification(UserNotificationManager::Id, const std::string &, const std::string &) override {}
};

// The area the View button asked the map to show.
struct AreaSpy : IShowArea
{
    std::vector<CBounds> shown;
    // Records each requested area and reports success, so a test can check both how often View
    // asked and which bounds it asked for.
    bool ShowAreaOnTheMap(const CBounds &area) override
    {
        shown.push_back(area);
        return true;
    }
};

// The new mark is kept only in g_mark_manager.marks. cleanup calls ClearAll on that manager after
// every test, so each test starts without the marks of the one before.
COverlayMark *addMark(const std::string &name, double lat, double lon)
{
    auto *mark = new COverlayMark;
    mark->name = name;
    mark->lat = lat;
    mark->lon = lon;
    g_mark_manager.marks.push_back(mark);
    return mark;
}

COverlayRoute *addRoute(const std::string &name, const std::vector<std::pair<double, double>> &points)
{
    auto *route = new COverlayRoute;
    route->name = name;
    for (const auto &[lat, lon] : points) {
        // creating_route is raised only around the construction of each waypoint and lowered at
        // once, so a COverlayMark built anywhere else is built with it false.
        COverlayMark::creating_route = true;
        auto *w = new COverlayMark;
        COverlayMark::creating_route = false;
        w->lat = lat;
        w->lon = lon;
        // The waypoint goes to the route; only the route itself is appended to the manager's
        // routes list.
        route->addWaypoint(w);
    }
    g_mark_manager.routes.push_back(route);
    return route;
}

COverlayTrack *addTrack(const std::string &name, int points)
{
    auto *track = new COverlayTrack;
    track->name = name;
    // Points step 0.001 degree north and 20 s apart from a fixed time, with elevation rising by 1
    // per point. For example, point 3 is at 45.203, 13.6, time 1.7e9 + 60, elevation 103.
    for (int i = 0; i < points; ++i)
        track->addPoint(CTrackPoint{45.2 + i * 0.001, 13.6, 1.7e9 + 20 * i, 100.0f + i, 0}, false);
    g_track_manager.push_back(track);
    return track;
}

QJsonObject runPython(const QString &script, const QStringList &arguments)
{
    QProcess p;
    // Runs the script from the source tree under the test's Python with the given arguments,
    // allowing up to 300000 ms.
    p.start(ovtest::python(), QStringList{ovtest::sourceDir() + script} + arguments);
    // A timeout or a non-zero exit logs the script's stderr and yields an empty object, which
    // callers check with isEmpty().
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    // Standard output must be one JSON object; anything else parses to an empty object.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The colour ImageMagick makes of a CSS hsl() text.
QColor magickColour(const QString &hsl)
{
    // "xc:" makes a one-pixel canvas of that colour. The fx expressions scale each channel from
    // 0..1 to 0..255, rounding half up, and print the three channels separated by commas; a
    // channel of 0.5 gives int(128.0) = 128.
    const QString out =
        ovtest::runTool("convert", {"xc:" + hsl, "-format", "%[fx:int(255*r+.5)],%[fx:int(255*g+.5)],%[fx:int(255*b+.5)]",
                                    "info:"});
    const QStringList parts = out.trimmed().split(',');
    // Anything other than three comma-separated numbers gives an invalid colour, which the caller
    // checks with isValid().
    return parts.size() == 3 ? QColor(parts[0].toInt(), parts[1].toInt(), parts[2].toInt()) : QColor();
}

bool near(QRgb pixel, const QColor &want)
{
    // Allows each channel to differ by at most 1, to absorb rounding between the rendered colour
    // and ImageMagick's; alpha is not compared.
    return std::abs(qRed(pixel) - want.red()) <= 1 && std::abs(qGreen(pixel) - want.green()) <= 1 &&
           std::abs(qBlue(pixel) - want.blue()) <= 1;
}

} // namespace

// Drives each editor through its QML in a real window. The presenters installed in initTestCase
// route message boxes, menus and file dialogs into members of this class, which the tests then
// answer through answer(), choose() and m_savePath.
class tst_OverlayEditors : public QObject
{
    Q_OBJECT
    ovtest::HostWindowSession m_session;
    // An empty item placed in the dialog host; editors are opened against it. Tests that pass
    // nullptr instead check that nothing opens.
    std::unique_ptr<QQuickItem> m_anchor;
    // Each message box the code under test asks for, newest last; answer() takes them from the
    // back.
    std::vector<CMessageBoxRequest> m_boxes;
    // Each action sheet menu asked for, newest last, consumed by choose().
    std::vector<std::unique_ptr<CActionSheetMenu>> m_menus;
    std::string m_savePath; // what the file dialog answers; empty: cancelled
    AreaSpy m_area;
    QTemporaryDir m_dir;

    QQuickWindow *window() const { return DialogHost::instance().window(); }
    // The anchor as the window handle type that the EditMultiple functions take.
    OV_HWND anchor() const { return OV_HWND(m_anchor.get()); }

    template <class T>
    T *opened()
    {
        // Looks up a live dialog of type T and waits for it to finish opening. A missing dialog,
        // or one that never opens, gives nullptr, which callers QVERIFY.
        T *dialog = COVDialog::findLive<T>();
        return dialog && ovtest::waitOpen(dialog) ? dialog : nullptr;
    }
    static QQuickItem *frame(COVDialog *d) { return ovtest::frameOf(d); }
    static void accept(COVDialog *d)
    {
        // Calls the frame's QML accept method as the OK button would, then checks that the dialog
        // reports itself closed.
        QMetaObject::invokeMethod(frame(d), "accept");
        QVERIFY(d->closed);
    }
    static void reject(COVDialog *d)
    {
        QMetaObject::invokeMethod(frame(d), "reject");
        QVERIFY(d->closed);
    }
    static void setText(QObject *d, const char *field, const QString &value)
    {
        // Fails with the field name as the message when no item of that name exists, then writes
        // the text property as finished typing would.
        QVERIFY2(named(d, field), field);
        QVERIFY(named(d, field)->setProperty("text", value));
    }
    // The field must exist, since the result of named() is used without a check.
    static QString text(QObject *d, const char *field) { return named(d, field)->property("text").toString(); }
    void click(QQuickItem *item)
    {
        QVERIFY(item);
        // Clicks through the window at the item's centre. The event therefore goes through real
        // hit testing, and an item covering that point would get the click instead.
        QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentreOverlayEditors(item));
    }
    void shoot(const QString &name) { QVERIFY(ovtest::keepScreenshot(name)); }
    // Answers the last box with the button labelled `label`.
    bool answer(const std::string &label)
    {
        if (m_boxes.empty())
            return false;
        // The box is removed before the search, so a label that matches no button still consumes
        // it. Labels compare exactly, spaces included, which is why tests pass "  Yes  " and " No
        // ".
        CMessageBoxRequest box = m_boxes.back();
        m_boxes.pop_back();
        for (size_t i = 0; i < box.buttons.size(); ++i)
            if (box.buttons[i] == label) {
                // The callback gets the index of the button, not its label.
                if (box.answer)
                    box.answer(int(i));
                return true;
            }
        return false;
    }
    bool choose(const QString &label)
    {
        // Consumes the newest menu and walks it one level per ':'-separated part of the label. For
        // example, "A/:B" looks for a top entry labelled "A/" and, under it, an entry "B".
        if (m_menus.empty())
            return false;
        auto menu = std::move(m_menus.back());
        m_menus.pop_back();
        TreeViewNode *at = &menu->root;
        for (const QString &part : label.split(':')) {
            TreeViewNode *next = nullptr;
            // When several children share a label, the last one wins.
            for (TreeViewNode *child : at->children)
                if (QString::fromStdString(child->label) == part)
                    next = child;
            if (!next)
                return false;
            at = next;
        }
        // The final node must be an actionable entry; a submenu node fails the cast and the choice
        // is refused.
        auto *entry = dynamic_cast<CActionSheetItem *>(at);
        if (!entry)
            return false;
        entry->itemClicked();
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // User folders are isolated before LoadAll reads the "test" settings. The presenters
        // installed next replace the real message box, menu and file dialogs, so every request
        // lands in this object.
        ovtest::isolateUserFolders();
        ovtest::trapQmlWarnings();
        PersistantData::LoadAll("test");
        installDialogPresenters();
        setMessageBoxPresenter([this](CMessageBoxRequest &box) { m_boxes.push_back(box); });
        setMenuPresenter([this](std::unique_ptr<CActionSheetMenu> menu, OV_HWND) { m_menus.push_back(std::move(menu)); });
        // The file dialog finishes at once. It answers with m_savePath as the single chosen file,
        // or with no files when m_savePath is empty, which the editors see as a cancelled dialog.
        CFileOpenSaveDialog::setPresenter([this](CFileOpenSaveDialog *d) {
            d->finish(m_savePath.empty() ? std::vector<std::string>{} : std::vector<std::string>{m_savePath});
        });
        g_user_notification_manager.AddInterface(new SilentDisplay);
        setShowArea(&m_area);
        // The host window session starts before the anchor is made, because the anchor is adopted
        // into DialogHost's window.
        QVERIFY(m_session.start());
        m_anchor = std::make_unique<QQuickItem>();
        DialogHost::instance().adopt(m_anchor.get());
        // Gives the anchor a fixed 20 by 20 area at 60, 40 in the window.
        m_anchor->setPosition(QPointF(60, 40));
        m_anchor->setSize(QSizeF(20, 20));
    }

    void cleanup()
    {
        // Iterates a copy of the live list, so closing dialogs cannot change the sequence being
        // walked. Code 1 is the code a Cancel gives, as the protocol rows show.
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
        // Waits for the dialog layer to empty and drains posted events before the managers are
        // cleared. This way no dialog of this test is still around when its objects go.
        QTRY_VERIFY_WITH_TIMEOUT(DialogHost::instance().dialogLayer()->childItems().isEmpty(), ovtest::kHangMs);
        ovtest::drainPostedEvents();
        g_mark_manager.ClearAll();
        g_track_manager.ClearAll();
        // Unanswered boxes, unchosen menus, the save path and the recorded areas are reset, so the
        // next test starts from nothing.
        m_boxes.clear();
        m_menus.clear();
        m_savePath.clear();
        m_area.shown.clear();
    }

    // ---- The end of an editor ---------------------------------------------------------------

    // What each way of closing does: an edited object that is not a
    // template is stamped and published once; the opener's callback gets
    // the code once; a deleted object is not published again.
    void protocol_data()
    {
        // Columns give which editor, how it closes, whether the name is typed, whether it opens as
        // a template, and the expected stamp, publish count and callback code.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("close");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("isTemplate");
        QTest::addColumn<bool>("stamped");
        QTest::addColumn<int>("published");
        QTest::addColumn<int>("code");
        for (const char *kind : {"mark", "waypoint", "route", "track"}) {
            const QString k(kind);
            // OK gives code 0, Cancel 1 and View 2. Only an edited non-template OK and View stamp
            // the object and publish it once.
            QTest::addRow("%s OK edited", kind) << k << "ok" << true << false << true << 1 << 0;
            QTest::addRow("%s OK untouched", kind) << k << "ok" << false << false << false << 0 << 0;
            QTest::addRow("%s Cancel edited", kind) << k << "cancel" << true << false << false << 0 << 1;
            QTest::addRow("%s template OK edited", kind) << k << "ok" << true << true << false << 0 << 0;
            QTest::addRow("%s View", kind) << k << "view" << true << false << true << 1 << 2;
        }
        // Waypoints have no delete row. A deleted object counts as one publish; for a track its
        // section sees none, as perNotice below sets.
        for (const char *kind : {"mark", "route", "track"})
            QTest::addRow("%s deleted", kind) << QString(kind) << "delete" << false << false << true << 1 << 0;
    }
    void protocol()
    {
        QFETCH(QString, kind);
        QFETCH(QString, close);
        QFETCH(bool, edit);
        QFETCH(bool, isTemplate);
        QFETCH(bool, stamped);
        QFETCH(int, published);
        QFETCH(int, code);
        // object is what the editor edits and stamps. shown is what notices are counted on, which
        // for a track is its first section. owner is set only for a waypoint, to its route.
        CSyncable *object = nullptr;
        COverlayObject *shown = nullptr;
        COverlayRoute *owner = nullptr;
        COVDialog *d = nullptr;
        std::vector<int> codes;
        auto done = [&codes](int c) { codes.push_back(c); };
        if (kind == "mark" || kind == "waypoint") {
            // The waypoint case edits the second waypoint of a two-point route.
            COverlayMark *mark = kind == "mark" ? addMark("Buoy", 45.1, 13.6)
                                                : (owner = addRoute("R", {{45.1, 13.6}, {45.2, 13.7}}))->waypoints[1];
            object = mark;
            shown = mark;
            d = CDlg_edit_mark::open(mark, m_anchor.get(), isTemplate, done);
        } else if (kind == "route") {
            auto *route = addRoute("R", {{45.1, 13.6}, {45.2, 13.7}});
            object = route;
            shown = route;
            d = CDlg_edit_route::open(route, m_anchor.get(), isTemplate, done);
        } else {
            auto *track = addTrack("T", 5);
            object = track;
            shown = track->sections.front();
            d = CDlg_edit_track::open(track, m_anchor.get(), isTemplate, done);
        }
        QVERIFY(d);
        QVERIFY(ovtest::waitOpen(d));
        // Stamps are cleared after opening, so only what closing does can set them.
        object->modified_time = 0;
        if (owner)
            owner->modified_time = 0;
        // Notices is made after opening, so notices from creating and opening the objects are not
        // counted.
        Notices notices;
        // The QPointer becomes null when the dialog item is destroyed, which waitGone watches for.
        QPointer<QQuickItem> alive(d);
        if (edit)
            setText(d, "nameField", "Renamed");
        if (close == "ok") {
            accept(d);
        } else if (close == "cancel") {
            reject(d);
        } else if (close == "view") {
            click(named(d, "viewButton"));
            QCOMPARE(int(m_area.shown.size()), 1);
        } else {
            click(named(d, "deleteButton"));
            QCOMPARE(int(m_boxes.size()), 1);
            QCOMPARE(m_boxes.back().text, std::string("Are you sure?"));
            // The answer is matched with its padding spaces, exactly as the button label holds it.
            QVERIFY(answer("  Yes  "));
            QVERIFY(object->isDeleted());
            object->modified_time = 1; // the deletion's own stamp is no concern here
        }
        QVERIFY(ovtest::waitGone(alive));
        // Exactly one callback with the expected code, whichever way the editor closed.
        QCOMPARE(codes, std::vector<int>{code});
        if (close != "delete")
            QCOMPARE(object->modified_time > 0, stamped);
        // A route's notice carries its waypoints too; a deleted track's
        // sections are gone with it.
        const int perNotice = owner ? 2 : (kind == "track" && close == "delete" ? 0 : 1);
        // Example: an edited waypoint accepted with OK gives 1 × 2 = 2 notices on the waypoint,
        // and a deleted track gives 1 × 0 = 0 on its section.
        QCOMPARE(notices.count(shown, COverlayObject::ADDED_OR_MOVED), published * perNotice);
        if (owner) {
            // The waypoint's route is stamped whenever the waypoint is, and published once per
            // publish.
            QCOMPARE(owner->modified_time > 0, stamped);
            QCOMPARE(notices.count(owner, COverlayObject::ADDED_OR_MOVED), published);
        }
        // View writes the typed name just as OK does; only Cancel drops it.
        if (edit && close != "cancel")
            QCOMPARE(object->name, std::string("Renamed"));
    }

    // View on a hidden object shows it (published before the map moves)
    // and shows its area on the map; the editor ends with code 2.
    void viewShowsHidden()
    {
        COverlayMark *mark = addMark("Hidden", 45.1, 13.6);
        // visible 0 is hidden; after View it must read 2.
        mark->visible = 0;
        std::vector<int> codes;
        auto *d = CDlg_edit_mark::open(mark, m_anchor.get(), false, [&codes](int c) { codes.push_back(c); });
        QVERIFY(ovtest::waitOpen(d));
        Notices notices;
        click(named(d, "viewButton"));
        QCOMPARE(int(mark->visible), 2);
        QVERIFY(notices.count(mark, COverlayObject::ADDED_OR_MOVED) >= 1);
        QCOMPARE(int(m_area.shown.size()), 1);
        const CBounds &area = m_area.shown.front();
        // CBounds holds longitude as x and latitude as y here. The mark must lie inside the
        // requested area, edges included.
        QVERIFY(area.min_x <= 13.6 && area.max_x >= 13.6 && area.min_y <= 45.1 && area.max_y >= 45.1);
        // View closes the editor with code 2 once the map has been asked to move.
        QCOMPARE(codes, std::vector<int>{2});
    }

    // Every field typed at once reaches the object: the write of one field
    // does not first show the object's old values in the others.
    void allFieldsTogether()
    {
        COverlayMark *mark = addMark("Buoy", 45.1, 13.6);
        auto *d = CDlg_edit_mark::open(mark, m_anchor.get(), false, {});
        QVERIFY(ovtest::waitOpen(d));
        // All four fields are set before one accept, so any field reset to the object's old value
        // by another field's write would show in the checks below.
        setText(d, "nameField", "North buoy");
        setText(d, "notes", "Lit at night");
        setText(d, "categoryField", "Marks:Buoys");
        setText(d, "linkField", "https://example.invalid/b");
        accept(d);
        QCOMPARE(mark->name, std::string("North buoy"));
        QCOMPARE(mark->description, std::string("Lit at night"));
        QCOMPARE(mark->category, std::string("Marks:Buoys"));
        QCOMPARE(mark->link, std::string("https://example.invalid/b"));
    }

    // Edits the panel writes before the editor closes ("Save as...", a
    // category chosen from the menu, the lock Delete writes) are stamped and
    // published even when the editor then closes by Cancel.
    void panelWritesSurviveCancel_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Save as") << "save";
        QTest::newRow("category") << "category";
        QTest::newRow("Delete, No") << "delete";
    }
    void panelWritesSurviveCancel()
    {
        QFETCH(QString, action);
        COverlayMark *mark = addMark("Buoy", 45.1, 13.6);
        // A second mark with a category gives the category menu an entry; with none in use the
        // button shows a "No Categories" box instead.
        addMark("Other", 45.2, 13.6)->category = "Trips:2024";
        auto *d = CDlg_edit_mark::open(mark, m_anchor.get(), false, {});
        QVERIFY(ovtest::waitOpen(d));
        // Cleared after opening, so only the panel's own write can stamp the mark.
        mark->modified_time = 0;
        Notices notices;
        if (action == "save") {
            setText(d, "nameField", "Renamed");
            // The file dialog presenter answers with this path, so the share button writes the GPX
            // there without a real dialog.
            m_savePath = m_dir.filePath("buoy.gpx").toStdString();
            click(named(d, "shareButton"));
            QVERIFY(QFileInfo::exists(QString::fromStdString(m_savePath)));
        } else if (action == "category") {
            click(named(d, "categoryButton"));
            QCOMPARE(int(m_menus.size()), 1);
            // The menu lists the path "Trips:2024" as "Trips/" with "2024" beneath it, which is
            // the path choose() walks.
            QVERIFY(choose("Trips/:2024"));
            QCOMPARE(text(d, "categoryField"), QString("Trips:2024"));
        } else {
            // Ticking Locked first makes Delete show the locked warning. Answering No keeps the
            // mark and the editor open, while the lock already written stays.
            click(named(d, "lockedBox"));
            click(named(d, "deleteButton"));
            QCOMPARE(m_boxes.back().text, std::string("WARNING: Object is locked!\n\nAre you sure you want to delete it?"));
            QVERIFY(answer(" No "));
        }
        // The editor is still open after the panel action, so the Cancel below is what ends it.
        QVERIFY(!d->closed);
        reject(d);
        QVERIFY(mark->modified_time > 0);
        // Exactly one publish for the panel write; the Cancel adds none.
        QCOMPARE(notices.count(mark, COverlayObject::ADDED_OR_MOVED), 1);
        if (action == "save")
            QCOMPARE(mark->name, std::string("Renamed"));
        else if (action == "category")
            QCOMPARE(mark->category, std::string("Trips:2024"));
        else
            QCOMPARE(int(mark->locked), 2);
    }

    // An editor that cannot open (no anchor) does nothing: no callback.
    void cannotOpen()
    {
        COverlayMark *mark = addMark("Buoy", 45.1, 13.6);
        COverlayRoute *route = addRoute("R", {{45.1, 13.6}});
        COverlayTrack *track = addTrack("T", 3);
        int calls = 0;
        auto done = [&calls](int) { ++calls; };
        // Each entry point returns null or false without an anchor. The drain afterwards lets any
        // queued callback run, so the count of 0 also covers a callback posted for later.
        QVERIFY(!CDlg_edit_mark::open(mark, nullptr, false, done));
        QVERIFY(!CDlg_edit_route::open(route, nullptr, false, done));
        QVERIFY(!CDlg_edit_track::open(track, nullptr, false, done));
        QVERIFY(!EditMultipleMarks(OV_HWND(), {mark}, done));
        QVERIFY(!EditMultipleRoutes(OV_HWND(), {route}, done));
        QVERIFY(!EditMultipleTracks(OV_HWND(), {track}, done));
        ovtest::drainPostedEvents();
        QCOMPARE(calls, 0);
    }

    // ---- Forms ------------------------------------------------------------------------------

    // Which rows each form shows, kept as screenshots.
    void forms_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        // Each row lists items that must exist and be visible, then items that must exist but be
        // hidden; an item missing altogether fails either list.
        QTest::newRow("mark") << "mark" << "Edit Mark"
                              << QStringList{"positionRow", "alarmRow", "linkRow", "notesRow", "categoryRow",
                                             "flagsRow", "datesGrid", "buttonsRow", "shareButton"}
                              << QStringList{};
        QTest::newRow("waypoint") << "waypoint" << "Edit Waypoint"
                                  << QStringList{"positionRow", "notesRow", "buttonsRow", "viewButton", "deleteButton"}
                                  << QStringList{"alarmRow", "categoryRow", "flagsRow", "datesGrid", "shareButton"};
        // As a template the mark form shows category and flags and hides position, link, notes,
        // dates and buttons.
        QTest::newRow("mark template") << "template" << "Edit Mark" << QStringList{"categoryRow", "flagsRow"}
                                       << QStringList{"positionRow", "linkRow", "notesRow", "datesGrid", "buttonsRow"};
        // The waypoint template shows none of the listed rows.
        QTest::newRow("waypoint template")
            << "waypoint template" << "Edit Waypoint" << QStringList{}
            << QStringList{"positionRow", "alarmRow", "linkRow", "notesRow", "categoryRow", "flagsRow", "datesGrid",
                           "buttonsRow"};
        QTest::newRow("route") << "route" << "Edit Route" << QStringList{"figures", "alarmRow", "buttonsRow"}
                               << QStringList{"elevation"};
        QTest::newRow("track") << "track" << "Edit Track" << QStringList{"statistics", "buttonsRow"} << QStringList{};
        QTest::newRow("track template") << "track template" << "Edit Track" << QStringList{"categoryRow"}
                                        << QStringList{"statistics", "buttonsRow", "notesRow", "datesGrid"};
    }
    void forms()
    {
        QFETCH(QString, form);
        QFETCH(QString, title);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        COVDialog *d = nullptr;
        std::unique_ptr<COverlayMark> sample;
        if (form == "mark" || form == "template") {
            // The mark is given notes, link, category and both radii, so every row of the form has
            // content in the screenshot.
            COverlayMark *mark = addMark("Harbour", 45.08, 13.63);
            mark->description = "Fuel berth on the north quay";
            mark->link = "https://example.invalid/harbour";
            mark->category = "Harbours";
            mark->proximity_radius = 200;
            mark->anchor_radius = 50;
            d = CDlg_edit_mark::open(mark, m_anchor.get(), form == "template", {});
        } else if (form == "waypoint") {
            d = CDlg_edit_mark::open(addRoute("R", {{45.1, 13.6}, {45.2, 13.7}})->waypoints[0], m_anchor.get(), false, {});
        } else if (form == "waypoint template") {
            COverlayRoute *route = addRoute("R", {{45.1, 13.6}});
            // The template waypoint is a mark tied to a route through setRoute; it is owned by the
            // test and added to no manager.
            sample = std::make_unique<COverlayMark>();
            sample->setRoute(route);
            d = CDlg_edit_mark::open(sample.get(), m_anchor.get(), true, {});
        } else if (form == "route") {
            d = CDlg_edit_route::open(addRoute("Coast", {{45.1, 13.6}, {45.2, 13.7}, {45.25, 13.65}}), m_anchor.get(),
                                      false, {});
        } else {
            // Any other form is a track: a 30-point track, or for the track template the manager's
            // default_track, opened as a template.
            d = CDlg_edit_track::open(form == "track" ? addTrack("Morning", 30) : &g_track_manager.default_track,
                                      m_anchor.get(), form != "track", {});
        }
        QVERIFY(d);
        QVERIFY(ovtest::waitOpen(d));
        // The title is read only when the frame has a titleBar item; otherwise the empty string
        // must match.
        QCOMPARE(named(frame(d), "titleBar") ? frame(d)->property("title").toString() : QString(), title);
        for (const QString &row : shown)
            QVERIFY2(named(d, row.toLatin1()) && named(d, row.toLatin1())->isVisible(), qPrintable(row));
        for (const QString &row : hidden)
            QVERIFY2(named(d, row.toLatin1()) && !named(d, row.toLatin1())->isVisible(), qPrintable(row));
        // Spaces become underscores in the file name, so "waypoint template" is saved as
        // form_waypoint_template.
        shoot("form_" + QString(form).replace(' ', '_'));
        reject(d);
    }

    // Notes show as plain text: markup in imported notes is not rendered
    // (nor are images in it fetched).
    void notesArePlainText()
    {
        COverlayMark *mark = addMark("Imported", 45.1, 13.6);
        mark->description = "<b>Bold</b><img src=\"http://127.0.0.1:9/x.png\">";
        auto *d = CDlg_edit_mark::open(mark, m_anchor.get(), false, {});
        QVERIFY(ovtest::waitOpen(d));
        // A length equal to the byte count shows that every character of the markup is in the
        // field as text. The string is ASCII, so bytes and characters agree.
        QCOMPARE(named(d, "notes")->property("length").toInt(), int(mark->description.size()));
        accept(d);
        // Accepting leaves the stored notes exactly as they were, markup included.
        QCOMPARE(mark->description, std::string("<b>Bold</b><img src=\"http://127.0.0.1:9/x.png\">"));
    }

    // The category menu lists the paths in use, a ':' nesting a submenu;
    // with none the user is told how to make one.
    void categoryMenu()
    {
        COverlayMark *mark = addMark("Buoy", 45.1, 13.6);
        auto *d = CDlg_edit_mark::open(mark, m_anchor.get(), false, {});
        QVERIFY(ovtest::waitOpen(d));
        click(named(d, "categoryButton"));
        // With no category in use, the button shows a box titled "No Categories" instead of a
        // menu.
        QCOMPARE(int(m_boxes.size()), 1);
        QCOMPARE(m_boxes.back().title, std::string("No Categories"));
        m_boxes.clear();
        addMark("a", 45, 13)->category = "C";
        addMark("b", 45, 13)->category = "A:B";
        addRoute("r", {{45, 13}})->category = "A";
        // Marks and routes both contribute. Three paths give three sorted entries, with "A:B"
        // listed as "A/:B" right after its parent "A".
        const auto entries = CDlg_edit_syncable::categoryEntries();
        QCOMPARE(int(entries.size()), 3);
        QCOMPARE(entries[0].first, std::string("A"));
        QCOMPARE(entries[1].first, std::string("A/:B"));
        QCOMPARE(entries[2].first, std::string("C"));
        click(named(d, "categoryButton"));
        // Choosing the nested entry writes back "A:B", the colon form the object holds.
        QVERIFY(choose("A/:B"));
        accept(d);
        QCOMPARE(mark->category, std::string("A:B"));
    }

    // ---- Mark editor ------------------------------------------------------------------------

    // A position typed as GeoConvert writes it is stored as GeoConvert
    // reads it; an unreadable text hides OK until the text shown at
    // opening is back.
    void position_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("geoConvert");
        // Each row pairs a position format name with GeoConvert options that write it: -p sets the
        // precision, -d with -: gives degrees, minutes and seconds, -u gives UTM and -m gives
        // MGRS.
        QTest::newRow("decimal") << "Degrees" << QStringList{"-p", "3"};
        QTest::newRow("DMS") << "Deg,Min,Sec" << QStringList{"-d", "-:", "-p", "1"};
        QTest::newRow("UTM") << "UTM on WGS84" << QStringList{"-u", "-p", "0"};
        QTest::newRow("MGRS") << "MGRS" << QStringList{"-m", "-p", "2"};
    }
    void position()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, geoConvert);
        OVTEST_REQUIRE_TOOL("GeoConvert");
        // The global default format is switched for this test and put back after accept.
        const CUnits::PositionFormatType *saved = CUnits::Default->position_format;
        CUnits::Default->position_format = CUnits::PositionFormatType::Find(format.toStdString());
        QCOMPARE(QString::fromStdString(CUnits::Default->position_format->name), format);
        // GeoConvert writes a fixed point in the row's format, and that text is what gets typed.
        // GeoConvert then reads it back at 9 decimals as the reference, so any rounding in the
        // written text is in the reference too.
        QString typed = ovtest::runTool("GeoConvert", geoConvert, "-33.8612345 151.2104321\n").trimmed();
        const auto ref = ovtest::toolLines(ovtest::runTool("GeoConvert", {"-p", "9"}, typed + "\n"));
        if (format == "UTM on WGS84") {
            // "56s 334458.8 6251789.2" in the program's notation.
            const QStringList p = typed.split(' ');
            QCOMPARE(p.size(), 3);
            // Upper-cases the zone and appends E and N to the easting and northing, e.g. "56s
            // 334458.8 6251789.2" becomes "56S 334458.8E 6251789.2N".
            typed = p[0].toUpper() + " " + p[1] + "E " + p[2] + "N";
        }
        QCOMPARE(ref.size(), 1);
        COverlayMark *mark = addMark("Buoy", 45.1, 13.6);
        auto *d = qobject_cast<CDlg_edit_mark *>(CDlg_edit_mark::open(mark, m_anchor.get(), false, {}));
        QVERIFY(ovtest::waitOpen(d));
        const QString original = text(d, "positionField");
        // An unreadable text both fails positionValid() and drops the accept button; putting back
        // the opening text brings the button back.
        setText(d, "positionField", "not a position");
        QVERIFY(!d->positionValid());
        QVERIFY(!named(d, "dlgAcceptButton") || !named(d, "dlgAcceptButton")->isVisible());
        QVERIFY(!frame(d)->property("showAcceptButton").toBool());
        setText(d, "positionField", original);
        QVERIFY(frame(d)->property("showAcceptButton").toBool());
        setText(d, "positionField", typed);
        QVERIFY2(d->positionValid(), qPrintable(typed));
        accept(d);
        CUnits::Default->position_format = const_cast<CUnits::PositionFormatType *>(saved);
        // The stored position must be within 1e-6 degree of GeoConvert's reading. The message
        // shows the typed text and the stored values at 9 decimals.
        QVERIFY2(std::fabs(mark->lat - ref[0][0].toDouble()) < 1e-6 && std::fabs(mark->lon - ref[0][1].toDouble()) < 1e-6,
                 qPrintable(typed + QString(" -> %1 %2").arg(mark->lat, 0, 'f', 9).arg(mark->lon, 0, 'f', 9)));
    }

    // The alarm fields: anchor above proximity puts the proximity at twice
    // the anchor plus 1000 m; unticked is off; a text that is not a number
    // from 0 to the limit keeps its radius and shows refused.
    void alarms_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("anchorText");
        QTest::addColumn<QString>("proxText");
        QTest::addColumn<float>("anchor");
        QTest::addColumn<float>("proximity");
        QTest::addColumn<bool>("refused");
        // Anchor 300 is above proximity 100, so proximity becomes 2 × 300 + 1000 = 1600.
        QTest::newRow("300/100") << true << "300" << "100" << 300.0f << 1600.0f << false;
        QTest::newRow("unchecked") << false << "300" << "100" << 0.0f << 0.0f << false;
        // Anchor 20 is below proximity 450, so both are kept as typed.
        QTest::newRow("typed") << true << "20" << "450" << 20.0f << 450.0f << false;
        // Each bad text is tried in each field against a mark starting at anchor 50 and proximity
        // 200. A refused anchor keeps 50, and proximity 400 stays above it; a refused proximity
        // keeps 200, and anchor 60 stays below it.
        for (const char *bad : {"", "abc", "-5", "1e9", "NaN"}) {
            QTest::addRow("anchor '%s'", bad) << true << bad << "400" << 50.0f << 400.0f << true;
            QTest::addRow("proximity '%s'", bad) << true << "60" << bad << 60.0f << 200.0f << true;
        }
    }
    void alarms()
    {
        QFETCH(bool, checked);
        QFETCH(QString, anchorText);
        QFETCH(QString, proxText);
        QFETCH(float, anchor);
        QFETCH(float, proximity);
        QFETCH(bool, refused);
        COverlayMark *mark = addMark("Anchorage", 45.1, 13.6);
        mark->anchor_radius = 50;
        mark->proximity_radius = 200;
        auto *d = CDlg_edit_mark::open(mark, m_anchor.get(), false, {});
        QVERIFY(ovtest::waitOpen(d));
        // Non-zero radii open with Alarm ticked and the radii shown as whole numbers.
        QVERIFY(named(d, "alarmBox")->property("checked").toBool());
        QCOMPARE(text(d, "anchorField"), QString("50"));
        QCOMPARE(text(d, "proximityField"), QString("200"));
        named(d, "alarmBox")->setProperty("checked", checked);
        setText(d, "anchorField", anchorText);
        setText(d, "proximityField", proxText);
        // Either field refusing counts, since each row puts a bad text in one field only.
        QCOMPARE(named(d, "anchorField")->property("refused").toBool() ||
                     named(d, "proximityField")->property("refused").toBool(),
                 refused);
        accept(d);
        // Floats compare exactly because every expected value is a whole number.
        QCOMPARE(mark->anchor_radius, anchor);
        QCOMPARE(mark->proximity_radius, proximity);
    }

    // The icon picker: its answer goes to a mark at once (stamped and
    // published), to a template without either.
    void iconPicker_data()
    {
        QTest::addColumn<bool>("isTemplate");
        QTest::newRow("mark") << false;
        QTest::newRow("default mark") << true;
    }
    void iconPicker()
    {
        QFETCH(bool, isTemplate);
        // As a template, the manager's default_mark is edited instead of a listed mark.
        COverlayMark *mark = isTemplate ? &g_mark_manager.default_mark : addMark("Buoy", 45.1, 13.6);
        mark->icon = "Flag";
        mark->color = GraphicsColor(1, 0, 0, 1);
        mark->modified_time = 0;
        auto *d = CDlg_edit_mark::open(mark, m_anchor.get(), isTemplate, {});
        QVERIFY(ovtest::waitOpen(d));
        click(named(d, "iconButton"));
        auto *picker = opened<CDlg_icon>();
        QVERIFY(picker);
        // The picker lists as many icons as CIconManager::IconData has entries.
        QCOMPARE(picker->iconList().size(), int(std::size(CIconManager::IconData)));
        QCOMPARE(QString::fromStdString(picker->getName()), QString("Flag"));
        click(named(picker, "swatch8")); // hue 240: blue
        QCOMPARE(picker->selectedColor().rgba(), QColor(0, 0, 255).rgba());
        // Moves the combo one step as the user would. The icon expected after accept is read as
        // the list entry one past the picker's iconIndex().
        QVERIFY(QMetaObject::invokeMethod(named(picker, "iconCombo"), "incrementCurrentIndex"));
        const std::string next = picker->iconList()[picker->iconIndex() + 1].toStdString();
        shoot(isTemplate ? "icon_picker_template" : "icon_picker");
        Notices notices;
        accept(picker);
        // The picker's answer is written to the mark while the editor is still open; the editor is
        // only rejected afterwards.
        QCOMPARE(mark->icon, next);
        QCOMPARE(mark->color.toQColor().rgba(), QColor(0, 0, 255).rgba());
        // A template gets the icon and colour, but no stamp and no APPEARANCE notice.
        QCOMPARE(mark->modified_time > 0, !isTemplate);
        QCOMPARE(notices.count(mark, COverlayObject::APPEARANCE), isTemplate ? 0 : 1);
        reject(d);
    }

    // The palettes against ImageMagick's hsl() colours, pixel by pixel.
    void palettesAgainstImageMagick_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("line appearance") << "line";
        QTest::newRow("icon picker") << "icon";
    }
    void palettesAgainstImageMagick()
    {
        QFETCH(QString, dialog);
        OVTEST_REQUIRE_TOOL("convert");
        QStringList hsl;
        // Twelve hues 30 degrees apart at full saturation and half lightness, e.g. swatch 8 is
        // hsl(240,100%,50%).
        for (int i = 0; i < 12; ++i)
            hsl << QString("hsl(%1,100%,50%)").arg(i * 30);
        if (dialog == "line") {
            // The line palette adds the same hues at lightness 25%, and six greys from 0%
            // lightness in sixths: i = 1 gives hsl(0,0%,16.6667%). That makes 12 + 12 + 6 = 30
            // swatches.
            for (int i = 0; i < 12; ++i)
                hsl << QString("hsl(%1,100%,25%)").arg(i * 30);
            for (int i = 0; i < 6; ++i)
                hsl << QString("hsl(0,0%,%1%)").arg(100.0 * i / 6, 0, 'f', 4);
        } else {
            // The icon palette adds the hues at saturation 50% and one mid grey, making 12 + 12 +
            // 1 = 25 swatches.
            for (int i = 0; i < 12; ++i)
                hsl << QString("hsl(%1,50%,50%)").arg(i * 30);
            hsl << "hsl(0,0%,50%)";
        }
        COVDialog *d = nullptr;
        if (dialog == "line") {
            // Each dialog gets a starting line or colour, and the picker an icon name, before it
            // shows.
            d = COVDialog::ShowDialog<CDlg_line_appearance>(m_anchor.get(), QPointF(), [](CDlg_line_appearance *l) {
                l->setLine(GraphicsColor(0.1f, 0.2f, 0.3f, 1), 3, 0);
            });
        } else {
            d = COVDialog::ShowDialog<CDlg_icon>(m_anchor.get(), QPointF(), [](CDlg_icon *p) {
                p->setSelectedColor(QColor(30, 60, 90));
                p->setName("Flag");
            });
        }
        QVERIFY(ovtest::waitOpen(d));
        // One grab serves every swatch; the grabbed image is in device pixels.
        const QImage image = window()->grabWindow();
        const qreal dpr = window()->devicePixelRatio();
        int compared = 0;
        for (int i = 0; i < hsl.size(); ++i) {
            QQuickItem *swatch = named(d, QString("swatch%1").arg(i));
            QVERIFY(swatch);
            const QColor want = magickColour(hsl[i]);
            QVERIFY(want.isValid());
            // Scene coordinates are logical, so the centre is scaled by the device pixel ratio (2
            // on a doubled display) to index the grabbed image.
            const QPoint at = sceneCentreOverlayEditors(swatch) * dpr;
            QVERIFY2(near(image.pixel(at), want), qPrintable(hsl[i] + " vs " + QColor(image.pixel(at)).name()));
            ++compared;
        }
        QCOMPARE(compared, dialog == "line" ? 30 : 25);
        // The swatch one past the last expected must not exist, so the palette has exactly that
        // many.
        QVERIFY(!named(d, "swatch" + QString::number(hsl.size())));
        shoot("palette_" + dialog);
        reject(d);
    }

    // A custom icon that cannot be coloured disables the icon picker's
    // palette; the colour stays.
    void plainIconDisablesPalette()
    {
        // Writes a plain 24 by 24 PNG into the user icons folder and clears the icon cache, so the
        // picker's list includes it as "Lighthouse".
        QDir().mkpath(QString::fromStdString(CIconManager::iconsFolder()));
        QImage plain(24, 24, QImage::Format_ARGB32);
        plain.fill(Qt::darkCyan);
        QVERIFY(plain.save(QString::fromStdString(CIconManager::iconsFolder()) + "/Lighthouse.png"));
        CIconManager::clearIconCache();
        auto *picker = COVDialog::ShowDialog<CDlg_icon>(m_anchor.get(), QPointF(), [](CDlg_icon *p) {
            p->setSelectedColor(QColor(255, 0, 0));
            p->setName("Flag");
        });
        QVERIFY(ovtest::waitOpen(picker));
        // Before the switch, the palette is enabled for the built-in Flag icon.
        QVERIFY(named(picker, "swatch0")->isEnabled());
        QVERIFY(picker->iconList().contains("Lighthouse"));
        // Sets currentIndex directly, as the combo would. The TRY below allows for the swatches
        // changing state after a turn of the event loop.
        named(picker, "iconCombo")->setProperty("currentIndex", picker->iconList().indexOf("Lighthouse"));
        QTRY_VERIFY_WITH_TIMEOUT(!named(picker, "swatch0")->isEnabled(), ovtest::kHangMs);
        for (int i = 0; i < 25; ++i)
            QVERIFY(!named(picker, QString("swatch%1").arg(i))->isEnabled());
        shoot("icon_picker_plain_icon");
        accept(picker);
        QCOMPARE(picker->getName(), std::string("Lighthouse"));
        // The red chosen beforehand stays the picker's answer, although the palette could not be
        // used.
        QCOMPARE(picker->selectedColor(), QColor(255, 0, 0));
    }

    // ---- Route and track editors --------------------------------------------------------------

    // The distance shown is GeodSolve's sum of the legs at display
    // precision; without terrain the time counts the length alone.
    void routeFigures()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        const std::vector<std::pair<double, double>> points = {
            {45.10, 13.60}, {45.14, 13.66}, {45.20, 13.64}, {45.23, 13.71}};
        QString input;
        // One GeodSolve inverse line per leg: start and end latitude and longitude, with 8
        // decimals.
        for (size_t i = 1; i < points.size(); ++i)
            input += QString::asprintf("%.8f %.8f %.8f %.8f\n", points[i - 1].first, points[i - 1].second,
                                       points[i].first, points[i].second);
        // -i solves the inverse problem. Column 2 of each row is the leg's distance in metres,
        // printed with 6 decimals.
        const auto rows = ovtest::toolLines(ovtest::runTool("GeodSolve", {"-i", "-p", "6"}, input));
        QCOMPARE(rows.size(), 3);
        double metres = 0;
        for (const auto &row : rows)
            metres += row[2].toDouble();
        // A sanity bound: the three legs together stay below 50 km.
        QVERIFY(metres < 50000);
        std::string want;
        // The expected text is the summed distance formatted by the program's own units, at its
        // display precision.
        CUnits::Default->FormatDistance(float(metres), want);
        COverlayRoute *route = addRoute("Coast", points);
        auto *d = qobject_cast<CDlg_edit_route *>(CDlg_edit_route::open(route, m_anchor.get(), false, {}));
        QVERIFY(ovtest::waitOpen(d));
        QCOMPARE(text(d, "distanceText"), QString::fromStdString(want));
        QVERIFY(!named(d, "elevation")->isVisible());
        // Without terrain, the time is the length divided by the manager's horizontal speed.
        const double seconds = route->TotalLengthofSegments() / g_mark_manager.horiz_speed;
        QCOMPARE(text(d, "timeText"), QString::fromStdString(CUnits::FormatElapsedTimeHoursMins(seconds)));
        reject(d);
    }

    // The time estimate: 5000 m of legs at 1.3888888 m/s is an hour.
    void routeTime()
    {
        // Two waypoints 5000 m apart on a meridian (GeodSolve's direct).
        OVTEST_REQUIRE_TOOL("GeodSolve");
        // Solves the direct problem from 45, 13 on azimuth 0 for 5000 m; columns 0 and 1 of the
        // answer are the end point's latitude and longitude.
        const auto rows = ovtest::toolLines(ovtest::runTool("GeodSolve", {"-p", "9"}, "45 13 0 5000\n"));
        QCOMPARE(rows.size(), 1);
        COverlayRoute *route = addRoute("Hour", {{45, 13}, {rows[0][0].toDouble(), rows[0][1].toDouble()}});
        auto *d = qobject_cast<CDlg_edit_route *>(CDlg_edit_route::open(route, m_anchor.get(), false, {}));
        QVERIFY(ovtest::waitOpen(d));
        // The route's own length must agree with GeodSolve within 5 m.
        QVERIFY(std::fabs(route->TotalLengthofSegments() - 5000) < 5);
        // Read from the dialog's estimatedTime property rather than from the form's text.
        QCOMPARE(d->property("estimatedTime").toString(), QString::fromStdString(CUnits::FormatElapsedTimeHoursMins(3600)));
        reject(d);
        // A single waypoint: a distance, no time, no elevation row.
        auto *single = CDlg_edit_route::open(addRoute("One", {{45, 13}}), m_anchor.get(), false, {});
        QVERIFY(ovtest::waitOpen(single));
        QVERIFY(!text(single, "distanceText").isEmpty());
        // With one waypoint the time text is empty, while a distance text is still shown.
        QCOMPARE(text(single, "timeText"), QString());
        QVERIFY(!named(single, "elevation")->isVisible());
        reject(single);
    }

    // Over terrain served by the elevation tile server: a route of 5000 m
    // climbing 100 m and coming down again, at 1.3888888 m/s and 6 s per
    // metre of ascent, 0 per metre of descent, takes 3600 + 600 s. The editor
    // opens before any tile is held (no elevation row, the length alone);
    // the tiles' arrival notice brings the row and the longer time.
    void routeTimeOverServedTerrain()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        // Two direct problems north from 45, 13: 2500 m gives the middle waypoint and 5000 m the
        // last.
        const auto rows = ovtest::toolLines(ovtest::runTool("GeodSolve", {"-p", "9"}, "45 13 0 2500\n45 13 0 5000\n"));
        QCOMPARE(rows.size(), 2);
        const double middle = rows[0][0].toDouble(), north = rows[1][0].toDouble();
        // Flat 0 m round both ends, a slope up, a 100 m plateau from 1500 m
        // to 3500 m, a slope down: every sample run is monotone between flat
        // stretches, so climb and descent are 100 m whatever the sampling.
        const double metre = (north - 45) / 5000;
        // metre is degrees of latitude per metre on this meridian, so d is metres north of 45. For
        // example, d = 1000 gives min(0.5, 3.5) = 0.5, i.e. 50 m, and d = 2500 gives min(2, 2)
        // clamped to 1, i.e. 100 m. The longitude is ignored.
        const auto height = [metre](double lat, double) {
            const double d = (lat - 45) / metre;
            return 100 * std::clamp(std::min((d - 500) / 1000, (4500 - d) / 1000), 0.0, 1.0);
        };
        QTemporaryDir served, cache;
        // The tile level is picked for latitude 45 and a spacing of 50/3 m; the request check
        // below looks for that same level in the tile paths.
        const int level = GXElevationData::levelForSpacing(45, 50.0 / 3);
        // Tiles cover the route with 0.01 degree to spare on each side; writing no tile at all
        // fails the test.
        QVERIFY(ovtest::writeHeightTiles(served.path(), level, 44.99, 12.99, north + 0.01, 13.01, height) > 0);
        // The rig serves the written tiles and takes over the elevation host, so the program's
        // tile requests reach it.
        ovtest::Rig rig(served.path(), {QString::fromStdString(CServiceHosts::elevation_host)});
        QVERIFY(rig.isRunning());
        QVERIFY(rig.routeHost(CServiceHosts::elevation_host));
        // The server holds the tiles back until the form's first state is
        // read: a loaded machine could otherwise have them before it.
        QVERIFY(rig.fault({{"path", "/terrarium/*"}, {"hold", "tiles"}}));
        // The elevation store is created over an empty cache folder, so every tile must come from
        // the server.
        GXElevationData::create(cache.path().toStdString());
        CMarkManager &m = g_mark_manager;
        // The manager's speeds are saved and set to the figures in the test's comment. The scope
        // guard restores them and releases the elevation store on any exit, failures included.
        const float oldSpeed = m.horiz_speed, oldAscent = m.ascent_sec_per_meter, oldDescent = m.descent_sec_per_meter;
        m.horiz_speed = 1.3888888f;
        m.ascent_sec_per_meter = 6;
        m.descent_sec_per_meter = 0;
        auto restore = qScopeGuard([&] {
            m.horiz_speed = oldSpeed;
            m.ascent_sec_per_meter = oldAscent;
            m.descent_sec_per_meter = oldDescent;
            GXElevationData::release();
        });

        COverlayRoute *route = addRoute("Hill", {{45, 13}, {middle, 13}, {north, 13}});
        auto *d = qobject_cast<CDlg_edit_route *>(CDlg_edit_route::open(route, m_anchor.get(), false, {}));
        QVERIFY(ovtest::waitOpen(d));
        QVERIFY(std::fabs(route->TotalLengthofSegments() - 5000) < 5);
        QVERIFY(!named(d, "elevation")->isVisible());
        // While tiles are held, the form has no elevation row and the time is the length alone:
        // 5000 m at 1.3888888 m/s is 3600 s.
        QCOMPARE(text(d, "timeText"), QString::fromStdString(CUnits::FormatElapsedTimeHoursMins(3600)));
        // Releasing the held tiles lets the form's requests finish; waitUntil then expects their
        // arrival notice to show the elevation row.
        QVERIFY(rig.release("tiles"));

        // The tiles come from the server, and their notice refreshes the form.
        QVERIFY(ovtest::waitUntil([&] { return named(d, "elevation")->isVisible(); }));
        bool tileAsked = false;
        // At least one request must name a tile of the chosen level.
        for (const auto &r : rig.requests())
            tileAsked = tileAsked || r.path.startsWith(QStringLiteral("/terrarium/%1/").arg(level));
        QVERIFY(tileAsked);
        std::string hundred, zero;
        CUnits::Default->FormatDepth(100.f, hundred);
        QCOMPARE(text(d, "ascentText"), QString::fromStdString(hundred));
        QCOMPARE(text(d, "descentText"), QString::fromStdString(hundred));
        QCOMPARE(text(d, "maxElevText"), QString::fromStdString(hundred));
        // 3600 s for the length, plus 100 m × 6 s of ascent and nothing for descent, gives 4200 s,
        // which the format writes as 1h:10.
        QCOMPARE(text(d, "timeText"), QString::fromStdString(CUnits::FormatElapsedTimeHoursMins(4200)));
        QCOMPARE(text(d, "timeText"), QString("1h:10"));
        reject(d);
    }

    // An icon name the list does not hold leaves the picker without a
    // choice; OK then names no icon.
    void unknownIconName()
    {
        auto *picker = COVDialog::ShowDialog<CDlg_icon>(m_anchor.get(), QPointF(), [](CDlg_icon *p) {
            p->setName("No such icon");
        });
        QVERIFY(ovtest::waitOpen(picker));
        // A currentIndex of -1 means the combo shows no item.
        QCOMPARE(named(picker, "iconCombo")->property("currentIndex").toInt(), -1);
        accept(picker);
        QCOMPARE(picker->getName(), std::string());
    }

    // The route alarms: Geofence or Exclusion, unticked both off and the
    // cross-track distance 0; the cross-track field takes whole metres from
    // 0 to the limit, another text keeps the setting.
    void routeAlarms_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("crossTrack");
        QTest::addColumn<int>("geofence");
        QTest::addColumn<int>("exclusion");
        QTest::addColumn<float>("setting");
        // Ticked with Geofence sets only geofence_alarm, and with Exclusion only exclusion_alarm.
        // Unticked clears both and sets the cross-track distance to 0.
        QTest::newRow("geofence") << true << "geofence" << "150" << 1 << 0 << 150.0f;
        QTest::newRow("exclusion") << true << "exclusion" << "0" << 0 << 1 << 0.0f;
        QTest::newRow("unticked") << false << "geofence" << "150" << 0 << 0 << 0.0f;
        // Each bad text, the fraction 2.5 included, keeps the starting cross-track distance of 40,
        // while Geofence still applies.
        for (const char *bad : {"", "abc", "-5", "1e9", "NaN", "2.5"})
            QTest::addRow("cross-track '%s'", bad) << true << "geofence" << bad << 1 << 0 << 40.0f;
    }
    void routeAlarms()
    {
        QFETCH(bool, checked);
        QFETCH(QString, choice);
        QFETCH(QString, crossTrack);
        QFETCH(int, geofence);
        QFETCH(int, exclusion);
        QFETCH(float, setting);
        // cross_track_alarm belongs to the manager, not to the route, which is why the settings
        // file is checked below.
        g_mark_manager.cross_track_alarm = 40;
        COverlayRoute *route = addRoute("R", {{45.1, 13.6}, {45.2, 13.7}});
        auto *d = CDlg_edit_route::open(route, m_anchor.get(), false, {});
        QVERIFY(ovtest::waitOpen(d));
        QVERIFY(named(d, "alarmBox")->property("checked").toBool());
        QCOMPARE(text(d, "crossTrackField"), QString("40"));
        named(d, "alarmBox")->setProperty("checked", checked);
        // The row's choice string is the item name, "geofence" or "exclusion".
        named(d, choice.toLatin1())->setProperty("checked", true);
        setText(d, "crossTrackField", crossTrack);
        accept(d);
        QCOMPARE(int(route->geofence_alarm), geofence);
        QCOMPARE(int(route->exclusion_alarm), exclusion);
        QCOMPARE(g_mark_manager.cross_track_alarm, setting);
        // When the setting changed, it must also be in the settings file under
        // CMarkManager:cross_track_alarm.
        if (setting != 40)
            QCOMPARE(ovtest::storedFloat(ovtest::settingsFileValues()["CMarkManager:cross_track_alarm"]), setting);
    }

    // The Waypoints button gives every waypoint the look chosen on a
    // sample waypoint.
    void routeWaypointLook()
    {
        COverlayRoute *route = addRoute("R", {{45.1, 13.6}, {45.2, 13.7}, {45.3, 13.7}});
        auto *d = CDlg_edit_route::open(route, m_anchor.get(), false, {});
        QVERIFY(ovtest::waitOpen(d));
        click(named(d, "waypointsButton"));
        // The Waypoints button opens a mark editor on a sample waypoint, titled Edit Waypoint and
        // without a position row.
        auto *sample = opened<CDlg_edit_mark>();
        QVERIFY(sample);
        QCOMPARE(frame(sample)->property("title").toString(), QString("Edit Waypoint"));
        QVERIFY(!named(sample, "positionRow")->isVisible());
        click(named(sample, "iconButton"));
        auto *picker = opened<CDlg_icon>();
        QVERIFY(picker);
        // swatch4 is hue 120, green, which every waypoint must carry once both dialogs are
        // accepted.
        click(named(picker, "swatch4"));
        accept(picker);
        accept(sample);
        for (const COverlayMark *w : route->waypoints)
            QCOMPARE(w->color.toQColor().rgba(), QColor(0, 255, 0).rgba());
        reject(d);
    }

    // The track's figures as trackstats.py finds them in a real recording.
    void trackFigures()
    {
        OVTEST_REQUIRE_TOOL("gpsbabel");
        // trackstats.py reads the GPX recording and returns its points, its length, its moving
        // time, its speeds and its elevation figures; gpsbabel must be present.
        const QJsonObject ref = runPython("/tests/overlays/trackstats.py",
                                          {"gpx", ovtest::sharedDir() + "/testdata/gpx/strava_run_gpxtpx.gpx"});
        QVERIFY(!ref.isEmpty());
        auto *track = new COverlayTrack;
        // Each point array holds latitude, longitude, time and elevation, in that order.
        for (const auto &v : ref.value("points").toArray()) {
            const QJsonArray a = v.toArray();
            track->addPoint(CTrackPoint{a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), float(a[3].toDouble()), 0},
                            false);
        }
        g_track_manager.push_back(track);
        // The distance is 0 before the editor opens; after opening it must match the script, so
        // the editor's figures fill it.
        QCOMPARE(track->distance, 0.0);
        auto *d = CDlg_edit_track::open(track, m_anchor.get(), false, {});
        QVERIFY(ovtest::waitOpen(d));
        const auto distance = [](double m) {
            std::string s;
            CUnits::Default->FormatDistance(float(m), s);
            return QString::fromStdString(s);
        };
        const auto depth = [](double m) {
            std::string s;
            CUnits::Default->FormatDepth(float(m), s);
            return QString::fromStdString(s);
        };
        const auto speed = [](double ms) {
            std::string s;
            // 1.94384449 turns metres per second into knots before formatting.
            CUnits::Default->FormatSpeed(float(1.94384449 * ms), s);
            return QString::fromStdString(s);
        };
        const double length = ref.value("length").toDouble();
        // The distance agrees with the script within 0.1%; the displayed texts below must match
        // the formatted reference exactly.
        QVERIFY(std::fabs(track->distance / length - 1) < 0.001);
        QCOMPARE(text(d, "distanceText"), distance(length));
        QCOMPARE(text(d, "movingText"), QString::fromStdString(CUnits::FormatElapsedTime(ref.value("moving").toDouble())));
        QCOMPARE(text(d, "maxSpeedText"), speed(ref.value("max_speed").toDouble()));
        // The moving speed is the length divided by the moving time.
        QCOMPARE(text(d, "movingSpeedText"), speed(length / ref.value("moving").toDouble()));
        QCOMPARE(text(d, "ascentText"), depth(ref.value("ascent").toDouble()));
        QCOMPARE(text(d, "descentText"), depth(ref.value("descent").toDouble()));
        QCOMPARE(text(d, "maxElevText"), depth(ref.value("highest").toDouble()));
        shoot("track_figures");
        reject(d);
    }

    // A track of 10 s or less shows no average speed; one whose moving time
    // is 10 s or less no moving average.
    void shortTrackSpeeds()
    {
        COverlayTrack *track = addTrack("Short", 1);
        // The single point from addTrack at 1.7e9 and this one 10 s later give a track of exactly
        // 10 s, where both averages are left empty.
        track->addPoint(CTrackPoint{45.2005, 13.6, 1.7e9 + 10, 100, 0}, false);
        auto *d = CDlg_edit_track::open(track, m_anchor.get(), false, {});
        QVERIFY(ovtest::waitOpen(d));
        QCOMPARE(text(d, "avgSpeedText"), QString());
        QCOMPARE(text(d, "movingSpeedText"), QString());
        reject(d);
    }

    // ---- Line appearance ----------------------------------------------------------------------

    // The answer of the line appearance dialog on a route and a track:
    // colour, opacity, thickness and style; Cancel leaves the line.
    void lineAppearance_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepting");
        QTest::newRow("route OK") << "route" << true;
        QTest::newRow("route Cancel") << "route" << false;
        QTest::newRow("track OK") << "track" << true;
    }
    void lineAppearance()
    {
        QFETCH(QString, kind);
        QFETCH(bool, accepting);
        // Pointers to the line's colour, width and style, which sit in the route itself or in the
        // track's line_appearance.
        GraphicsColor *colour;
        float *width;
        int32_t *style;
        COVDialog *d;
        CSyncable *object;
        if (kind == "route") {
            COverlayRoute *route = addRoute("R", {{45.1, 13.6}, {45.2, 13.7}});
            colour = &route->color;
            width = &route->line_width;
            style = &route->line_style;
            object = route;
            d = CDlg_edit_route::open(route, m_anchor.get(), false, {});
        } else {
            COverlayTrack *track = addTrack("T", 4);
            colour = &track->line_appearance.color;
            width = &track->line_appearance.width;
            style = &track->line_appearance.style;
            object = track;
            d = CDlg_edit_track::open(track, m_anchor.get(), false, {});
        }
        *colour = GraphicsColor(1, 0, 0, 0.5f);
        *width = 2;
        *style = 1;
        object->modified_time = 0;
        // The line starts half-transparent red, width 2, style 1, and its stamp is cleared, so
        // only the line dialog's answer can set it.
        QVERIFY(ovtest::waitOpen(d));
        click(named(d, "appearanceButton"));
        auto *line = opened<CDlg_line_appearance>();
        QVERIFY(line);
        QCOMPARE(line->title, QString("Line Appearance"));
        QCOMPARE(line->line_opacity, 0.5);
        QCOMPARE(line->line_thickness, 2.0);
        // Style 1 shows as "Dash" in the style combo.
        QCOMPARE(named(line, "styleCombo")->property("currentText").toString(), QString("Dash"));
        // swatch8 is hue 240, blue.
        click(named(line, "swatch8"));
        line->setProperty("line_opacity", 0.75);
        line->setProperty("line_thickness", 6.0);
        line->setProperty("line_style", 3);
        shoot("line_appearance_" + kind);
        if (accepting)
            accept(line);
        else
            reject(line);
        // Accepting gives blue at 0.75 × 255 = 191.25, stored as 191. Cancel leaves red at 0.5 ×
        // 255 = 127.5, read back as 128.
        const QColor want = accepting ? QColor(0, 0, 255, 191) : QColor(255, 0, 0, 128);
        QCOMPARE(colour->toQColor().rgba(), want.rgba());
        QCOMPARE(*width, accepting ? 6.0f : 2.0f);
        QCOMPARE(*style, accepting ? 3 : 1);
        QCOMPARE(object->modified_time > 0, accepting);
        reject(d);
    }

    // GPS Setup's use, the colour only: no opacity, thickness or style.
    void colourOnly()
    {
        auto *line = COVDialog::ShowDialog<CDlg_line_appearance>(m_anchor.get(), QPointF(), [](CDlg_line_appearance *l) {
            l->selectedColor = QColor(255, 0, 0);
            // A line_style of -1 hides the opacity, thickness and style rows.
            l->line_style = -1;
            l->title = "GPS Color";
        });
        QVERIFY(ovtest::waitOpen(line));
        for (const char *row : {"opacityRow", "thicknessRow", "styleRow"})
            QVERIFY2(!named(line, row)->isVisible(), row);
        reject(line);
    }

    // ---- Several objects at once ----------------------------------------------------------------

    // Names from a "#" template number on in list order, above the highest
    // number other objects of the prefix use.
    void multiEditNames()
    {
        addMark("W7", 45, 13);
        // The marks are renamed in list order: b, a, then W12x. W7 is not in the list, and its 7
        // sets the start, so the names become W8, W9 and W10.
        std::vector<COverlayMark *> list{addMark("b", 45, 13), addMark("a", 45, 13), addMark("W12x", 45, 13)};
        std::vector<int> codes;
        QVERIFY(EditMultipleMarks(anchor(), list, [&codes](int c) { codes.push_back(c); }));
        auto *d = opened<CDlg_edit_mark>();
        QVERIFY(d);
        // Names that differ show as "-".
        QCOMPARE(text(d, "nameField"), QString("-"));
        setText(d, "nameField", "W#");
        accept(d);
        QCOMPARE(codes, std::vector<int>{0});
        QCOMPARE(list[0]->name, std::string("W8"));
        QCOMPARE(list[1]->name, std::string("W9"));
        QCOMPARE(list[2]->name, std::string("W10"));
    }

    // The namer gives what one GetNameFromTemplate per object would.
    void namerMatchesOneByOne()
    {
        const std::vector<std::string> names{"P3", "P10", "Q2", "P", "P9z", ""};
        std::vector<std::string> growing = names;
        // growing gains each name as it is produced, as if every object were renamed in turn. The
        // namer, built once from the starting names, must give the same sequence, the plain "X"
        // included.
        CTemplateNamer namer(names);
        for (const char *pattern : {"P#", "P#", "Q#", "P#", "X", "P#"}) {
            const std::string one = GetNameFromTemplate(pattern, growing, 0);
            growing.push_back(one);
            QCOMPARE(namer.next(pattern, 0), one);
        }
    }

    // The marks' markers: a radius the marks differ in reads "-" and stays
    // each mark's own unless a number is typed or Alarm unticked.
    void multiEditMarks_data()
    {
        QTest::addColumn<QList<float>>("before"); // anchor, proximity of mark 1, then mark 2
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("boxAtOpen");
        QTest::addColumn<QList<float>>("after");
        // Each QList holds the anchor and proximity of mark A, then those of mark B.
        QTest::newRow("proximity differs, untouched")
            << QList<float>{50, 200, 50, 300} << "" << true << QList<float>{50, 200, 50, 300};
        // Both proximities are 0, so Alarm opens unticked although the anchors differ.
        QTest::newRow("anchor differs, unchecked, untouched")
            << QList<float>{50, 0, 80, 0} << "" << false << QList<float>{50, 0, 80, 0};
        QTest::newRow("proximity typed") << QList<float>{50, 200, 50, 300} << "proximity 400" << true
                                         << QList<float>{50, 400, 50, 400};
        // Typing anchor 250 sets both anchors. Mark A's proximity 200 is below 250 and becomes 2 ×
        // 250 + 1000 = 1500; mark B's 300 stays above and is kept.
        QTest::newRow("anchor typed") << QList<float>{50, 200, 60, 300} << "anchor 250" << true
                                      << QList<float>{250, 1500, 250, 300};
        QTest::newRow("unticked") << QList<float>{50, 200, 60, 300} << "untick" << true << QList<float>{0, 0, 0, 0};
    }
    void multiEditMarks()
    {
        QFETCH(QList<float>, before);
        QFETCH(QString, action);
        QFETCH(bool, boxAtOpen);
        QFETCH(QList<float>, after);
        COverlayMark *a = addMark("A", 45, 13), *b = addMark("B", 45, 13);
        a->anchor_radius = before[0];
        a->proximity_radius = before[1];
        b->anchor_radius = before[2];
        b->proximity_radius = before[3];
        QVERIFY(EditMultipleMarks(anchor(), {a, b}, {}));
        auto *d = opened<CDlg_edit_mark>();
        QVERIFY(d);
        QCOMPARE(named(d, "alarmBox")->property("checked").toBool(), boxAtOpen);
        if (boxAtOpen) {
            // A proximity both marks share shows as a number; one they differ in shows "-", which
            // is not refused.
            QCOMPARE(text(d, "proximityField"), before[1] == before[3] ? QString::number(before[1]) : QString("-"));
            QVERIFY(!named(d, "proximityField")->property("refused").toBool());
        }
        if (action == "untick")
            named(d, "alarmBox")->setProperty("checked", false);
        else if (action.startsWith("proximity"))
            setText(d, "proximityField", action.section(' ', 1));
        else if (action.startsWith("anchor"))
            setText(d, "anchorField", action.section(' ', 1));
        if (QTest::currentDataTag() == QByteArray("proximity differs, untouched"))
            shoot("multi_edit_marks");
        accept(d);
        QCOMPARE((QList<float>{a->anchor_radius, a->proximity_radius, b->anchor_radius, b->proximity_radius}), after);
    }

    // The lines' markers: colours that differ stay each line's own unless a
    // palette colour is chosen, and an opacity alone goes to each line's own
    // colour; widths and styles that differ stay.
    void multiEditLines_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("second");
        for (const char *kind : {"route", "track"}) {
            QTest::addRow("%s untouched", kind) << QString(kind) << "" << QColor(255, 0, 0) << QColor(0, 0, 255);
            QTest::addRow("%s opacity only", kind)
                << QString(kind) << "opacity" << QColor(255, 0, 0, 128) << QColor(0, 0, 255, 128);
            QTest::addRow("%s palette colour", kind)
                << QString(kind) << "palette" << QColor(0, 255, 0) << QColor(0, 255, 0);
        }
    }
    void multiEditLines()
    {
        QFETCH(QString, kind);
        QFETCH(QString, action);
        QFETCH(QColor, first);
        QFETCH(QColor, second);
        GraphicsColor *colours[2];
        float *widths[2];
        int32_t *styles[2];
        COVDialog *d;
        if (kind == "route") {
            COverlayRoute *r1 = addRoute("R1", {{45, 13}}), *r2 = addRoute("R2", {{45, 13}});
            colours[0] = &r1->color, colours[1] = &r2->color;
            widths[0] = &r1->line_width, widths[1] = &r2->line_width;
            // Only the second line gets width 5 and style 2, so widths and styles differ between
            // the two.
            styles[0] = &r1->line_style, styles[1] = &r2->line_style;
            *colours[0] = GraphicsColor(1, 0, 0, 1);
            *colours[1] = GraphicsColor(0, 0, 1, 1);
            *widths[1] = 5;
            *styles[1] = 2;
            QVERIFY(EditMultipleRoutes(anchor(), {r1, r2}, {}));
            d = opened<CDlg_edit_route>();
        } else {
            COverlayTrack *t1 = addTrack("T1", 3), *t2 = addTrack("T2", 3);
            colours[0] = &t1->line_appearance.color, colours[1] = &t2->line_appearance.color;
            widths[0] = &t1->line_appearance.width, widths[1] = &t2->line_appearance.width;
            styles[0] = &t1->line_appearance.style, styles[1] = &t2->line_appearance.style;
            *colours[0] = GraphicsColor(1, 0, 0, 1);
            *colours[1] = GraphicsColor(0, 0, 1, 1);
            *widths[1] = 5;
            *styles[1] = 2;
            QVERIFY(EditMultipleTracks(anchor(), {t1, t2}, {}));
            d = opened<CDlg_edit_track>();
        }
        QVERIFY(d);
        // The first line's starting width and style are kept, to be compared after OK.
        const float width0 = *widths[0];
        const int32_t style0 = *styles[0];
        click(named(d, "appearanceButton"));
        auto *line = opened<CDlg_line_appearance>();
        QVERIFY(line);
        // Colours that differ open with opacity 0, and the style shows "-".
        QCOMPARE(line->line_opacity, 0.0);
        QCOMPARE(named(line, "styleCombo")->property("currentText").toString(), QString("-"));
        if (action == "opacity")
            line->setProperty("line_opacity", 128 / 255.0);
        else if (action == "palette")
            click(named(line, "swatch4"));
        if (action.isEmpty())
            shoot("multi_edit_line_" + kind);
        accept(line);
        accept(d);
        QCOMPARE(colours[0]->toQColor().rgba(), first.rgba());
        QCOMPARE(colours[1]->toQColor().rgba(), second.rgba());
        QCOMPARE(*widths[0], width0);
        QCOMPARE(*widths[1], 5.0f);
        QCOMPARE(*styles[0], style0);
        QCOMPARE(*styles[1], 2);
    }

    // Routes that differ in their alarm flags keep them on an untouched OK;
    // a chosen button or an unticked box applies to all.
    void multiEditRouteAlarms_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<int>>("after"); // geofence, exclusion of route 1, then route 2
        QTest::newRow("untouched") << "" << QList<int>{1, 0, 0, 1};
        QTest::newRow("geofence chosen") << "geofence" << QList<int>{1, 0, 1, 0};
        QTest::newRow("unticked") << "untick" << QList<int>{0, 0, 0, 0};
    }
    void multiEditRouteAlarms()
    {
        QFETCH(QString, action);
        QFETCH(QList<int>, after);
        COverlayRoute *r1 = addRoute("R1", {{45, 13}}), *r2 = addRoute("R2", {{45, 13}});
        r1->geofence_alarm = 1;
        r2->exclusion_alarm = 1;
        QVERIFY(EditMultipleRoutes(anchor(), {r1, r2}, {}));
        auto *d = opened<CDlg_edit_route>();
        QVERIFY(d);
        // The alarm box opens ticked while neither radio button is, because the routes differ in
        // which alarm they use.
        QVERIFY(named(d, "alarmBox")->property("checked").toBool());
        QVERIFY(!named(d, "geofence")->property("checked").toBool());
        QVERIFY(!named(d, "exclusion")->property("checked").toBool());
        // The figures are hidden when several routes are edited together.
        QVERIFY(!named(d, "figures")->isVisible());
        if (action == "geofence")
            named(d, "geofence")->setProperty("checked", true);
        else if (action == "untick")
            named(d, "alarmBox")->setProperty("checked", false);
        else
            shoot("multi_edit_routes");
        accept(d);
        // Untouched keeps route 1 on geofence and route 2 on exclusion; choosing Geofence puts
        // both on geofence only.
        QCOMPARE((QList<int>{r1->geofence_alarm, r1->exclusion_alarm, r2->geofence_alarm, r2->exclusion_alarm}), after);
    }

    // Flags the objects differ in open partly checked; untouched they stay,
    // one click makes them all checked. Cancel changes nothing and still
    // answers the opener with 1.
    void multiEditFlags_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::addColumn<bool>("accepting");
        QTest::addColumn<QList<int>>("visible");
        QTest::newRow("untouched") << 0 << true << QList<int>{2, 0};
        QTest::newRow("one click") << 1 << true << QList<int>{2, 2};
        QTest::newRow("two clicks") << 2 << true << QList<int>{0, 0};
        QTest::newRow("Cancel") << 1 << false << QList<int>{2, 0};
    }
    void multiEditFlags()
    {
        QFETCH(int, clicks);
        QFETCH(bool, accepting);
        QFETCH(QList<int>, visible);
        COverlayTrack *t1 = addTrack("T1", 3), *t2 = addTrack("T2", 3);
        // Track 1 stays visible (2) and track 2 is hidden (0), so the Visible box opens partly
        // checked.
        t2->visible = 0;
        t1->modified_time = t2->modified_time = 0;
        std::vector<int> codes;
        QVERIFY(EditMultipleTracks(anchor(), {t1, t2}, [&codes](int c) { codes.push_back(c); }));
        auto *d = opened<CDlg_edit_track>();
        QVERIFY(d);
        QQuickItem *box = named(d, "visibleBox");
        QCOMPARE(box->property("checkState").toInt(), int(Qt::PartiallyChecked));
        if (clicks == 0)
            shoot("multi_edit_tracks");
        // From partly checked, one click makes both 2 and a second click makes both 0.
        for (int i = 0; i < clicks; ++i)
            click(box);
        if (accepting)
            accept(d);
        else
            reject(d);
        QCOMPARE(codes, std::vector<int>{accepting ? 0 : 1});
        QCOMPARE((QList<int>{t1->visible, t2->visible}), visible);
        QCOMPARE(t1->name, std::string("T1"));
        QCOMPARE(t2->name, std::string("T2"));
        // Only a track whose visibility changed is stamped. After one click, t2 went from 0 to 2
        // and is stamped, while t1 stayed 2 and is not.
        QCOMPARE(t1->modified_time > 0, t1->visible != 2);
        QCOMPARE(t2->modified_time > 0, t2->visible != 0);
    }

    // ---- Save as -----------------------------------------------------------------------------

    // "Save as..." writes a GPX file that the schema takes and gpsbabel
    // reads back; a folder that cannot be written to is reported and the
    // file there stays as it was.
    void saveAs()
    {
        OVTEST_REQUIRE_TOOL("xmllint");
        OVTEST_REQUIRE_TOOL("gpsbabel");
        // The name holds an ampersand, which the written GPX must escape as XML for the schema
        // check to pass.
        COverlayRoute *route = addRoute("Coast & Isles", {{45.1, 13.6}, {45.2, 13.7}, {45.25, 13.65}});
        auto *d = CDlg_edit_route::open(route, m_anchor.get(), false, {});
        QVERIFY(ovtest::waitOpen(d));
        m_savePath = m_dir.filePath("coast.gpx").toStdString();
        click(named(d, "shareButton"));
        // No box means the write went through without complaint.
        QVERIFY(m_boxes.empty());
        const QString path = QString::fromStdString(m_savePath);
        bool ok = false;
        // xmllint validates the file against the GPX schema in the shared test data; ok carries
        // its result.
        ovtest::runTool("xmllint", {"--noout", "--schema", ovtest::sharedDir() + "/testdata/gpx/gpx.xsd", path}, {}, &ok);
        QVERIFY(ok);
        const auto rows = ovtest::toolLines(
            ovtest::runTool("gpsbabel", {"-r", "-i", "gpx", "-f", path, "-o", "unicsv,utc=0", "-F", "-"}));
        QCOMPARE(rows.size(), 4); // the header and three points
        // A path below a file: the user is told.
        QFile blocker(m_dir.filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        m_savePath = m_dir.filePath("not-a-folder/coast.gpx").toStdString();
        click(named(d, "shareButton"));
        QCOMPARE(int(m_boxes.size()), 1);
        QVERIFY(QString::fromStdString(m_boxes.back().text).startsWith("Could not write"));
        m_boxes.clear();
        // A folder where nothing can be written (a read-only disk, which
        // binds root too; elsewhere a folder without write permission): the
        // user is told, and the file there stays as it was.
        const QString locked = m_dir.filePath("locked");
        QVERIFY(QDir().mkpath(locked));
        // A 1 MiB tmpfs is mounted over the folder when possible. As root this must succeed, since
        // folder permissions do not stop root from writing.
        const bool mounted = ovtest::mountSmallTmpfs(locked, 1 << 20);
        QVERIFY2(mounted || geteuid() != 0, "root must be able to mount the read-only disk");
        QFile old(locked + "/coast.gpx");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        const QByteArray lockedPath = QFile::encodeName(locked);
        // The remount to read-only comes after the old file is written, so that file stays
        // readable while new writes are refused.
        if (mounted)
            QCOMPARE(::mount(nullptr, lockedPath.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        else
            QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        // Restores write access on any exit, by unmounting or by resetting the permissions, so
        // QTemporaryDir can remove the folder.
        auto unlock = qScopeGuard([&] {
            if (mounted)
                ::umount(lockedPath.constData());
            else
                QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        m_savePath = (locked + "/coast.gpx").toStdString();
        click(named(d, "shareButton"));
        QCOMPARE(int(m_boxes.size()), 1);
        QVERIFY(QString::fromStdString(m_boxes.back().text).startsWith("Could not write"));
        m_boxes.clear();
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
        old.close();
        // Only the old file is in the folder, hidden files included, so the failed write leaves
        // nothing beside it.
        QCOMPARE(QDir(locked).entryList(QDir::Files | QDir::Hidden), QStringList{"coast.gpx"});
        // A failed save reports the error and keeps the editor open.
        QVERIFY(!d->closed);
        reject(d);
    }
};

int main(int argc, char **argv)
{
    // With a display present, the xcb platform plugin is chosen, overriding any other
    // QT_QPA_PLATFORM value.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    tst_OverlayEditors test;
    // qExec runs initTestCase first, then each test slot in declaration order with cleanup after
    // each one; each _data slot feeds the test of the same name.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_OverlayEditors.moc"
