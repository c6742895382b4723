// Marks, routes and the mark manager: the two files byte for byte through
// the independent reader (tests/core/ovformats.py), older and newer records,
// the purge at a save, dirty flags, damaged files, a full disk, a writer
// killed amid saves, the settings block and the name templates.
#include "core/DataSource.h"
#include "core/Heartbeat.h"
#include "core/MessageBox.h"
#include "core/SaveNotice.h"
#include "core/PersistantData.h"
#include "core/platform_utils.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayAutosave.h"
#include "AutosaveScope.h"
#include "overlays/OverlayServices.h"
#include "overlays/TrackManager.h"

#include "support/Rig.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include <sys/mount.h>

namespace {

using ovtest::runFormats;

QJsonObject readOverlays(const char *kind, const std::string &path)
{
    return ovtest::readOverlays(kind, QString::fromStdString(path));
}

QByteArray fileBytes(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The manager with empty lists, clean flags and its files in `folder`.
void resetManager(const QString &folder)
{
    CMarkManager &m = g_mark_manager;
    m.ClearAll();
    m.folder = folder.toStdString();
    m.marks_changed = false;
    m.routes_changed = false;
    CDataSource::timestamp_correction = 0;
}

COverlayRoute *makeRoute(int waypoints, const char *name = "R")
{
    auto *route = new COverlayRoute;
    route->name = name;
    for (int i = 0; i < waypoints; ++i) {
        COverlayMark::creating_route = true;
        auto *wp = new COverlayMark;
        COverlayMark::creating_route = false;
        wp->lat = 50 + i * 0.01;
        wp->lon = -1 - i * 0.01;
        wp->name = std::string(name) + "P" + std::to_string(i + 1);
        route->addWaypoint(wp);
    }
    g_mark_manager.routes.push_back(route);
    route->Dispatch(COverlayObject::ADDED_OR_MOVED);
    return route;
}

// The writer of the crash test: saves generation after generation, each a
// set of marks and routes whose every name carries the generation, and
// reports each finished save on stdout.
int runWriter(const QString &folder)
{
    resetManager(folder);
    for (int gen = 1;; ++gen) {
        g_mark_manager.ClearAll();
        const int count = 1 + gen % 40;
        for (int k = 0; k < count * 20; ++k) {
            COverlayMark *m = g_mark_manager.CreateNewMark(nullptr, k * 0.001, gen);
            m->name = "G" + std::to_string(gen) + "-" + std::to_string(k);
        }
        for (int k = 0; k < count; ++k)
            makeRoute(3, ("G" + std::to_string(gen)).c_str());
        if (g_mark_manager.SaveIfNeeded())
            std::printf("saved %d\n", gen);
        std::fflush(stdout);
    }
}

// A folder stands where the file `path` goes (in place of the file saved
// before, whose records the manager holds): its saves fail until unblock()
// takes the folder away.
bool block(const std::string &path)
{
    QFile::remove(QString::fromStdString(path));
    return QDir().mkpath(QString::fromStdString(path));
}
bool unblock(const std::string &path) { return QDir().rmdir(QString::fromStdString(path)); }

// Waits for what a retry of a failed save brings (a retry waits well under a
// second in these tests): the wait ends with it, and only a retry that never
// runs meets the hang guard; a loaded machine may take many seconds.
bool soon(const std::function<bool()> &done) { return QTest::qWaitFor(done, ovtest::kHangMs); }

} // namespace

class tst_MarkManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_folder;
    int m_boxes = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QProcess::execute(ovtest::python(), {"-c", "pass"}) == 0, "python3 (scripts/packages.txt) is needed");
        setMessageBoxPresenter([this](CMessageBoxRequest &) { ++m_boxes; });
        // As at start-up: the settings give the templates their icons,
        // colours and the default waypoint.
        PersistantData::LoadAll("marktest");
    }

    void init()
    {
        static int n = 0;
        m_folder = m_dir.path() + "/t" + QString::number(++n);
        QDir().mkpath(m_folder);
        resetManager(m_folder);
        m_boxes = 0;
    }

    void cleanup() { CDataSource::timestamp_correction = 0; }

    // What the program writes reads field by field with the independent
    // reader; the template records come last.
    void filesDecodeIndependently()
    {
        CMarkManager &m = g_mark_manager;
        COverlayMark *mark = m.CreateNewMark(nullptr, 51.5, -0.25);
        mark->description = "quay";
        mark->link = "https://example.org/q";
        mark->category = "Walks:2024";
        mark->proximity_radius = 30;
        mark->setLocked(true);
        const uint64_t id = mark->GetObjectID();
        COverlayRoute *route = makeRoute(3, "Loop");
        route->line_width = 3.5f;
        route->line_style = 2;
        route->geofence_alarm = 1;
        route->setDoNotSync(true);
        m.SetFollowRoute(route);
        QVERIFY(m.SaveIfNeeded());
        QVERIFY(!m.marks_changed && !m.routes_changed);

        const QJsonObject marks = readOverlays("marks", m.marksPath());
        QVERIFY2(marks.value("end").toBool() && !marks.value("skipped").toBool(), qPrintable(QJsonDocument(marks).toJson()));
        const QJsonArray records = marks.value("records").toArray();
        QCOMPARE(records.size(), 1);
        const QJsonObject r = records[0].toObject();
        QCOMPARE(r.value("name").toString(), QString::fromStdString(mark->name));
        QCOMPARE(r.value("lat").toDouble(), 51.5);
        QCOMPARE(r.value("lon").toDouble(), -0.25);
        QCOMPARE(r.value("time").toDouble(), mark->created_time);
        QCOMPARE(r.value("link").toString(), QString("https://example.org/q"));
        QCOMPARE(r.value("description").toString(), QString("quay"));
        QCOMPARE(r.value("locked").toInt(), 1); // 2 in memory, 1 on disk
        QCOMPARE(r.value("icon").toString(), QString("Flag"));
        QCOMPARE(r.value("color").toArray(), (QJsonArray{1.0, 0.0, 0.0, 1.0}));
        QCOMPARE(r.value("proximity_radius").toDouble(), 30.0);
        QCOMPARE(r.value("category").toString(), QString("Walks:2024"));
        const QJsonObject sync = r.value("sync").toObject();
        QCOMPARE(sync.value("object_id").toString(), QString::number(qulonglong(id), 16).toUpper());
        QCOMPARE(sync.value("visible").toInt(), 1);
        QCOMPARE(sync.value("locked").toInt(), 1);
        QCOMPARE(sync.value("deleted").toInt(), 0);
        QCOMPARE(sync.value("modified_time").toDouble(), mark->modified_time);
        QCOMPARE(marks.value("template").toObject().value("name").toString(), QString("P#"));

        const QJsonObject routes = readOverlays("routes", m.routesPath());
        QVERIFY(routes.value("end").toBool());
        const QJsonArray rr = routes.value("records").toArray();
        QCOMPARE(rr.size(), 1);
        const QJsonObject ro = rr[0].toObject();
        QCOMPARE(ro.value("name").toString(), QString("Loop"));
        QCOMPARE(ro.value("line_width").toDouble(), 3.5);
        QCOMPARE(ro.value("line_style").toInt(), 2);
        QCOMPARE(ro.value("following").toInt(), 1);
        QCOMPARE(ro.value("geofence_alarm").toInt(), 1);
        QCOMPARE(ro.value("sync").toObject().value("do_not_sync").toInt(), 1);
        const QJsonArray wps = ro.value("waypoints").toArray();
        QCOMPARE(wps.size(), 3);
        QCOMPARE(wps[0].toObject().value("name").toString(), QString("LoopP1"));
        QCOMPARE(wps[0].toObject().value("goto_target").toInt(), 0); // following names no waypoint
        QVERIFY(!wps[0].toObject().contains("sync"));                 // waypoints carry no sync block
        const QJsonObject tr = routes.value("template").toObject();
        QCOMPARE(tr.value("waypoints").toArray().size(), 1);
    }

    // Load gives back what was saved, makes no file due, and resumes the
    // goto target and the followed route.
    void roundTripResumesNavigation()
    {
        CMarkManager &m = g_mark_manager;
        COverlayMark *mark = m.CreateNewMark(nullptr, 10, 20);
        const uint64_t id = mark->GetObjectID();
        COverlayRoute *route = makeRoute(4, "Trip");
        m.SetFollowRoute(route);
        QVERIFY(m.SaveIfNeeded());
        m.ClearAll();
        QVERIFY(m.marks.empty());

        QVERIFY(m.LoadFromFile());
        QVERIFY(!m.marks_changed && !m.routes_changed);
        QCOMPARE(m.marks.size(), size_t(1));
        QCOMPARE(m.marks[0]->GetObjectID(), id);
        QCOMPARE(m.routes.size(), size_t(1));
        QCOMPARE(m.goto_data.route, m.routes[0]);
        QCOMPARE(m.routes[0]->following, uint8_t(1));
        QVERIFY(!m.goto_data.mark); // the first fix picks the leg
        QCOMPARE(int(m.routes[0]->waypoints[1]->type()), int(COverlayObject::ROUTE_WAYPOINT));
        m.CreateNewMark(nullptr, 1, 1);
        QVERIFY(m.marks_changed);
    }

    // Records of older versions (no sync block, no category, no proximity
    // radius) and of newer ones (extra trailing fields) read as far as they go.
    void olderAndNewerRecords()
    {
        CMarkManager &m = g_mark_manager;
        m.default_mark.proximity_radius = 77; // what a missing field keeps
        const QString path = QString::fromStdString(m.marksPath());
        const QJsonArray head{"str", "f64", "f64", "f64", "str", "str", "u8", "u8", "str", "color", "f32"};
        // Older: the record ends after the anchor radius.
        QJsonArray older = head;
        QJsonArray newer = head;
        newer.append("f32");
        newer.append(QJsonObject{{"section", QJsonArray{"u64", "u8", "f64", "u8", "f64", "u8", "u8", "f64"}}});
        newer.append("str");
        newer.append("str"); // a field this version does not know
        const QJsonArray oldValues{"Old", 1.5, 2.5, 1000.0, "", "d", 0, 1, "fuel dock", QJsonArray{0, 1, 0, 1}, 5.0};
        QJsonArray newValues{"New", 3.0, 4.0, 2000.0, "", "", 1, 0, "Dot", QJsonArray{0, 0, 1, 1}, 0.0, 12.0,
                             QJsonArray{0x1234, 0, 5000.0, 0, 4000.0, 1, 0, 99.0}, "Cat", "future"};
        const auto write = [&](const QJsonArray &fields, const QJsonArray &values) {
            const QJsonArray s{QJsonObject{{"section", QJsonArray{QJsonObject{{"list", QJsonArray{QJsonObject{{"section", fields}}}}}}}}};
            const QJsonArray v{QJsonArray{QJsonArray{QJsonArray{values}}}};
            return runFormats({"write-ovtf", QString(QJsonDocument(s).toJson(QJsonDocument::Compact)),
                              QString(QJsonDocument(v).toJson(QJsonDocument::Compact)), path, "0xCA2EAF82"})
                .value("written")
                .toBool();
        };
        QVERIFY(write(older, oldValues));
        QVERIFY(m.LoadFromFile() || !QFile::exists(QString::fromStdString(m.routesPath())));
        QCOMPARE(m.marks.size(), size_t(1));
        COverlayMark *o = m.marks[0];
        QCOMPARE(o->name, std::string("Old"));
        QCOMPARE(o->locked, uint8_t(2));
        QCOMPARE(o->icon, std::string("Fuel_dock"));
        QCOMPARE(o->anchor_radius, 5.0f);
        QCOMPARE(o->proximity_radius, 77.0f); // the template's value
        QCOMPARE(o->object_id, uint64_t(0));
        QVERIFY(o->category.empty());
        QCOMPARE(o->created_time, 1000.0); // the older time field, earlier than now

        QVERIFY(write(newer, newValues));
        m.LoadFromFile();
        QCOMPARE(m.marks.size(), size_t(1));
        COverlayMark *n = m.marks[0];
        QCOMPARE(n->name, std::string("New"));
        QCOMPARE(n->goto_target, uint8_t(1));
        QCOMPARE(n->proximity_radius, 12.0f);
        QCOMPARE(n->object_id, uint64_t(0x1234));
        QCOMPARE(n->modified_time, 5000.0);
        QCOMPARE(n->created_time, 2000.0); // the earlier of the two times
        QCOMPARE(n->category, std::string("Cat"));
        QCOMPARE(g_mark_manager.goto_data.mark, n);
        m.CancelNavigation();
        m.default_mark.proximity_radius = 0;
    }

    // Tombstones and short routes are purged at a save once 14 days old
    // (or at once when never to be synced), not a second earlier.
    void purgeAtFourteenDays_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<bool>("kept");
        QTest::newRow("13d23h59m59s") << 1209599.0 << true;
        QTest::newRow("14d") << 1209600.0 << false;
        QTest::newRow("14d+1s") << 1209601.0 << false;
    }
    void purgeAtFourteenDays()
    {
        QFETCH(double, age);
        QFETCH(bool, kept);
        CMarkManager &m = g_mark_manager;
        COverlayMark *dead = m.CreateNewMark(nullptr, 1, 1);
        dead->GetObjectID();
        m.DeleteMark(dead);
        COverlayMark *live = m.CreateNewMark(nullptr, 2, 2);
        live->modified_time -= 10 * 1209600.0; // old but live: never purged
        COverlayRoute *single = makeRoute(1, "One");
        COverlayRoute *privateOne = makeRoute(1, "Private");
        privateOne->do_not_sync = 2;
        const double t0 = dead->modified_time;
        single->modified_time = t0;
        privateOne->modified_time = t0;
        CDataSource::timestamp_correction = (t0 + age) - GetTimeNow();
        // The heartbeat's time is fixed until its next tick: take the new one.
        if (CDataSource *source = Listener<CHeartbeat>::pDatasource)
            source->ClearTimestamp();
        QVERIFY(m.SaveIfNeeded());
        QCOMPARE(m.marks.size(), size_t(kept ? 2 : 1));
        QCOMPARE(m.routes.size(), size_t(kept ? 1 : 0)); // do-not-sync goes at once
        QVERIFY(std::find(m.marks.begin(), m.marks.end(), live) != m.marks.end());
        const QJsonObject routes = readOverlays("routes", m.routesPath());
        QCOMPARE(routes.value("records").toArray().size(), kept ? 1 : 0);
    }

    // Something still in use is never purged: the route being drawn.
    void purgeSparesTheRouteBeingDrawn()
    {
        CMarkManager &m = g_mark_manager;
        m.CreateRouteStartingAt(5, 5, "", nullptr);
        COverlayRoute *drawing = m.drawing_route;
        QVERIFY(drawing);
        drawing->do_not_sync = 2; // would go at once
        QVERIFY(m.SaveIfNeeded());
        QCOMPARE(m.drawing_route, drawing);
        QCOMPARE(m.routes.size(), size_t(1));
        QCOMPARE(drawing->waypoints.size(), size_t(1));
        QCOMPARE(drawing->waypoints[0]->name, std::string("R1P1"));
    }

    // A file that does not read is moved aside (its bytes kept), the user
    // is told once, the start goes on and the next save writes a new file.
    void damagedFileSurvivesStartAndSave_data()
    {
        QTest::addColumn<bool>("cutRecord");
        QTest::newRow("another kind of file") << false;
        QTest::newRow("a record dropped") << true;
    }
    void damagedFileSurvivesStartAndSave()
    {
        QFETCH(bool, cutRecord);
        CMarkManager &m = g_mark_manager;
        const std::string path = m.marksPath();
        QByteArray bytes;
        if (cutRecord) {
            m.CreateNewMark(nullptr, 1, 1)->name = "good";
            m.CreateNewMark(nullptr, 2, 2)->name = "bad";
            QVERIFY(m.SaveIfNeeded());
            bytes = fileBytes(path);
            // Damage the second record's latitude-to-name chain: make its name
            // length negative, so that record fails but the list goes on.
            const int at = bytes.indexOf(QByteArray("bad")) - 4;
            QVERIFY(at > 0);
            const int32_t negative = -5;
            bytes.replace(at, 4, QByteArray(reinterpret_cast<const char *>(&negative), 4));
        } else {
            makeRoute(2, "Elsewhere");
            QVERIFY(m.SaveIfNeeded());
            bytes = fileBytes(m.routesPath());
            QVERIFY(QFile::remove(QString::fromStdString(m.routesPath())));
        }
        {
            QFile f(QString::fromStdString(path));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        m.ClearAll();
        m.LoadFromFile();
        QCOMPARE(m.marks.size(), size_t(cutRecord ? 1 : 0));
        QCOMPARE(m_boxes, 1);
        const QStringList aside = QDir(m_folder).entryList({"marks.ovtf.*.bad"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(fileBytes((m_folder + "/" + aside[0]).toStdString()), bytes);

        m.CreateNewMark(nullptr, 3, 3)->name = "after";
        QVERIFY(m.SaveIfNeeded());
        const QJsonArray saved = readOverlays("marks", path).value("records").toArray();
        QCOMPARE(saved.size(), cutRecord ? 2 : 1);
        QCOMPARE(saved.last().toObject().value("name").toString(), QString("after"));
        QCOMPARE(fileBytes((m_folder + "/" + aside[0]).toStdString()), bytes);
    }

    // marks.ovtf cut short at every byte (a copy from a full card, a broken
    // backup): it never loads as complete; the marks it held whole are
    // kept, none is made up from missing bytes, the cut file is set aside
    // with a message, and the next save writes a fresh file.
    void cutShortFileIsSetAside()
    {
        CMarkManager &m = g_mark_manager;
        const std::vector<std::string> names = {"Harbour", "Buoy 7", "Anchorage"};
        for (size_t i = 0; i < names.size(); ++i)
            m.CreateNewMark(nullptr, 50 + double(i), -1)->name = names[i];
        m.routes_changed = true; // an empty routes.ovtf, which reads
        QVERIFY(m.SaveIfNeeded());
        m.ClearAll();
        QVERIFY(m.LoadFromFile());
        QCOMPARE(m.marks.size(), names.size());
        const std::string path = m.marksPath();
        const QByteArray whole = fileBytes(path);
        QVERIFY(whole.size() > 100);
        int compared = 0;
        for (int cut = 1; cut < whole.size(); ++cut) {
            for (const QString &bad : QDir(m_folder).entryList({"marks.ovtf.*.bad"}))
                QFile::remove(m_folder + "/" + bad);
            {
                QFile f(QString::fromStdString(path));
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(whole.left(cut));
            }
            m.ClearAll();
            m.marks_changed = m.routes_changed = false;
            m_boxes = 0;
            const QString at = QString("cut at %1").arg(cut);
            QVERIFY2(!m.LoadFromFile(), qPrintable(at));
            for (const COverlayMark *mark : m.marks)
                QVERIFY2(std::find(names.begin(), names.end(), mark->name) != names.end(), qPrintable(at));
            QCOMPARE(m_boxes, 1);
            const QStringList aside = QDir(m_folder).entryList({"marks.ovtf.*.bad"});
            QCOMPARE(aside.size(), 1);
            QCOMPARE(fileBytes((m_folder + "/" + aside[0]).toStdString()), whole.left(cut));
            m.marks_changed = true;
            QVERIFY(m.SaveIfNeeded());
            ++compared;
        }
        QCOMPARE(compared, int(whole.size()) - 1);
        m.ClearAll();
    }

    // A text too long for the file that reached an object some other way
    // (a name made from a name, say) is cut before the save, with a message,
    // so that the save and every later one succeed.
    void overlongTextIsCutBeforeSaving()
    {
        CMarkManager &m = g_mark_manager;
        m.CreateNewMark(nullptr, 1, 1)->name = std::string(1000000, 'a') + "-converted";
        m.routes_changed = true; // an empty routes.ovtf, which reads
        QVERIFY(m.SaveIfNeeded());
        QCOMPARE(m_boxes, 1);
        QVERIFY(!QFile::exists(QString::fromStdString(m.marksPath() + ".tmp")));
        m.ClearAll();
        QVERIFY(m.LoadFromFile());
        QCOMPARE(m.marks.size(), size_t(1));
        QVERIFY(m.marks[0]->name == std::string(1000000, 'a'));
        m.ClearAll();
    }

    // A full disk fails the save: the flags stay set and the old file stays.
    void fullDiskKeepsFlagsAndOldFile()
    {
        CMarkManager &m = g_mark_manager;
        const QString disk = m_folder + "/small";
        QDir().mkpath(disk);
        if (!ovtest::mountSmallTmpfs(disk, 64 * 1024))
            QSKIP("cannot mount a tmpfs here");
        m.folder = disk.toStdString();
        m.CreateNewMark(nullptr, 1, 1)->name = "first";
        QVERIFY(m.SaveIfNeeded());
        const QByteArray before = fileBytes(m.marksPath());
        for (int i = 0; i < 3000; ++i)
            m.CreateNewMark(nullptr, i, i)->description = std::string(40, 'x');
        QVERIFY(!m.SaveIfNeeded());
        QVERIFY(m.marks_changed);
        QCOMPARE(fileBytes(m.marksPath()), before);
        QVERIFY(!QFile::exists(QString::fromStdString(m.marksPath() + ".tmp")));
        m.ClearAll();
        m.marks_changed = false;
        umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    }

    // ---- Saves while the program runs -----------------------------------------------------------

    // Each change is on disk soon after it, written by the file writer: the
    // drop of a mark, its move, its edit and its deletion, and the move of a
    // route's waypoint. The files read independently hold each change.
    void autosaveAfterEachChange()
    {
        CMarkManager &m = g_mark_manager;
        const AutosaveScope on(std::chrono::milliseconds(0));
        const auto saved = [&m] {
            // The save ran when the flags are clear; then it is waited for.
            return QTest::qWaitFor([&m] { return !m.marks_changed && !m.routes_changed; }, ovtest::kHangMs) &&
                   CSerializable::FinishBackgroundSaves(m.marksPath()) &&
                   CSerializable::FinishBackgroundSaves(m.routesPath());
        };
        const auto onlyMark = [&m] {
            const QJsonArray records = readOverlays("marks", m.marksPath()).value("records").toArray();
            return records.size() == 1 ? records[0].toObject() : QJsonObject();
        };

        COverlayMark *mark = m.CreateNewMark(nullptr, 50.7, -1.3);
        QVERIFY(saved());
        QCOMPARE(onlyMark().value("lat").toDouble(), 50.7);

        mark->lat = 50.8;
        mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
        QVERIFY(saved());
        QCOMPARE(onlyMark().value("lat").toDouble(), 50.8);

        mark->name = "Harbour entrance";
        mark->SetIcon("Anchor", mark->color);
        QVERIFY(saved());
        QCOMPARE(onlyMark().value("name").toString(), QString("Harbour entrance"));

        COverlayRoute *route = makeRoute(3);
        QVERIFY(saved());
        route->waypoints[1]->lon = -1.5;
        route->Dispatch(COverlayObject::ADDED_OR_MOVED);
        QVERIFY(saved());
        const QJsonArray routes = readOverlays("routes", m.routesPath()).value("records").toArray();
        QCOMPARE(routes.size(), 1);
        QCOMPARE(routes[0].toObject().value("waypoints").toArray()[1].toObject().value("lon").toDouble(), -1.5);

        // Never synced, the deleted mark leaves no tombstone.
        m.DeleteMark(mark);
        QVERIFY(saved());
        QCOMPARE(readOverlays("marks", m.marksPath()).value("records").toArray().size(), 0);
        QCOMPARE(m_boxes, 0);
    }

    // A background save writes what the purge keeps and leaves the lists
    // alone: a tombstone no cloud awaits and a route of one waypoint stay in
    // memory (they may be on show) until the program's own save purges them.
    void backgroundSaveLeavesTheListsAlone()
    {
        CMarkManager &m = g_mark_manager;
        COverlayMark *kept = m.CreateNewMark(nullptr, 50.7, -1.3);
        kept->name = "Kept";
        m.DeleteMark(m.CreateNewMark(nullptr, 50.8, -1.3));
        makeRoute(1, "Stub")->do_not_sync = 2;
        makeRoute(2, "Leg");
        m.SaveInBackground();
        QVERIFY(CSerializable::FinishBackgroundSaves(m.marksPath()));
        QVERIFY(CSerializable::FinishBackgroundSaves(m.routesPath()));
        QCOMPARE(m.marks.size(), size_t(2));
        QCOMPARE(m.routes.size(), size_t(2));
        const QJsonArray marks = readOverlays("marks", m.marksPath()).value("records").toArray();
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks[0].toObject().value("name").toString(), QString("Kept"));
        const QJsonArray routes = readOverlays("routes", m.routesPath()).value("records").toArray();
        QCOMPARE(routes.size(), 1);
        QCOMPARE(routes[0].toObject().value("name").toString(), QString("Leg"));

        m.marks_changed = m.routes_changed = true;
        QVERIFY(m.SaveIfNeeded());
        QCOMPARE(m.marks.size(), size_t(1));
        QCOMPARE(m.routes.size(), size_t(1));
        QCOMPARE(readOverlays("marks", m.marksPath()).value("records").toArray(), marks);
        QCOMPARE(readOverlays("routes", m.routesPath()).value("records").toArray(), routes);
    }

    // A background save that fails makes its file due again and is told,
    // once; the next save writes the change. A save of everything (the one
    // at quit) finishes a background save first: one that failed, whose
    // result has not reached the manager yet, is written there and then.
    void failedBackgroundSaveKeepsTheChange()
    {
        CMarkManager &m = g_mark_manager;
        TellIfNotSaved(true); // nothing told before
        const QString blocker = m_folder + "/blocker";
        QVERIFY(QFile(blocker).open(QIODevice::WriteOnly));
        m.folder = (blocker + "/data").toStdString();
        const std::string marks = m.marksPath();
        for (const char *name : {"Lost", "Found"}) {
            m.CreateNewMark(nullptr, 50.7, -1.3)->name = name;
            m.SaveInBackground();
            QVERIFY(!m.marks_changed);
            QVERIFY(!CSerializable::FinishBackgroundSaves(marks));
            QCoreApplication::sendPostedEvents(); // the result reaches the manager
            QVERIFY(m.marks_changed);
            QCOMPARE(m_boxes, 1);
        }

        m.SaveInBackground();
        QVERIFY(!CSerializable::FinishBackgroundSaves(marks));
        QVERIFY(QFile::remove(blocker));
        QVERIFY(m.SaveIfNeeded());
        QVERIFY(!m.marks_changed);
        const QJsonArray records = readOverlays("marks", marks).value("records").toArray();
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[1].toObject().value("name").toString(), QString("Found"));
        QCoreApplication::sendPostedEvents(); // the late result changes nothing
        QVERIFY(!m.marks_changed);
        QCOMPARE(m_boxes, 1);
    }

    // A background save that fails is tried again by itself: once the
    // folder can be written again, the file holds the dropped mark with no
    // further change. A failure after that success is told again.
    void failedBackgroundSaveIsTriedAgain()
    {
        CMarkManager &m = g_mark_manager;
        TellIfNotSaved(true); // nothing told before
        const AutosaveScope on(std::chrono::milliseconds(0));
        COverlayAutosave::retry_delay = std::chrono::milliseconds(20);
        const auto blockedFolder = [this](const char *name) {
            const QString blocker = m_folder + "/" + name;
            return QFile(blocker).open(QIODevice::WriteOnly) ? blocker : QString();
        };
        const QString blocker = blockedFolder("blocker");
        QVERIFY(!blocker.isEmpty());
        m.folder = (blocker + "/data").toStdString();
        m.CreateNewMark(nullptr, 50.7, -1.3)->name = "Dropped";
        QVERIFY(QTest::qWaitFor([this] { return m_boxes == 1; }, ovtest::kHangMs));
        QVERIFY(m.marks_changed);

        QVERIFY(QFile::remove(blocker));
        QVERIFY(QTest::qWaitFor([&m] { return !m.marks_changed && CSerializable::FinishBackgroundSaves(m.marksPath()); },
                                ovtest::kHangMs));
        QCoreApplication::sendPostedEvents(); // the success reaches the manager
        const QJsonArray records = readOverlays("marks", m.marksPath()).value("records").toArray();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].toObject().value("name").toString(), QString("Dropped"));
        QCOMPARE(m_boxes, 1);

        const QString second = blockedFolder("blocker2");
        QVERIFY(!second.isEmpty());
        m.folder = (second + "/data").toStdString();
        m.CreateNewMark(nullptr, 50.8, -1.3);
        QVERIFY(QTest::qWaitFor([this] { return m_boxes == 2; }, ovtest::kHangMs));
        QVERIFY(QFile::remove(second));
        QVERIFY(QTest::qWaitFor([&m] { return !m.marks_changed && CSerializable::FinishBackgroundSaves(m.marksPath()); },
                                ovtest::kHangMs));
        QCOMPARE(readOverlays("marks", m.marksPath()).value("records").toArray().size(), 2);
        QCOMPARE(m_boxes, 2);
    }

    // One file whose saves keep failing (a folder stands where it goes)
    // beside another that saves again and again, of the same manager or of
    // another: the user is told once, and the failing file's retries wait
    // longer each time up to the limit, whatever the other file's saves do.
    void oneNoticeWhileAnotherFileSaves_data()
    {
        QTest::addColumn<QString>("beside");
        QTest::newRow("routes") << "routes";
        QTest::newRow("tracks") << "tracks";
    }
    void oneNoticeWhileAnotherFileSaves()
    {
        QFETCH(QString, beside);
        CMarkManager &m = g_mark_manager;
        CTrackManager &t = g_track_manager;
        const std::string tracksFolder = std::exchange(t.folder, m_folder.toStdString());
        const auto restore = qScopeGuard([&] { t.folder = tracksFolder; });
        TellIfNotSaved(true); // nothing told before
        const AutosaveScope on(std::chrono::milliseconds(0));
        COverlayAutosave::retry_delay = std::chrono::milliseconds(20);
        COverlayAutosave::retry_limit = std::chrono::milliseconds(160);
        const std::string marks = m.marksPath();
        QVERIFY(block(marks));
        m.CreateNewMark(nullptr, 50.7, -1.3);
        const std::string other = beside == "routes" ? m.routesPath() : t.tracksPath();
        std::chrono::milliseconds delay{0};
        for (int round = 1; round <= 6; ++round) {
            QVERIFY2(soon([&] { return m.autosave().failures(marks) >= unsigned(round); }),
                     qPrintable(QString("round %1: no retry").arg(round)));
            QVERIFY(m.autosave().retryDelay(marks) >= delay);
            delay = m.autosave().retryDelay(marks);
            // The other file changes and is saved.
            if (beside == "routes")
                makeRoute(1);
            else
                t.noteChange(false);
            QVERIFY(soon([&] {
                return !(beside == "routes" ? m.routes_changed : t.changed) &&
                       CSerializable::FinishBackgroundSaves(other);
            }));
            QCoreApplication::sendPostedEvents(); // the success reaches its manager
        }
        QCOMPARE(m.autosave().retryDelay(marks), std::chrono::milliseconds(160));
        QCOMPARE(m_boxes, 1);
        QVERIFY(unblock(marks));
    }

    // A file saved after it failed, then failing anew, is told again.
    void toldAgainAfterTheFileWasSaved()
    {
        CMarkManager &m = g_mark_manager;
        TellIfNotSaved(true); // nothing told before
        const AutosaveScope on(std::chrono::milliseconds(0));
        COverlayAutosave::retry_delay = std::chrono::milliseconds(20);
        const std::string marks = m.marksPath();
        for (int told = 1; told <= 2; ++told) {
            QVERIFY(block(marks));
            m.CreateNewMark(nullptr, 50.7, -1.3);
            QVERIFY(soon([&] { return m.autosave().failures(marks) >= 2; }));
            QCOMPARE(m_boxes, told);
            QVERIFY(unblock(marks));
            QVERIFY2(soon([&] { return m.autosave().failures(marks) == 0; }), "no retry after the folder went");
            QVERIFY(!m.marks_changed && CSerializable::FinishBackgroundSaves(marks));
            QCOMPARE(readOverlays("marks", marks).value("records").toArray().size(), told);
        }
        QCOMPARE(m_boxes, 2);
    }

    // Marks and routes both failing, told once; the routes file recovers,
    // and the marks file's retries go on waiting longer: its count was not
    // reset by the other file's success.
    void twoFailingOneRecovers()
    {
        CMarkManager &m = g_mark_manager;
        TellIfNotSaved(true); // nothing told before
        const AutosaveScope on(std::chrono::milliseconds(0));
        COverlayAutosave::retry_delay = std::chrono::milliseconds(20);
        COverlayAutosave::retry_limit = std::chrono::milliseconds(640);
        const std::string marks = m.marksPath(), routes = m.routesPath();
        QVERIFY(block(marks) && block(routes));
        m.CreateNewMark(nullptr, 50.7, -1.3);
        makeRoute(2);
        QVERIFY(soon([&] { return m.autosave().failures(marks) >= 2 && m.autosave().failures(routes) >= 2; }));
        QCOMPARE(m_boxes, 1);
        const unsigned failed = m.autosave().failures(marks);
        const std::chrono::milliseconds before = m.autosave().retryDelay(marks);
        QVERIFY(unblock(routes));
        QVERIFY2(soon([&] { return m.autosave().failures(routes) == 0; }), "no retry of the routes");
        QVERIFY(m.autosave().failures(marks) >= failed);
        QVERIFY(soon([&] { return m.autosave().failures(marks) > failed; }));
        QVERIFY2(m.autosave().retryDelay(marks) > before,
                 qPrintable(QString("%1 ms, before %2 ms").arg(m.autosave().retryDelay(marks).count()).arg(before.count())));
        QCOMPARE(readOverlays("routes", routes).value("records").toArray().size(), 1);
        QCOMPARE(m_boxes, 1);
        QVERIFY(unblock(marks));
    }

    // A writer killed at any moment amid saves leaves each file a whole
    // generation.
    void killedWriterLeavesWholeGenerations()
    {
        int lastGen = 0;
        int rounds = 0;
        for (int round = 0; round < 8; ++round) {
            QProcess writer;
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(QCoreApplication::applicationFilePath(), {"--writer", m_folder});
            QVERIFY(writer.waitForStarted());
            const int target = 1 + int(QRandomGenerator::global()->bounded(6));
            int saves = 0;
            while (saves < target) {
                QVERIFY(writer.waitForReadyRead(60000));
                while (writer.canReadLine())
                    saves += writer.readLine().startsWith("saved");
            }
            writer.kill();
            QVERIFY(writer.waitForFinished());
            ++rounds;
            for (const char *kind : {"marks", "routes"}) {
                const std::string path = m_folder.toStdString() + "/" + kind + ".ovtf";
                const QJsonObject o = readOverlays(kind, path);
                QVERIFY2(o.value("end").toBool() && !o.contains("failed"), qPrintable(QJsonDocument(o).toJson()));
                const QJsonArray records = o.value("records").toArray();
                QVERIFY(!records.isEmpty());
                const QString gen = records[0].toObject().value("name").toString().section('-', 0, 0);
                const int g = gen.mid(1).toInt();
                const int count = 1 + g % 40;
                QCOMPARE(records.size(), std::strcmp(kind, "marks") == 0 ? count * 20 : count);
                for (const auto &r : records)
                    QVERIFY(r.toObject().value("name").toString().startsWith(gen));
                lastGen = std::max(lastGen, g);
            }
            g_mark_manager.folder = m_folder.toStdString();
            QVERIFY(g_mark_manager.LoadFromFile());
        }
        QVERIFY(rounds == 8 && lastGen > 0);
    }

    // The settings block: defaults, template keys applied at load, and the
    // installation id made once from the system generator and kept.
    void settingsBlock()
    {
        CMarkManager &m = g_mark_manager;
        const QString ini = QString::fromStdString(getAppDirectory()) + "/marksettings.ini";
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("CMarkManager:default_mark_icon=Anchor\nCMarkManager:default_wp_color2=%2380FF8000\n"
                    "CMarkManager:cross_track_alarm=25.0\n");
        }
        CMarkManager::enable_alarm_notifications = false;
        CSyncable::installation_id = 0; // a first start: no template waypoint, no id
        for (COverlayMark *w : m.default_route.waypoints)
            delete w;
        m.default_route.waypoints.clear();
        PersistantData::LoadAll("marksettings");
        QCOMPARE(m.default_mark.icon, std::string("Anchor"));
        QCOMPARE(m.default_mark.name, std::string("P#"));
        QCOMPARE(m.default_route.name, std::string("R#"));
        QCOMPARE(m.default_route.color.ToHash(), std::string("#80FF8000"));
        QCOMPARE(m.defaultWaypoint()->color.ToHash(), std::string("#80FF8000"));
        QCOMPARE(m.defaultWaypoint()->name, std::string("%RP#"));
        QCOMPARE(m.cross_track_alarm, 25.0f);
        QVERIFY(CMarkManager::enable_alarm_notifications);
        QCOMPARE(m.horiz_speed, 1.3888888f);
        const uint32_t installation = CSyncable::installation_id;
        QVERIFY(installation != 0);
        QVERIFY(PersistantData::SaveAll());
        const QJsonObject saved = runFormats({"read-ini", ini});
        QCOMPARE(uint32_t(saved.value("CMarkManager:installation_id").toString().toULongLong(nullptr, 0)), installation);
        CSyncable::installation_id = 0;
        PersistantData::LoadAll("marksettings");
        QCOMPARE(CSyncable::installation_id, installation);
        // Every id carries it in its top 32 bits, apart from the time's bits.
        const uint64_t id = CSyncable::GenerateUniqueID();
        QCOMPARE(uint32_t((id ^ uint64_t(GetTimeNow() * 1000)) >> 48), installation >> 16);
    }

    // Templates: a new mark from the default mark, a new waypoint from the
    // default waypoint.
    void newObjectsTakeTemplates()
    {
        CMarkManager &m = g_mark_manager;
        m.default_mark.link = "L";
        m.default_mark.icon = "Anchor";
        m.default_mark.locked = 2;
        m.default_mark.proximity_radius = 9;
        COverlayMark *wpT = m.defaultWaypoint();
        QVERIFY(wpT);
        wpT->icon = "Dot";
        wpT->do_not_sync = 2;
        wpT->anchor_radius = 3;
        COverlayMark *mark = m.CreateNewMark(nullptr, 0, 0);
        QCOMPARE(mark->icon, std::string("Anchor"));
        QCOMPARE(mark->link, std::string("L"));
        QCOMPARE(mark->locked, uint8_t(2));
        QCOMPARE(mark->proximity_radius, 9.0f);
        QCOMPARE(mark->name, std::string("P1"));
        QCOMPARE(m.CreateNewMark(nullptr, 0, 0)->name, std::string("P2"));
        COverlayRoute *route = makeRoute(1, "X");
        QCOMPARE(route->waypoints[0]->icon, std::string("Dot"));
        QCOMPARE(route->waypoints[0]->do_not_sync, uint8_t(2));
        QCOMPARE(route->waypoints[0]->anchor_radius, 3.0f);
        m.default_mark.link.clear();
        m.default_mark.locked = 0;
        m.default_mark.proximity_radius = 0;
        wpT->do_not_sync = 0;
        wpT->anchor_radius = 0;
    }

    // The template editors: OK makes the file due and saves it at once;
    // Cancel changes nothing.
    void editTemplates()
    {
        struct Editors : IOverlayEditors
        {
            int code = 0;
            bool sawTemplate = false;
            void EditMarkProperties(COverlayMark *mark, OV_HWND, bool isTemplate, std::function<void(int)> done) override
            {
                sawTemplate = isTemplate && mark == &g_mark_manager.default_mark;
                mark->name = "Spot#";
                done(code);
            }
            void EditRouteProperties(COverlayRoute *route, OV_HWND, bool isTemplate,
                                     std::function<void(int)> done) override
            {
                sawTemplate = isTemplate && route == &g_mark_manager.default_route;
                done(code);
            }
        } editors;
        setOverlayEditors(&editors);
        CMarkManager &m = g_mark_manager;
        editors.code = 1;
        m.EditDefaultMark(OV_HWND());
        QVERIFY(editors.sawTemplate);
        QVERIFY(!m.marks_changed);
        QVERIFY(!QFile::exists(QString::fromStdString(m.marksPath())));
        editors.code = 0;
        m.EditDefaultMark(OV_HWND());
        QVERIFY(!m.marks_changed);
        QCOMPARE(readOverlays("marks", m.marksPath()).value("template").toObject().value("name").toString(),
                 QString("Spot#"));
        m.EditDefaultRoute(OV_HWND());
        QVERIFY(editors.sawTemplate);
        QVERIFY(QFile::exists(QString::fromStdString(m.routesPath())));
        setOverlayEditors(nullptr);
        m.default_mark.name = "P#";
    }

    void numberedName_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hash") << "WP#" << 3 << "WP3";
        QTest::newRow("no hash appends") << "Point" << 3 << "Point3";
        QTest::newRow("last hash") << "Leg #-#" << 2 << "Leg #-2";
        QTest::newRow("negative") << "P#" << -4 << "P-4";
    }
    void numberedName()
    {
        QFETCH(QString, pattern);
        QFETCH(int, n);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(NumberedName(pattern.toStdString(), n)), expected);
    }

    void nameFromTemplate_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");
        QTest::newRow("next after largest") << "P#" << QStringList{"P1", "P7", "P7a"} << "P8";
        QTest::newRow("none with prefix") << "P#" << QStringList{"Q4"} << "P1";
        QTest::newRow("no digits count 0") << "P#" << QStringList{"P", "Pa3"} << "P1";
        QTest::newRow("two hashes") << "Leg #-#" << QStringList{"Leg 5"} << "Leg #-1";
        QTest::newRow("no hash unchanged") << "Home" << QStringList{"Home"} << "Home";
        QTest::newRow("sign and spaces") << "T#" << QStringList{"T 12", "T+3"} << "T13";
        QTest::newRow("text after hash") << "#x" << QStringList{"4y"} << "5x";
    }
    void nameFromTemplate()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        std::vector<std::string> list;
        for (const QString &n : names)
            list.push_back(n.toStdString());
        QCOMPARE(QString::fromStdString(GetNameFromTemplate(pattern.toStdString(), list, 0)), expected);
    }

    // Waypoint names, renaming all waypoints, names from the end waypoints.
    void routeNames()
    {
        COverlayRoute *route = makeRoute(0, "R1");
        for (int i = 0; i < 3; ++i) {
            COverlayMark::creating_route = true;
            auto *wp = new COverlayMark;
            COverlayMark::creating_route = false;
            route->addWaypoint(wp);
            route->setDefaultWPnameAndIcon(wp);
        }
        QCOMPARE(route->waypoints[2]->name, std::string("R1P3"));
        COverlayMark t;
        t.name = "R#";
        t.icon = "Star";
        route->SetAllWaypointsLike(t);
        QCOMPARE(route->waypoints[0]->name, std::string("R1"));
        QCOMPARE(route->waypoints[2]->name, std::string("R3"));
        QCOMPARE(route->waypoints[1]->icon, std::string("Star"));
        route->waypoints[0]->name = "Quay";
        route->waypoints[2]->name = "Island";
        route->SetNameFromEndWaypoints();
        QCOMPARE(route->name, std::string("Quay to Island"));
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--writer") == 0) {
        QCoreApplication app(argc, argv);
        return runWriter(QString::fromLocal8Bit(argv[2]));
    }
    ovtest::isolateUserFolders();
    QCoreApplication app(argc, argv);
    tst_MarkManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MarkManager.moc"
