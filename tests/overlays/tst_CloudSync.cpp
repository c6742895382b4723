// Cloud sync against the emulated sync service of the test rig
// (tests/rig/sync_service.py, which reads requests with its own reader):
// the request's bytes, the merge of replies (edge cases as one table), the
// messages, the exchange file's privacy, the order of save and sync time,
// conflicts between two profiles run as separate processes, and processes
// killed while the post is stalled or after the reply before the save.
#include "charts/OverlayTool.h"
#include "core/DataSource.h"
#include "core/Heartbeat.h"
#include "core/MessageBox.h"
#include "core/NetworkTestHooks.h"
#include "core/PersistantData.h"
#include "core/ServiceHosts.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "overlays/CloudSync.h"
#include "overlays/IconManager.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayServices.h"
#include "overlays/TrackManager.h"
#include "overlays/UserAccount.h"

#include "support/Rig.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every in-process sync and every client process signs in with these credentials; the password is
// also the needle that the privacy checks search files for.
const char *kUser = "walker";
const char *kPassword = "pw-7f3a9c-secret";

// ---- Bytes of a reply, written here from the byte layout ----------------------------------------

QByteArray le32(quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); }
// The raw 8 bytes of the value, used for object ids; one row cuts them short with left() to make a
// broken list.
QByteArray le64(quint64 v) { return QByteArray(reinterpret_cast<const char *>(&v), 8); }
// A length-prefixed string: a 4-byte count, then the bytes. For example, str("b.png") is 9 bytes.
QByteArray str(const QByteArray &s) { return le32(quint32(s.size())) + s; }
// A section: a marker byte, a 4-byte length that counts the 5 header bytes too, then the payload.
// A 12-byte payload gives length 17 and 17 bytes in all.
QByteArray sec(const QByteArray &payload) { return QByteArray(1, char(0xBE)) + le32(quint32(payload.size() + 5)) + payload; }

// A whole reply: the file signature, a head section holding the magic and two more words, then the
// lists section (marks, routes, tracks) and the icons section. The failures table passes a
// different magic to get a rejected reply.
QByteArray reply(const QByteArray &lists, const QByteArray &icons, quint32 magic = 0x2097BE29)
{
    return le32(0x73ACF249) + sec(le32(magic) + le32(1) + le32(0)) + sec(lists) + sec(icons);
}

using Entry = QPair<quint64, QByteArray>;
// One object list: a 4-byte count, then for each entry an 8-byte id and the object's record. Rows
// that need a bad count or id build the bytes by hand instead.
QByteArray list(const QList<Entry> &entries)
{
    QByteArray out = le32(quint32(entries.size()));
    for (const Entry &e : entries)
        out += le64(e.first) + e.second;
    return out;
}
// A list with count 0; it also serves as an icons section holding no icons.
const QByteArray kEmpty = le32(0);

// The record of an object as the program writes it (without the file signature).
QByteArray record(CSyncable &object)
{
    // Serializes into memory as for a file and drops the first 4 bytes, the signature, so
    // position() - 4 is the record's length.
    CSerializable::OutStream out;
    out.OpenMemory();
    object.Serialize(out);
    return QByteArray(reinterpret_cast<const char *>(out.bytes().data()) + 4, int(out.position()) - 4);
}

// A mark record at the fixed position 50, -1. deleted makes it a tombstone, and gotoFlag sets
// goto_target as a received navigation flag.
QByteArray markRecord(const char *name, quint64 id, double modified, bool deleted = false, bool gotoFlag = false)
{
    COverlayMark mark;
    mark.name = name;
    mark.lat = 50;
    mark.lon = -1;
    mark.object_id = id;
    mark.modified_time = modified;
    mark.deleted = deleted ? 1 : 0;
    mark.goto_target = gotoFlag ? 1 : 0;
    return record(mark);
}

// creating_route is raised only around each waypoint's construction and lowered right after, so
// other marks are not made that way. Waypoints step 0.01 degrees north and are named after the
// route, e.g. R0, R1.
COverlayRoute *newRoute(const char *name, int waypoints)
{
    auto *route = new COverlayRoute;
    route->name = name;
    for (int i = 0; i < waypoints; ++i) {
        COverlayMark::creating_route = true;
        auto *wp = new COverlayMark;
        COverlayMark::creating_route = false;
        wp->lat = 50 + i * 0.01;
        wp->lon = -1;
        wp->name = std::string(name) + std::to_string(i);
        route->addWaypoint(wp);
    }
    return route;
}

// An icons section: a count, then for each file its name as str(), a 4-byte size and the bytes.
// The count may differ from the files given, so a row can announce 1001 icons, or three with one
// present.
QByteArray icons(const QList<QPair<QByteArray, QByteArray>> &files, int count = -1)
{
    QByteArray out = le32(quint32(count < 0 ? files.size() : count));
    for (const auto &f : files)
        out += str(f.first) + le32(quint32(f.second.size())) + f.second;
    return out;
}

// Names in list order joined by commas, with * marking tombstones, e.g. "Keep,Gone*".
QString names(const std::vector<COverlayMark *> &marks)
{
    QStringList out;
    for (const COverlayMark *m : marks)
        out << QString::fromStdString(m->name) + (m->isDeleted() ? "*" : "");
    return out.join(',');
}

// False also when the file cannot be opened.
bool fileHolds(const QString &path, const QByteArray &needle)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(needle);
}

// ---- A client in its own process ------------------------------------------------------------

// The test binary run as one client on one profile folder: argv is
// --client <profile> <port> <ca file> <command>..., commands "new NAME",
// "edit NAME TEXT", "delete NAME", "sync", "syncall", "stall-save" (the save
// after a reply blocks until the process is killed). It prints each message
// box and at the end the live marks as one JSON line.
class StallingSaver : public ISyncDataSaver
{
public:
    // Prints SAVING and flushes so the parent sees it through the pipe, then blocks in pause() for
    // good. The parent kills the process there, after the reply merged but before anything was
    // saved.
    bool saveAllAppData() override
    {
        std::printf("SAVING\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
};

int runClient(int argc, char **argv)
{
    // argv[1] is --client, so the profile, port and CA file sit at 2, 3 and 4, and commands start
    // at 5.
    const QString profile = QString::fromLocal8Bit(argv[2]);
    for (const char *sub : {"home", "data", "cache", "config"})
        QDir().mkpath(profile + "/" + sub);
    // HOME and the XDG folders point into the profile before QGuiApplication is made, so files the
    // client writes to them stay in its own profile; TEMP is unset as well.
    qputenv("HOME", (profile + "/home").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (profile + "/data").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (profile + "/cache").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (profile + "/config").toLocal8Bit());
    qunsetenv("TEMP");
    QGuiApplication app(argc, argv);
    PersistantData::LoadAll("synctest");
    // Requests for the service host go to the rig's port on loopback, and the rig's CA file is
    // trusted for them.
    CNetworkTestHooks::mapHostToLoopback(CServiceHosts::web_service_host, std::atoi(argv[3]));
    CNetworkTestHooks::trustCaFile(argv[4]);
    setMessageBoxPresenter([](CMessageBoxRequest &r) {
        std::printf("BOX %s|%s\n", r.title.c_str(), QByteArray::fromStdString(r.text).replace('\n', "\\n").constData());
        std::fflush(stdout);
    });
    // Called at start-up, so a profile whose last run was killed mid-sync starts this run with
    // leftovers removed.
    CloudSync::RemoveLeftovers();
    g_user_account.user_name = kUser;
    g_user_account.password = kPassword;
    // Loads the marks that the previous run of this profile saved at its end.
    g_mark_manager.LoadFromFile();
    StallingSaver staller;
    const auto find = [](const std::string &name) -> COverlayMark * {
        for (COverlayMark *m : g_mark_manager.marks)
            if (m->name == name && !m->isDeleted())
                return m;
        return nullptr;
    };
    // A command missing its argument matches no branch and is skipped; edit steps past both
    // arguments even when no live mark has the name.
    for (int i = 5; i < argc; ++i) {
        const std::string cmd = argv[i];
        if (cmd == "new" && i + 1 < argc) {
            g_mark_manager.CreateNewMark(nullptr, 50, -1)->name = argv[++i];
        } else if (cmd == "edit" && i + 2 < argc) {
            COverlayMark *m = find(argv[i + 1]);
            if (m) {
                m->description = argv[i + 2];
                // The fresh modified time puts the edit after the last sync, so the next sync
                // sends it.
                m->SetModifiedNow();
                m->Dispatch(COverlayObject::APPEARANCE);
            }
            i += 2;
        } else if (cmd == "delete" && i + 1 < argc) {
            if (COverlayMark *m = find(argv[++i]))
                g_mark_manager.DeleteMark(m);
        } else if (cmd == "stall-save") {
            // From here on, the save after a reply blocks in StallingSaver.
            setSyncDataSaver(&staller);
        } else if (cmd == "sync" || cmd == "syncall") {
            int done = 0;
            // DONE reports how many completions ran: 0 when the sync failed or was refused.
            if (cmd == "sync")
                CloudSync::DoCloudSync(OV_HWND(), [&done] { ++done; });
            else
                CloudSync::SyncAllFromCloud(OV_HWND(), [&done] { ++done; });
            ovtest::waitUntil([] { return !CloudSync::isRunning(); });
            std::printf("DONE %d\n", done);
        }
    }
    // Saved before printing, so the next client run on this profile loads what this one ended
    // with.
    g_mark_manager.SaveIfNeeded();
    QJsonArray marks;
    // Live marks only, with ids in hex, so two profiles can be compared by id.
    for (const COverlayMark *m : g_mark_manager.marks)
        if (!m->isDeleted())
            marks.append(QJsonObject{{"name", QString::fromStdString(m->name)},
                                     {"text", QString::fromStdString(m->description)},
                                     {"id", QString::number(m->object_id, 16)}});
    std::printf("MARKS %s\n", QJsonDocument(marks).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return 0;
}

// done stays -1 when no DONE line was printed; finished is set only by the MARKS line, which the
// client prints last.
struct ClientRun
{
    QStringList boxes;
    QJsonArray marks;
    int done = -1;
    bool finished = false;
};

ClientRun parseClient(const QByteArray &output)
{
    ClientRun run;
    // Lines without a known prefix are ignored.
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("BOX "))
            run.boxes << QString::fromUtf8(line.mid(4));
        else if (line.startsWith("MARKS "))
            run.marks = QJsonDocument::fromJson(line.mid(6)).array(), run.finished = true;
        else if (line.startsWith("DONE "))
            run.done = line.mid(5).toInt();
    }
    return run;
}

// The live marks as "name=text" in name order.
QStringList summary(const QJsonArray &marks)
{
    // Sorted, so two profiles compare equal whatever order their marks are in, e.g. {"M
    // (conflict)=fromB", "M=fromA"}.
    QStringList out;
    for (const QJsonValue &v : marks)
        out << v["name"].toString() + "=" + v["text"].toString();
    out.sort();
    return out;
}

} // namespace

// One rig serves all tests; init() resets its store and its record of posts before each one.
class tst_CloudSync : public QObject
{
    Q_OBJECT

    QString m_root; // the rig's fixture folder
    // Parent of the rig's fixture folder and of every client profile folder.
    QTemporaryDir m_profiles;
    std::unique_ptr<ovtest::Rig> m_rig;
    // Every message box shown in this process, as title|text.
    QStringList m_boxes;
    int m_busy = 0;

    // Runs this binary in client mode on a profile folder under m_profiles. A timeout or nonzero
    // exit logs the last 4000 bytes of stderr, but the parsed output is returned anyway, so
    // callers check finished or done.
    ClientRun client(const QString &profile, const QStringList &commands)
    {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(),
                QStringList{"--client", m_profiles.path() + "/" + profile, QString::number(m_rig->httpsPort()),
                            m_rig->caFile()} +
                    commands);
        if (!p.waitForFinished(ovtest::kHangMs) || p.exitCode() != 0)
            qWarning() << p.readAllStandardError().right(4000);
        const QByteArray out = p.readAllStandardOutput();
        // Setting SYNC_TEST_TRACE in the environment prints each client's output for debugging.
        if (qEnvironmentVariableIsSet("SYNC_TEST_TRACE"))
            qDebug().noquote() << profile << commands << out << p.readAllStandardError().right(3000);
        return parseClient(out);
    }

    // The objects and icons that the service holds for the test user.
    QJsonObject store()
    {
        return m_rig->command({{"cmd", "sync_store"}, {"user", kUser}})["store"].toObject();
    }
    // Requests as decoded by the service's own reader.
    QJsonArray syncLog() { return m_rig->command({{"cmd", "sync_log"}})["requests"].toArray(); }

    // QVERIFY returns only from this helper, so the calling test carries on after a hang; the done
    // callback and the anchor pass straight to the driver.
    void runSync(bool all = false, std::function<void()> done = {}, OV_HWND anchor = OV_HWND())
    {
        if (all)
            CloudSync::SyncAllFromCloud(anchor, std::move(done));
        else
            CloudSync::DoCloudSync(anchor, std::move(done));
        QVERIFY(ovtest::waitUntil([] { return !CloudSync::isRunning(); }));
    }

    // Sets up the merge of a reply built in the test, as the driver would.
    bool applyReply(const QByteArray &bytes)
    {
        // Starts from a fresh state with this sync at now and the last one 100 s earlier. A local
        // mark modified between the two counts as edited since the last sync, which
        // mergeKeepsLocalEditsAndDropsHolds relies on.
        CloudSync::ExchangeState &st = CloudSync::state();
        st = CloudSync::ExchangeState();
        st.time_of_this_sync = CHeartbeat::Timestamp();
        st.last_sync_time = st.time_of_this_sync - 100;
        CSerializable::InStream in;
        if (!in.Open(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())))
            return false;
        {
            // The head section is passed over without reading its fields, so ReadReplyBody starts
            // at the lists section.
            CSerializable::Section head(in);
        }
        CloudSync::Reply r;
        // A reply that fails to read returns false before MergeReply runs; this is what the whole
        // column of replyEdgeCases checks.
        if (!CloudSync::ReadReplyBody(in, r))
            return false;
        CloudSync::MergeReply(r, &in);
        return true;
    }

    // Change flags are cleared too, so the emptied managers have nothing to save or send.
    static void clearLocal()
    {
        g_mark_manager.ClearAll();
        g_track_manager.ClearAll();
        g_mark_manager.marks_changed = g_mark_manager.routes_changed = false;
        g_track_manager.changed = false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The rig's sync service runs under Python, so the test stops here without it.
        QVERIFY2(QProcess::execute(ovtest::python(), {"-c", "pass"}) == 0, "python3 is needed");
        PersistantData::LoadAll("synctest");
        setMessageBoxPresenter([this](CMessageBoxRequest &r) { m_boxes << QString::fromStdString(r.title + "|" + r.text); });
        m_root = m_profiles.path() + "/rigroot";
        QDir().mkpath(m_root + "/cgi-bin");
        // The rig serves m_root for the service host; a sync.cgi written there answers with fixed
        // bytes instead of the emulated service.
        m_rig = std::make_unique<ovtest::Rig>(m_root, QStringList{QString::fromStdString(CServiceHosts::web_service_host)});
        QVERIFY(m_rig->isRunning());
        QVERIFY(m_rig->routeHost(CServiceHosts::web_service_host));
    }

    void init()
    {
        clearLocal();
        // Forgets every user's sync time, so each test's first request goes out with last 0.
        CloudSync::ClearLastSyncTime();
        QDir(QString::fromStdString(CIconManager::iconsFolder())).removeRecursively();
        // A fixture reply left by failures or saveBeforeSyncTime is removed, so the emulated
        // service answers again.
        QFile::remove(m_root + "/cgi-bin/sync.cgi");
        m_rig->command({{"cmd", "sync_reset"}});
        // Forgets the posts recorded so far, so counts of requests start at zero.
        m_rig->clear();
        m_boxes.clear();
        g_user_account.user_name = kUser;
        // notSignedIn clears the password, so both credentials are set again here.
        g_user_account.password = kPassword;
        // Drops any saver a previous test installed.
        setSyncDataSaver(nullptr);
    }

    void cleanupTestCase()
    {
        clearLocal();
        m_rig.reset();
    }

    // The request as the service's own reader sees it: header fields, the
    // objects changed since the last sync, icons (one too large for a record
    // left out, the count matching), and the record sent with its goto flag
    // cleared and this sync's time less 0.1 s while the mark keeps its own.
    void requestFields()
    {
        // A gets a goto, so the sent record can be checked for a cleared flag while navigation
        // here continues.
        COverlayMark *a = g_mark_manager.CreateNewMark(nullptr, 50, -1);
        a->name = "A";
        const double ownTime = a->modified_time;
        g_mark_manager.SetGoto(a);
        COverlayMark *quiet = g_mark_manager.CreateNewMark(nullptr, 51, -1);
        // A do-not-sync mark, which must not appear in the request.
        quiet->setDoNotSync(true);
        auto *route = newRoute("R", 2);
        g_mark_manager.routes.push_back(route);
        auto *track = new COverlayTrack;
        track->name = "T";
        for (int i = 0; i < 3; ++i)
            track->addPoint(CTrackPoint{50 + i * 0.001, -1, 1.7e9 + i, 10, 0}, false);
        g_track_manager.push_back(track);
        const QString iconDir = QString::fromStdString(CIconManager::iconsFolder());
        QDir().mkpath(iconDir);
        const auto put = [&](const QString &name, qint64 size) {
            QFile f(iconDir + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(size, 'i'));
        };
        // Only a_xy.txt and b.png are expected in the request, in name order: huge.png is one byte
        // over 1,000,000, and notes.txt and the hidden file are not listed either.
        put("b.png", 10);
        put("a_xy.txt", 3);
        put("huge.png", 1000001);
        put("notes.txt", 5);
        put(".hidden.png", 5);

        // No fixture is in place, so this goes to the emulated service.
        runSync();
        const QJsonArray log = syncLog();
        QCOMPARE(log.size(), 1);
        const QJsonObject req = log[0].toObject();
        QCOMPARE(req["user"].toString(), QString(kUser));
        QCOMPARE(req["password"].toString(), QString(kPassword));
        QCOMPARE(req["version"].toInt(), 1);
        QCOMPARE(req["mode"].toInt(), 0);
        // No sync time yet, so last is 0.
        QCOMPARE(req["last"].toDouble(), 0.0);
        // Ids are compared as decimal strings, as the service's reader reports them.
        QCOMPARE(req["marks"].toArray(), QJsonArray{QString::number(a->object_id)});
        QCOMPARE(req["routes"].toArray(), QJsonArray{QString::number(route->object_id)});
        QCOMPARE(req["tracks"].toArray(), QJsonArray{QString::number(track->object_id)});
        QCOMPARE(req["icons"].toArray(),
                 (QJsonArray{QJsonObject{{"name", "a_xy.txt"}, {"size", 3}}, QJsonObject{{"name", "b.png"}, {"size", 10}}}));
        // Three objects: mark A, route R and track T; the route's waypoints and the do-not-sync
        // mark are not counted.
        QCOMPARE(m_boxes, QStringList{"Cloud Sync|Sync successful\n3 objects sent"});
        QCOMPARE(store()["icons"].toObject(), (QJsonObject{{"a_xy.txt", 3}, {"b.png", 10}}));

        // The record itself: read back without the exchange's filter.
        const QList<ovtest::Rig::Request> posts = m_rig->requests();
        // The rig's raw post: exactly one, to the service path, over TLS.
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].path, QString(CloudSync::kServicePath));
        QVERIFY(posts[0].tls);
        const QByteArray body = posts[0].body;
        CSerializable::InStream in;
        QVERIFY(in.Open(reinterpret_cast<const uint8_t *>(body.constData()), size_t(body.size())));
        {
            CSerializable::Section head(in);
        }
        // The lists section starts with the marks' count and the first id, followed by that mark's
        // record; declare_fblock fills the two fixed-size fields, and both must succeed.
        CSerializable::Section lists(in);
        int32_t count = 0;
        quint64 id = 0;
        QVERIFY(lists.declare_fblock(&count, 4) && lists.declare_fblock(&id, 8));
        QCOMPARE(count, 1);
        COverlayMark sent;
        QVERIFY(sent.Serialize(in));
        // The sent copy has the goto flag cleared even though A is still the navigation target.
        QCOMPARE(sent.goto_target, uint8_t(0));
        // The sent time is this sync's time less 0.1 s, compared exactly.
        QCOMPARE(sent.modified_time, req["this"].toDouble() - 0.1);
        QCOMPARE(a->modified_time, ownTime);
        QCOMPARE(g_mark_manager.goto_data.mark, a); // navigation here goes on
        // Ends the navigation so no goto remains for later tests.
        g_mark_manager.CancelNavigation();

        // The second sync sends nothing new and reads the time just written.
        m_boxes.clear();
        runSync();
        // The second request's last equals the first's this, read back from the sync time file.
        QCOMPARE(syncLog().last()["last"].toDouble(), req["this"].toDouble());
        QCOMPARE(syncLog().last()["marks"].toArray().size(), 0);
        QCOMPARE(m_boxes, QStringList{"Cloud Sync|Sync successful\nNo Changes"});
    }

    // Replies built here byte by byte, merged as the driver merges them.
    void replyEdgeCases_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QString>("marksAfter");
        QTest::addColumn<QStringList>("iconsThere");
        QTest::addColumn<QStringList>("iconsNot");
        // Read once when the table is built; applyReply later takes its own now, slightly later.
        const double now = CHeartbeat::Timestamp();
        // A new mark, id 0x21, modified 50 s ago.
        const QByteArray fresh = markRecord("New", 0x21, now - 50);
        const QByteArray noIcons = kEmpty;
        // Locally: live "Keep" (id 0x10) and an old tombstone "Gone" (id 0x11).
        QTest::newRow("marks count 0: untouched, unpurged")
            << reply(kEmpty + kEmpty + kEmpty, noIcons) << true << "Keep,Gone*" << QStringList() << QStringList();
        // One received mark: New goes in front of Keep, and the 20-day-old tombstone Gone is
        // purged, which the count-0 row does not do.
        QTest::newRow("new id lands in front, purge follows")
            << reply(list({{0x21, fresh}}) + kEmpty + kEmpty, noIcons) << true << "New,Keep" << QStringList()
            << QStringList();
        // A received tombstone for Keep removes it outright rather than leaving Keep*, and Gone is
        // purged too, so no mark remains.
        QTest::newRow("tombstone for a live mark")
            << reply(list({{0x10, markRecord("Keep", 0x10, now - 50, true)}}) + kEmpty + kEmpty, noIcons) << true
            << "" << QStringList() << QStringList();
        // A count over 1,000,000 makes the read fail before any merge.
        QTest::newRow("count 1,000,001")
            << reply(le32(1000001) + le64(0x21) + fresh + kEmpty + kEmpty, noIcons) << false << "Keep,Gone*"
            << QStringList() << QStringList();
        // 0xFFFFFFFF, read as -1, fails the same way.
        QTest::newRow("negative count") << reply(le32(quint32(-1)) + kEmpty + kEmpty, noIcons) << false
                                        << "Keep,Gone*" << QStringList() << QStringList();
        // The valid first entry is not merged either: the read fails at id 0, so MergeReply never
        // runs.
        QTest::newRow("id 0 mid-list merges nothing")
            << reply(le32(2) + le64(0x21) + fresh + le64(0) + fresh + kEmpty + kEmpty, noIcons) << false
            << "Keep,Gone*" << QStringList() << QStringList();
        // The routes list announces one entry but holds only 3 of its 8 id bytes; the complete
        // marks list before it is not merged either.
        QTest::newRow("routes list cut short merges no marks")
            << reply(list({{0x21, fresh}}) + le32(1) + le64(0x30).left(3), noIcons) << false << "Keep,Gone*"
            << QStringList() << QStringList();
        // Names with a parent step, a slash, or .. are each refused without stopping the loop.
        // good.png is written, and neither ../x.png nor a flattened b.png appears.
        QTest::newRow("icon ../x refused, the next taken")
            << reply(kEmpty + kEmpty + kEmpty, icons({{"../x.png", "evil"}, {"a/b.png", "evil"}, {"..", "e"},
                                                      {"good.png", "png"}}))
            << true << "Keep,Gone*" << QStringList{"good.png"} << QStringList{"../x.png", "b.png"};
        // 1001 announced icons are refused as a whole, so even the one present is not written,
        // while the reply still reads whole.
        QTest::newRow("1001 icons: none taken")
            << reply(kEmpty + kEmpty + kEmpty, icons({{"one.png", "1"}}, 1001)) << true << "Keep,Gone*"
            << QStringList() << QStringList{"one.png"};
        // A 0-byte icon is written as an empty file.
        QTest::newRow("icon of size 0") << reply(kEmpty + kEmpty + kEmpty, icons({{"empty.png", ""}})) << true
                                        << "Keep,Gone*" << QStringList{"empty.png"} << QStringList();
        // Three icons are announced. After first.png, big.png declares 1,000,001 bytes, over the
        // limit, with only 16 bytes following; the loop stops there and the reply still counts as
        // whole.
        QTest::newRow("icon size over the limit stops the loop")
            << reply(kEmpty + kEmpty + kEmpty,
                     icons({{"first.png", "1"}}, 3) + str("big.png") + le32(1000001) + QByteArray(16, 'x'))
            << true << "Keep,Gone*" << QStringList{"first.png"} << QStringList{"big.png"};
    }

    void replyEdgeCases()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, whole);
        QFETCH(QString, marksAfter);
        QFETCH(QStringList, iconsThere);
        QFETCH(QStringList, iconsNot);
        auto *keep = new COverlayMark;
        keep->name = "Keep";
        keep->object_id = 0x10;
        // Keep was last modified 1000 s ago, before applyReply's last sync, so a received record
        // replaces it without a conflict copy.
        keep->modified_time = CHeartbeat::Timestamp() - 1000;
        auto *gone = new COverlayMark;
        gone->name = "Gone";
        gone->object_id = 0x11;
        gone->deleted = 1;
        // A tombstone 20 days old, which the rows expect to be purged once marks are merged.
        gone->modified_time = CHeartbeat::Timestamp() - 20 * 86400.0;
        g_mark_manager.marks = {keep, gone};
        QCOMPARE(applyReply(bytes), whole);
        QCOMPARE(names(g_mark_manager.marks), marksAfter);
        const QString iconDir = QString::fromStdString(CIconManager::iconsFolder());
        for (const QString &name : iconsThere)
            QVERIFY2(QFile::exists(iconDir + "/" + name), qPrintable(name));
        for (const QString &name : iconsNot)
            QVERIFY2(!QFile::exists(iconDir + "/" + name), qPrintable(name));
        // ../x.png must not have landed in the app directory either.
        QVERIFY(!QFile::exists(QString::fromStdString(getAppDirectory()) + "/x.png"));
        if (QTest::currentDataTag() == QByteArray("icon of size 0"))
            QCOMPARE(QFileInfo(iconDir + "/empty.png").size(), 0);
    }

    // Received goto and following flags start no navigation; a local mark
    // edited since the last sync that a received record would overwrite is
    // kept as a copy under a new id; a received tombstone and a replaced
    // route drop the holds on them first.
    void mergeKeepsLocalEditsAndDropsHolds()
    {
        const double now = CHeartbeat::Timestamp();
        auto *edited = new COverlayMark;
        edited->name = "Edited";
        edited->description = "mine";
        edited->object_id = 0x40;
        edited->modified_time = now - 10; // after the last sync (now - 100)
        auto *target = new COverlayMark;
        target->name = "Target";
        target->object_id = 0x41;
        target->modified_time = now - 1000;
        g_mark_manager.marks = {edited, target};
        COverlayRoute *followed = newRoute("F", 3);
        followed->object_id = 0x50;
        followed->modified_time = now - 1000;
        g_mark_manager.routes = {followed};
        // Navigation toward Target, which the reply deletes.
        g_mark_manager.SetGoto(target);
        COverlayRoute *drawn = newRoute("D", 2);
        drawn->object_id = 0x51;
        drawn->modified_time = now - 1000;
        g_mark_manager.routes.push_back(drawn);
        // D is being drawn when the reply replaces it.
        g_mark_manager.drawing_route = drawn;

        COverlayMark theirs;
        theirs.name = "Edited";
        theirs.description = "theirs";
        theirs.object_id = 0x40;
        theirs.modified_time = now - 50;
        COverlayRoute *newFollowed = newRoute("F", 2);
        // The received route carries a following flag and a waypoint goto; neither may start
        // navigation.
        newFollowed->following = 1;
        newFollowed->waypoints[0]->goto_target = 1;
        newFollowed->object_id = 0x52;
        newFollowed->modified_time = now - 50;
        const QByteArray followedRecord = record(*newFollowed);
        // Only the record's bytes are needed, so the object is freed at once.
        delete newFollowed;
        COverlayRoute *drawnTheirs = newRoute("D2", 2);
        drawnTheirs->object_id = 0x51;
        drawnTheirs->modified_time = now - 50;
        const QByteArray drawnRecord = record(*drawnTheirs);
        delete drawnTheirs;

        auto *recorded = new COverlayTrack;
        recorded->object_id = 0x60;
        recorded->modified_time = now - 1000;
        for (int i = 0; i < 3; ++i)
            recorded->addPoint(CTrackPoint{50 + i * 0.001, -1, 1.7e9 + i, 10, 0}, false);
        g_track_manager.push_back(recorded);
        // Recording into the track that the reply replaces.
        CTrackManager::doRecordTrack = true;
        COverlayTrack theirTrack;
        theirTrack.object_id = 0x60;
        theirTrack.modified_time = now - 50;
        for (int i = 0; i < 5; ++i)
            theirTrack.addPoint(CTrackPoint{51 + i * 0.001, -1, 1.7e9 + i, 10, 0}, false);

        QVERIFY(applyReply(reply(list({{0x40, record(theirs)},
                                         {0x41, markRecord("Target", 0x41, now - 50, true)},
                                         {0x42, markRecord("Go", 0x42, now - 50, false, true)}}) +
                                     list({{0x52, followedRecord}, {0x51, drawnRecord}}) +
                                     list({{0x60, record(theirTrack)}}),
                                 kEmpty)));
        // Recording into the replaced track ended first.
        QVERIFY(!CTrackManager::doRecordTrack);
        // The same object now holds the five received points.
        QCOMPARE(recorded->getTotalPoints(), 5);
        // Navigation: nothing started, the deleted target released.
        QVERIFY(!g_mark_manager.goto_data.mark);
        QVERIFY(!g_mark_manager.goto_data.route);
        QVERIFY(!g_mark_manager.drawing_route);
        for (COverlayRoute *r : g_mark_manager.routes) {
            QCOMPARE(r->following, uint8_t(0));
            for (COverlayMark *w : r->waypoints)
                QCOMPARE(w->goto_target, uint8_t(0));
        }
        for (COverlayMark *m : g_mark_manager.marks)
            QCOMPARE(m->goto_target, uint8_t(0));
        // Target is removed, Go is new and in front, and the local edit survives as a conflict
        // copy next to the received Edited.
        QCOMPARE(names(g_mark_manager.marks), QString("Go,Edited (conflict),Edited"));
        COverlayMark *copy = g_mark_manager.marks[1];
        QCOMPARE(copy->description, std::string("mine"));
        // The copy has a new, non-zero id.
        QVERIFY(copy->object_id != 0x40 && copy->object_id != 0);
        QVERIFY(copy->modified_time > CloudSync::state().time_of_this_sync); // goes out next time
        QCOMPARE(g_mark_manager.marks[2]->description, std::string("theirs"));
        QCOMPARE(g_mark_manager.marks[2]->object_id, quint64(0x40));
        // Counts Target, deleted by the received tombstone.
        QCOMPARE(CloudSync::state().local_objects_deleted, 1);

        // The same record once more changes nothing: no second copy.
        const int before = int(g_mark_manager.marks.size());
        QVERIFY(applyReply(reply(list({{0x40, record(theirs)}}) + kEmpty + kEmpty, kEmpty)));
        QCOMPARE(int(g_mark_manager.marks.size()), before);
    }

    // The driver's messages and what each failure leaves: no exchange file,
    // no sync time, nothing merged.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("fixture"); // the reply served; empty: a status
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("boxes");
        // A valid mark list, so any mark present afterwards would show that a merge took place.
        const QByteArray one = list({{0x77, markRecord("FromCloud", 0x77, CHeartbeat::Timestamp() - 5)}});
        // An empty fixture means the rig answers the post with this HTTP status.
        QTest::newRow("server error") << QByteArray() << 500 << QStringList{"Sync Error|Sync failed"};
        QTest::newRow("wrong magic") << reply(one + kEmpty + kEmpty, kEmpty, 0x2097BE28) << 0
                                     << QStringList{"Sync Failed|Invalid response from server"};
        // Bytes without the signature end the sync with no message at all.
        QTest::newRow("no file signature") << QByteArray("<html>oops</html>") << 0 << QStringList();
        // The routes list holds id 0 where an entry should be.
        QTest::newRow("malformed routes list") << reply(one + le32(1) + le64(0), kEmpty) << 0
                                               << QStringList{"Sync Failed|Data error: please try again"};
    }

    void failures()
    {
        QFETCH(QByteArray, fixture);
        QFETCH(int, status);
        QFETCH(QStringList, boxes);
        // Status rows inject a fault on the service path; the others serve the fixture bytes as
        // sync.cgi.
        if (status)
            m_rig->fault({{"path", CloudSync::kServicePath}, {"status", status}});
        else {
            QFile f(m_root + "/cgi-bin/sync.cgi");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(fixture);
        }
        int done = 0;
        runSync(false, [&done] { ++done; });
        QCOMPARE(m_boxes, boxes);
        // No completion runs for any failure.
        QCOMPARE(done, 0);
        QVERIFY(g_mark_manager.marks.empty());
        QCOMPARE(CloudSync::GetLastSyncTime(kUser), 0.0);
        // The exchange file is gone, no time was written, and nothing else was left in the folder.
        QVERIFY(QDir(QString::fromStdString(CloudSync::syncDataFolder())).entryList(QDir::Files).isEmpty());
    }

    // The exchange file is the owner's alone while it exists and is gone
    // afterwards; no file under the profile or the temp folder holds the
    // password; a leftover of a killed run goes at start-up.
    void exchangeFileIsPrivate()
    {
        g_mark_manager.CreateNewMark(nullptr, 1, 1)->name = "P";
        // The service holds the post, so the exchange file can be examined while the sync is in
        // flight.
        m_rig->fault({{"path", CloudSync::kServicePath}, {"hold", "post"}});
        CloudSync::DoCloudSync(OV_HWND(), {});
        QVERIFY(ovtest::waitUntil([this] { return !m_rig->requests().isEmpty(); }));
        const std::string path = CloudSync::syncDataFolder() + "/file.ovsync";
        struct stat st;
        QCOMPARE(::stat(path.c_str(), &st), 0);
        // The file is readable and writable by its owner only, inside a folder only the owner can
        // enter.
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(::stat(CloudSync::syncDataFolder().c_str(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        // Ids made for the request reached the marks file before the post.
        const quint64 id = g_mark_manager.marks[0]->object_id;
        // The id P was given for the request is already in the saved marks file, as its 8 bytes.
        QVERIFY(fileHolds(QString::fromStdString(g_mark_manager.marksPath()), le64(id)));
        m_rig->release("post");
        QVERIFY(ovtest::waitUntil([] { return !CloudSync::isRunning(); }));
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
        // After the exchange, every file in the home and XDG folders is searched for the password.
        for (const QString &root : {QDir::homePath(), QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")),
                                    QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME")),
                                    QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))}) {
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                QVERIFY2(!fileHolds(file, kPassword), qPrintable(file));
            }
        }
        // A leftover exchange file, as a killed run would leave it; RemoveLeftovers must delete
        // it.
        write_to_file(path, std::string("left over"));
        CloudSync::RemoveLeftovers();
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
    }

    // A request that cannot be written whole (a full disk) is never posted.
    void fullDiskRequest()
    {
        const QString folder = QString::fromStdString(CloudSync::syncDataFolder());
        // A 64 KiB tmpfs over the sync folder; mounting needs privileges, so the test is skipped
        // without them.
        if (!ovtest::mountSmallTmpfs(folder, 64 * 1024))
            QSKIP("cannot mount a tmpfs here");
        // 3000 descriptions of 40 bytes come to 120,000 bytes, well over 64 KiB, so writing the
        // request fails.
        for (int i = 0; i < 3000; ++i)
            g_mark_manager.CreateNewMark(nullptr, i * 0.001, 1)->description = std::string(40, 'x');
        runSync();
        QCOMPARE(m_boxes, QStringList{"Sync Error|Unable to write to local file"});
        // Nothing was posted, and the partly written file was removed.
        QVERIFY(m_rig->requests().isEmpty());
        QVERIFY(!QFile::exists(folder + "/file.ovsync"));
        ::umount2(folder.toLocal8Bit().constData(), MNT_DETACH);
    }

    // What came in is saved before the sync time is written; a failed save
    // writes no time and reports the failure.
    void saveBeforeSyncTime_data()
    {
        QTest::addColumn<bool>("saves");
        QTest::newRow("save works") << true;
        QTest::newRow("save fails") << false;
    }

    void saveBeforeSyncTime()
    {
        QFETCH(bool, saves);
        struct Saver : ISyncDataSaver
        {
            bool result = true;
            double timeAtSave = -1;
            int marksAtSave = 0;
            // Records the sync time and the mark count at the moment of saving. With result false,
            // the && skips SaveIfNeeded and the save reports failure.
            bool saveAllAppData() override
            {
                timeAtSave = CloudSync::GetLastSyncTime(kUser);
                marksAtSave = int(g_mark_manager.marks.size());
                return result && g_mark_manager.SaveIfNeeded();
            }
        } saver;
        saver.result = saves;
        setSyncDataSaver(&saver);
        QFile f(m_root + "/cgi-bin/sync.cgi");
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The served reply brings one mark, In.
        f.write(reply(list({{0x78, markRecord("In", 0x78, CHeartbeat::Timestamp() - 5)}}) + kEmpty + kEmpty, kEmpty));
        f.close();
        int done = 0;
        runSync(false, [&done] { ++done; });
        setSyncDataSaver(nullptr);
        // A time of 0 during the save shows that the time is written only after it.
        QCOMPARE(saver.timeAtSave, 0.0);
        // The received mark was merged before the save.
        QCOMPARE(saver.marksAtSave, 1);
        QCOMPARE(CloudSync::GetLastSyncTime(kUser) > 0, saves);
        // The completion runs only after a successful save.
        QCOMPARE(done, saves ? 1 : 0);
        QCOMPARE(m_boxes, saves ? QStringList{"Cloud Sync|Sync successful\n1 object received"}
                                : QStringList{"Sync Error|Unable to write to local file"});
    }

    // The sync of all: changes collected with the old time, every user's
    // time forgotten, the request in mode 2 with last 0, everything back
    // (icons too), and no sent line in the message.
    void syncAllFromCloud()
    {
        // A first ordinary sync puts Cloud and the icon c.svg on the service and sets a sync time.
        g_mark_manager.CreateNewMark(nullptr, 1, 1)->name = "Cloud";
        const QString iconDir = QString::fromStdString(CIconManager::iconsFolder());
        QDir().mkpath(iconDir);
        QVERIFY(write_to_file((iconDir + "/c.svg").toStdString(), std::string("<svg/>")));
        runSync();
        const double first = CloudSync::GetLastSyncTime(kUser);
        QVERIFY(first > 0);
        clearLocal();
        QDir(iconDir).removeRecursively();
        auto *old = new COverlayMark;
        old->name = "Old";
        old->object_id = 0x99;
        // Old predates the first sync time and Fresh follows it, which decides what the sync of
        // all still sends.
        old->modified_time = first - 10;
        g_mark_manager.marks.push_back(old);
        COverlayMark *fresh = g_mark_manager.CreateNewMark(nullptr, 2, 2);
        fresh->name = "Fresh";
        fresh->modified_time = first + 1;
        // Another user's time, which the sync of all must clear as well.
        QVERIFY(CloudSync::SetLastSyncTime("other", 5));
        m_boxes.clear();
        int done = 0;
        runSync(true, [&done] { ++done; });
        QCOMPARE(done, 1);
        const QJsonObject req = syncLog().last().toObject();
        QCOMPARE(req["mode"].toInt(), 2);
        QCOMPARE(req["last"].toDouble(), 0.0);
        QCOMPARE(req["marks"].toArray().size(), 1); // Fresh; Old predates the old time
        QCOMPARE(g_mark_manager.sync_mode, 2);
        // Cloud and c.svg come back from the service, while both local marks stay.
        QCOMPARE(names(g_mark_manager.marks), QString("Cloud,Old,Fresh"));
        QVERIFY(QFile::exists(iconDir + "/c.svg"));
        QCOMPARE(CloudSync::GetLastSyncTime("other"), 0.0);
        QVERIFY(CloudSync::GetLastSyncTime(kUser) >= first); // written anew after the clear
        QCOMPARE(m_boxes, QStringList{"Cloud Sync|Sync successful\n2 objects received"});
    }

    // Time files by exact user name; clearing forgets every user's.
    void syncTimePerUser()
    {
        // Names that differ only in case, by a space or a slash, or in symbols, and two
        // 41-character names that differ only in their last character; each must keep its own
        // time.
        const QStringList users{"walker", "Walker", "a b", "ab", "a/b", "x.y+z@w", QString(40, 'n') + "1",
                                QString(40, 'n') + "2"};
        for (int i = 0; i < users.size(); ++i)
            QVERIFY(CloudSync::SetLastSyncTime(users[i].toStdString(), 1000.0 + i));
        for (int i = 0; i < users.size(); ++i)
            QCOMPARE(CloudSync::GetLastSyncTime(users[i].toStdString()), 1000.0 + i);
        // The file is named time. followed by the user name as given.
        QCOMPARE(QString::fromStdString(CloudSync::timeFilePath("walker")),
                 QString::fromStdString(CloudSync::syncDataFolder()) + "/time.walker");
        // The time file holds exactly 8 bytes.
        QCOMPARE(QFileInfo(QString::fromStdString(CloudSync::timeFilePath("ab"))).size(), 8);
        CloudSync::ClearLastSyncTime();
        for (const QString &user : users)
            QCOMPARE(CloudSync::GetLastSyncTime(user.toStdString()), 0.0);
    }

    // One exchange at a time; a reply after its anchor closed still merges
    // but runs no completion; every completion runs once.
    void oneAtATimeAndClosedAnchor()
    {
        m_rig->fault({{"path", CloudSync::kServicePath}, {"hold", "post"}});
        // A live item the sync is anchored to; deleting it while the post is held closes the
        // anchor.
        auto *anchor = new QQuickItem;
        int done = 0;
        CloudSync::DoCloudSync(OV_HWND(anchor), [&done] { ++done; });
        QVERIFY(CloudSync::isRunning());
        int second = 0;
        // Refused with a message while the first sync runs; its completion never runs.
        CloudSync::DoCloudSync(OV_HWND(), [&second] { ++second; });
        QCOMPARE(m_boxes, QStringList{"Cloud Sync|A sync is already in progress."});
        QVERIFY(ovtest::waitUntil([this] { return !m_rig->requests().isEmpty(); }));
        delete anchor;
        m_rig->release("post");
        QVERIFY(ovtest::waitUntil([] { return !CloudSync::isRunning(); }));
        QCOMPARE(done, 0);
        QCOMPARE(second, 0);
        QCOMPARE(m_rig->requests().size(), 1);
        // The held reply still merged and wrote the sync time, although done stayed 0.
        QVERIFY(CloudSync::GetLastSyncTime(kUser) > 0);
        m_boxes.clear();
        // A new sync without the closed anchor completes normally.
        runSync(false, [&done] { ++done; });
        QCOMPARE(done, 1);
    }

    // Not signed in: no exchange, no message, no completion.
    void notSignedIn()
    {
        // With the password empty, the account counts as not signed in.
        g_user_account.password.clear();
        int done = 0;
        runSync(false, [&done] { ++done; });
        QCOMPARE(done, 0);
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(m_rig->requests().isEmpty());
    }

    // Two profiles edit one mark and sync in either order; a round later
    // both hold both versions. A third profile takes everything with the
    // sync of all.
    void twoClientsEditOneMark_data()
    {
        QTest::addColumn<QString>("first");
        QTest::newRow("A syncs first") << "A";
        QTest::newRow("B syncs first") << "B";
    }

    void twoClientsEditOneMark()
    {
        QFETCH(QString, first);
        // Profiles persist in m_profiles across rows, so each row's folder names differ by a hash
        // of its parameter.
        const QString tag = QString::number(qHash(first)) + "-edit";
        const QString a = tag + "A", b = tag + "B";
        // A creates M with the text start and syncs; B's first sync receives it.
        QVERIFY(client(a, {"new", "M", "edit", "M", "start", "sync"}).finished);
        const ClientRun bStart = client(b, {"sync"});
        QCOMPARE(summary(bStart.marks), QStringList{"M=start"});
        QVERIFY(client(a, {"edit", "M", "fromA"}).finished);
        QVERIFY(client(b, {"edit", "M", "fromB"}).finished);
        const QString x = first == "A" ? a : b, y = first == "A" ? b : a;
        ClientRun rx, ry;
        // Two rounds in the chosen order, then x once more, so both profiles have seen each
        // other's result.
        for (int round = 0; round < 2; ++round) {
            rx = client(x, {"sync"});
            ry = client(y, {"sync"});
            QCOMPARE(rx.done, 1);
            QCOMPARE(ry.done, 1);
        }
        rx = client(x, {"sync"});
        // The profile that synced first keeps M with its text; the other text survives as M
        // (conflict).
        const QStringList expected = first == "A" ? QStringList{"M (conflict)=fromB", "M=fromA"}
                                                  : QStringList{"M (conflict)=fromA", "M=fromB"};
        QCOMPARE(summary(rx.marks), expected);
        QCOMPARE(summary(ry.marks), expected);
        // The service holds exactly these two marks.
        QCOMPARE(store()["marks"].toObject().size(), 2);
        // A fresh profile C that syncs all receives the same two marks.
        const ClientRun c = client(tag + "C", {"syncall"});
        QCOMPARE(summary(c.marks), expected);
    }

    // One profile deletes the mark, the other edits it: the edit survives on
    // both, whichever syncs first.
    void deleteOnOneEditOnOther_data()
    {
        QTest::addColumn<bool>("deleterFirst");
        QTest::newRow("deletion synced first") << true;
        QTest::newRow("edit synced first") << false;
    }

    void deleteOnOneEditOnOther()
    {
        QFETCH(bool, deleterFirst);
        const QString tag = deleterFirst ? "delfirst" : "editfirst";
        const QString a = tag + "A", b = tag + "B";
        QVERIFY(client(a, {"new", "M", "sync"}).finished);
        QVERIFY(client(b, {"sync"}).finished);
        // A deletes M while B edits it, both before syncing again.
        QVERIFY(client(a, {"delete", "M"}).finished);
        QVERIFY(client(b, {"edit", "M", "kept"}).finished);
        const QString x = deleterFirst ? a : b, y = deleterFirst ? b : a;
        ClientRun ra, rb;
        for (int round = 0; round < 2; ++round) {
            client(x, {"sync"});
            client(y, {"sync"});
        }
        ra = client(a, {"sync"});
        rb = client(b, {"sync"});
        QCOMPARE(ra.marks.size(), 1);
        QCOMPARE(rb.marks.size(), 1);
        QCOMPARE(ra.marks[0].toObject()["text"].toString(), QString("kept"));
        // Both profiles hold the edited mark under the same id.
        QCOMPARE(rb.marks[0].toObject()["id"], ra.marks[0].toObject()["id"]);
    }

    // A client killed while the service holds its post, and one killed
    // after the reply came in but before it was saved: the next run ends as
    // an unbroken one, without duplicates.
    void killedMidSync_data()
    {
        QTest::addColumn<bool>("afterReply");
        QTest::newRow("post stalled") << false;
        QTest::newRow("after the reply, before the save") << true;
    }

    void killedMidSync()
    {
        QFETCH(bool, afterReply);
        const QString tag = afterReply ? "killsave" : "killpost";
        // Another profile has something to receive.
        QVERIFY(client(tag + "O", {"new", "Other", "sync"}).finished);
        // O's post is forgotten, so the wait below sees only the killed client's post.
        m_rig->clear();
        QStringList commands{"new", "Mine", "sync"};
        // stall-save comes before sync, so the saver is in place when the reply arrives.
        if (afterReply)
            commands = QStringList{"new", "Mine", "stall-save", "sync"};
        else
            m_rig->fault({{"path", CloudSync::kServicePath}, {"hold", "post"}});
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(),
                QStringList{"--client", m_profiles.path() + "/" + tag, QString::number(m_rig->httpsPort()),
                            m_rig->caFile()} +
                    commands);
        QByteArray out;
        if (afterReply)
            QVERIFY(ovtest::waitUntil([&] {
                // Stdout is read in 50 ms slices until SAVING shows the client is blocked in its
                // save.
                p.waitForReadyRead(50);
                out += p.readAllStandardOutput();
                return out.contains("SAVING");
            }));
        else
            QVERIFY(ovtest::waitUntil([this] { return !m_rig->requests().isEmpty(); }));
        // QProcess::kill sends SIGKILL on Unix, so the client gets no chance to clean up.
        p.kill();
        QVERIFY(p.waitForFinished(ovtest::kHangMs));
        m_rig->clear(); // a stalled post goes on: the service keeps what it carried
        // runClient points XDG_DATA_HOME here, so any exchange file would lie under it.
        const QString exchange = m_profiles.path() + "/" + tag + "/data";
        // The next run must complete and hold each mark once.
        const ClientRun next = client(tag, {"sync"});
        QCOMPARE(next.done, 1);
        QCOMPARE(summary(next.marks), (QStringList{"Mine=", "Other="}));
        const ClientRun again = client(tag, {"sync"});
        QCOMPARE(summary(again.marks), (QStringList{"Mine=", "Other="}));
        // No duplicate reached the service either.
        QCOMPARE(store()["marks"].toObject().size(), 2);
        // No exchange file, nor any name derived from it, is left.
        QDirIterator it(exchange, {"file.ovsync*"}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(!it.hasNext());
        // No file in the killed profile holds the password.
        QDirIterator all(m_profiles.path() + "/" + tag, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (all.hasNext()) {
            const QString file = all.next();
            QVERIFY2(!fileHolds(file, kPassword), qPrintable(file));
        }
    }
};

int main(int argc, char **argv)
{
    // Client mode returns before isolateUserFolders and the test object, since runClient sets up
    // its profile's folders itself.
    if (argc >= 5 && std::strcmp(argv[1], "--client") == 0)
        return runClient(argc, argv);
    ovtest::isolateUserFolders();
    QGuiApplication app(argc, argv);
    tst_CloudSync test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CloudSync.moc"
