// Tracks: the tracks file through the independent reader (tests/core/
// ovformats.py), older records, dropped records, damaged files, a full disk,
// saves in the background while recording and a writer killed while
// recording; recording from fixes published on the
// data bus; statistics against gpsbabel's reading of real GPX files and
// GeodSolve's geodesics (tests/overlays/trackstats.py).
#include "core/DataSource.h"
#include "core/Heartbeat.h"
#include "core/MessageBox.h"
#include "core/SaveNotice.h"
#include "core/PersistantData.h"
#include "core/platform_utils.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayAutosave.h"
#include "AutosaveScope.h"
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
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include <sys/mount.h>

namespace {

QJsonObject runPython(const QString &script, const QStringList &arguments)
{
    QProcess p;
    p.start(ovtest::python(), QStringList{ovtest::sourceDir() + script} + arguments);
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QJsonObject readTracks(const std::string &path)
{
    return runPython("/tests/core/ovformats.py", {"read-overlays", "tracks", QString::fromStdString(path)});
}

QByteArray fileBytes(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Moves the program's clock `seconds` ahead of the system clock.
void setClock(double seconds)
{
    CDataSource::timestamp_correction = seconds;
    if (CDataSource *source = Listener<CHeartbeat>::pDatasource)
        source->ClearTimestamp();
}

void resetManager(const QString &folder)
{
    CTrackManager &m = g_track_manager;
    m.ClearAll();
    m.folder = folder.toStdString();
    m.changed = false;
    CTrackManager::doRecordTrack = false;
    setClock(0);
    COverlayGPSPosition::theLatestPosition.fix_status = 0;
}

COverlayTrack *makeTrack(int points, const char *name = "T", double lat0 = 45, double step = 0.001)
{
    auto *track = new COverlayTrack;
    track->name = name;
    for (int i = 0; i < points; ++i) {
        CTrackPoint p;
        p.lat = lat0 + i * step;
        p.lon = 13.5;
        p.time = 1.6e9 + i * 10;
        p.altitude = float(100 + i);
        track->addPoint(p, false);
    }
    g_track_manager.push_back(track);
    return track;
}

// Metres north as degrees of latitude near 45°N.
constexpr double kMetresPerDegree = 111132.95;

struct Fix
{
    double t;        // seconds after the first fix
    double north;    // metres north of the first fix
    bool changed = true;
    float accuracy = 0;
    float knots = 2;
    double lat = 0;  // used instead of `north` when not 0
};

void publish(const Fix &f)
{
    CDataGPSPosition fix;
    fix.fix_status = 1;
    fix.latitude = f.lat != 0 ? f.lat : 45 + f.north / kMetresPerDegree;
    fix.longitude = 13.5;
    fix.fix_time = 1.7e9 + f.t;
    fix.accuracy = f.accuracy;
    fix.altitude = 50;
    if (f.changed) {
        fix.direction_source = CDataSpeedDirection::SOURCE_GPS;
        fix.gps_speed = f.knots;
        fix.averaged_speed = f.knots;
        fix.dir_east = 1;
        fix.avg_north = 1;
    }
    Listener<CDataGPSPosition>::Publish(fix);
}

// The writer of the crash test: records fix after fix and saves every few,
// reporting the number of points each finished save holds.
int runRecorder(const QString &folder)
{
    resetManager(folder);
    CTrackManager::doRecordTrack = true;
    for (int i = 0;; ++i) {
        publish(Fix{i * 30.0, i * 50.0});
        if (i % 7 == 6 && g_track_manager.SaveIfNeeded())
            std::printf("saved %d\n", g_track_manager.back()->getTotalPoints());
        std::fflush(stdout);
    }
}

// The points of a track record of the independent reader (consecutive
// sections share one).
int pointsOf(const QJsonObject &track)
{
    const QJsonArray sections = track.value("sections").toArray();
    int points = 0;
    for (const auto &s : sections)
        points += int(s.toObject().value("points").toArray().size());
    return points - std::max(0, int(sections.size()) - 1);
}

struct Recorded : Listener<COverlayTrack>
{
    int count = 0;
    void OnUpdate(COverlayTrack &) override { ++count; }
};
struct States : Listener<CTrackManager>
{
    int count = 0;
    void OnUpdate(CTrackManager &) override { ++count; }
};

} // namespace

Q_DECLARE_METATYPE(QList<Fix>)

class tst_Tracks : public QObject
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
        PersistantData::LoadAll("tracktest");
    }

    void init()
    {
        static int n = 0;
        m_folder = m_dir.path() + "/t" + QString::number(++n);
        QDir().mkpath(m_folder);
        resetManager(m_folder);
        m_boxes = 0;
    }

    void cleanup()
    {
        resetManager(m_folder);
        COverlayGPSPosition::theLatestPosition.fix_status = 0;
    }

    // ---- The file ------------------------------------------------------------------------------

    // What the program writes reads field by field with the independent
    // reader: the shared section points, zero padding, the end byte.
    void fileDecodesIndependently()
    {
        CTrackManager &m = g_track_manager;
        COverlayTrack *t = makeTrack(65, "Walk");
        t->description = "hills";
        t->category = "Trips:2024";
        t->line_appearance.width = 3.5f;
        t->line_appearance.style = 2;
        t->setLocked(true);
        CTrackPoint odd;
        odd.lat = 46;
        odd.lon = 14;
        odd.time = 1.7e9;
        odd.padding = 0xDEADBEEF; // whatever memory held
        t->addPoint(odd, false);
        const uint64_t id = t->GetObjectID();
        QCOMPARE(t->sections.size(), size_t(2));
        QCOMPARE(t->sections[1]->count, 3);
        QCOMPARE(t->getTotalPoints(), 66);
        m.default_track.name = "Track #";
        QVERIFY(m.SaveIfNeeded());
        QVERIFY(!m.changed);

        const QJsonObject o = readTracks(m.tracksPath());
        QVERIFY2(o.value("end").toBool() && !o.value("skipped").toBool(), qPrintable(QJsonDocument(o).toJson()));
        const QJsonArray records = o.value("records").toArray();
        QCOMPARE(records.size(), 1);
        const QJsonObject r = records[0].toObject();
        QCOMPARE(r.value("name").toString(), QString("Walk"));
        QCOMPARE(r.value("description").toString(), QString("hills"));
        QCOMPARE(r.value("category").toString(), QString("Trips:2024"));
        QCOMPARE(r.value("line_width").toDouble(), 3.5);
        QCOMPARE(r.value("line_style").toInt(), 2);
        QCOMPARE(r.value("color").toArray(), (QJsonArray{0.0, 0.0, 0.0, 1.0}));
        QCOMPARE(r.value("sync").toObject().value("locked").toInt(), 1);
        QCOMPARE(r.value("sync").toObject().value("object_id").toString(),
                 QString::number(qulonglong(id), 16).toUpper());
        const QJsonArray sections = r.value("sections").toArray();
        QCOMPARE(sections.size(), 2);
        const QJsonArray first = sections[0].toObject().value("points").toArray();
        const QJsonArray second = sections[1].toObject().value("points").toArray();
        QCOMPARE(first.size(), 64);
        QCOMPARE(second.size(), 3);
        QCOMPARE(second[0].toObject(), first[63].toObject()); // the shared point
        for (const auto &s : sections) {
            QCOMPARE(s.toObject().value("element").toInt(), 32);
            QCOMPARE(s.toObject().value("marker").toInt(), 89);
            for (const auto &p : s.toObject().value("points").toArray())
                QCOMPARE(p.toObject().value("padding").toInt(), 0);
        }
        QCOMPARE(first[2].toObject().value("lat").toDouble(), 45.002);
        QCOMPARE(first[2].toObject().value("time").toDouble(), 1.6e9 + 20);
        QCOMPARE(first[2].toObject().value("altitude").toDouble(), 102.0);
        QCOMPARE(o.value("template").toObject().value("name").toString(), QString("Track #"));

        // And back: the same points, the created time from the first point.
        m.ClearAll();
        QVERIFY(m.LoadFromFile());
        QVERIFY(!m.changed);
        QCOMPARE(m.size(), size_t(1));
        QCOMPARE(m[0]->getTotalPoints(), 66);
        QCOMPARE(m[0]->created_time, 1.6e9);
        QCOMPARE(m[0]->sections[1]->track, m[0]);
        QCOMPARE(m[0]->GetObjectID(), id);
        m.default_track.name.clear();
    }

    // Section records: without the end byte (an older file) an altitude of
    // exactly 0 means none; a count outside 0..64 drops that record only,
    // and the file is kept aside for the user.
    void sectionRecords_data()
    {
        QTest::addColumn<int>("marker");
        QTest::addColumn<int>("count");
        QTest::addColumn<float>("zeroAltitude");
        QTest::addColumn<int>("sectionsRead");
        QTest::newRow("with end byte") << 89 << 2 << 0.0f << 2;
        QTest::newRow("older, no end byte") << -1 << 2 << -9999.0f << 2;
        QTest::newRow("count 65 dropped") << 89 << 65 << 0.0f << 1;
    }
    void sectionRecords()
    {
        QFETCH(int, marker);
        QFETCH(int, count);
        QFETCH(float, zeroAltitude);
        QFETCH(int, sectionsRead);
        QJsonArray points;
        for (int i = 0; i < count; ++i)
            points.append(QJsonArray{45.0 + i * 1e-4, 13.0, 1e9 + i, i == 0 ? 0.0 : 7.0});
        QJsonObject first{{"points", points}};
        if (marker >= 0)
            first.insert("marker", marker);
        const QJsonObject good{{"points", QJsonArray{QJsonArray{46.0, 13.0, 0.0, 0.0}, QJsonArray{46.1, 13.0, 0.0, 0.0}}},
                               {"marker", 89}};
        const QJsonArray sync{1, 0, 1e9, 0, 1e9, 1, 0};
        const QJsonArray track{"Old", QJsonArray{0, 0, 1, 1}, 2.0,
                               QJsonArray{QJsonArray{QJsonArray{first}}, QJsonArray{QJsonArray{good}}}, "", 0, sync, ""};
        const QJsonArray templ{"", QJsonArray{0, 0, 0, 1}, 2.0, QJsonArray{}, "", 0, sync, ""};
        const QJsonArray values{QJsonArray{QJsonArray{QJsonArray{track}}, templ}};
        const QString schema =
            R"([{"section":[{"list":[{"section":["str","color","f32",{"list":[{"section":["trackpoints"]}]},"str","i32",{"section":["u64","u8","f64","u8","f64","u8","u8"]},"str"]}]},{"section":["str","color","f32",{"list":[{"section":["trackpoints"]}]},"str","i32",{"section":["u64","u8","f64","u8","f64","u8","u8"]},"str"]}]}])";
        CTrackManager &m = g_track_manager;
        const QJsonObject written =
            runPython("/tests/core/ovformats.py", {"write-ovtf", schema, QString(QJsonDocument(values).toJson(QJsonDocument::Compact)),
                                                   QString::fromStdString(m.tracksPath()), "0x0A2089E8"});
        QVERIFY(written.value("written").toBool());
        QVERIFY(m.LoadFromFile());
        QCOMPARE(m.size(), size_t(1));
        COverlayTrack *t = m[0];
        QCOMPARE(t->name, std::string("Old"));
        QCOMPARE(int(t->sections.size()), sectionsRead);
        if (sectionsRead == 2) {
            QCOMPARE(t->sections[0]->points[0].altitude, zeroAltitude);
            QCOMPARE(t->sections[0]->points[1].altitude, 7.0f);
            QCOMPARE(t->sections[1]->points[0].altitude, 0.0f); // this record has its end byte
        } else {
            QCOMPARE(t->sections[0]->points[0].lat, 46.0);
        }
        const bool dropped = sectionsRead == 1;
        QCOMPARE(QDir(m_folder).entryList({"tracks.ovtf.*.bad"}).size(), dropped ? 1 : 0);
        QCOMPARE(m_boxes, dropped ? 1 : 0);
    }

    // A file that does not read is renamed aside before anything is written
    // over it; the user is told; the next save writes a fresh file.
    void unreadableFileSetAside()
    {
        CTrackManager &m = g_track_manager;
        static const char raw[] = "\x49\xF2\xAC\x73\xBE\x09\x00\x00\x00\x01\x02\x03\x04 not a tracks file";
        const QByteArray junk(raw, sizeof raw - 1);
        {
            QFile f(QString::fromStdString(m.tracksPath()));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(junk);
        }
        QVERIFY(!m.LoadFromFile());
        QVERIFY(m.empty());
        QCOMPARE(m_boxes, 1);
        const QStringList aside = QDir(m_folder).entryList({"tracks.ovtf.*.bad"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(fileBytes((m_folder + "/" + aside[0]).toStdString()), junk);
        makeTrack(3, "After");
        m.changed = true;
        QVERIFY(m.SaveIfNeeded());
        QCOMPARE(readTracks(m.tracksPath()).value("records").toArray().size(), 1);
    }

    // The purge at a save, with the clock moved on: tombstones awaiting the
    // cloud for 14 days, trivial tracks, the "Chunk info" outlines.
    void purgeAtSave_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("doNotSync");
        QTest::addColumn<double>("age");
        QTest::addColumn<bool>("kept");
        QTest::newRow("tombstone 10 days") << 3 << "" << true << false << 10 * 86400.0 << true;
        QTest::newRow("tombstone 15 days") << 3 << "" << true << false << 15 * 86400.0 << false;
        QTest::newRow("private tombstone at once") << 3 << "" << true << true << 0.0 << false;
        QTest::newRow("chunk outline") << 5 << "Chunk info 12" << false << true << 0.0 << false;
        QTest::newRow("five points elsewhere") << 5 << "Walks" << false << true << 0.0 << true;
        QTest::newRow("one point, old") << 1 << "" << false << false << 15 * 86400.0 << false;
        QTest::newRow("old live track") << 3 << "" << false << false << 400 * 86400.0 << true;
    }
    void purgeAtSave()
    {
        QFETCH(int, points);
        QFETCH(QString, category);
        QFETCH(bool, deleted);
        QFETCH(bool, doNotSync);
        QFETCH(double, age);
        QFETCH(bool, kept);
        CTrackManager &m = g_track_manager;
        COverlayTrack *t = makeTrack(points);
        t->category = category.toStdString();
        t->do_not_sync = doNotSync ? 2 : 0;
        if (!doNotSync)
            t->GetObjectID(); // known to the cloud: its deletion must reach it
        if (deleted)
            m.DeleteTrack(t);
        t->modified_time = GetTimeNow();
        setClock(age);
        m.changed = true;
        QVERIFY(m.SaveIfNeeded());
        QCOMPARE(m.size(), size_t(kept ? 1 : 0));
        QCOMPARE(readTracks(m.tracksPath()).value("records").toArray().size(), kept ? 1 : 0);
    }

    void sameData_data()
    {
        QTest::addColumn<double>("dlat");
        QTest::addColumn<bool>("same");
        QTest::newRow("1e-5") << 1e-5 << true;
        QTest::newRow("2e-5") << 2e-5 << false;
    }
    void sameData()
    {
        QFETCH(double, dlat);
        QFETCH(bool, same);
        COverlayTrack *a = makeTrack(3, "Same");
        COverlayTrack *b = makeTrack(3, "Same");
        b->sections[0]->points[2].lat += dlat;
        QCOMPARE(a->sameData(b), same);
        QCOMPARE(g_track_manager.alreadyHave(b), true); // b is in the list itself
    }

    // A full disk fails the save: the file stays due and the old file stays.
    void fullDiskKeepsChangedAndOldFile()
    {
        CTrackManager &m = g_track_manager;
        const QString disk = m_folder + "/small";
        QDir().mkpath(disk);
        if (!ovtest::mountSmallTmpfs(disk, 64 * 1024))
            QSKIP("cannot mount a tmpfs here");
        m.folder = disk.toStdString();
        makeTrack(10, "first");
        QVERIFY(m.SaveIfNeeded());
        const QByteArray before = fileBytes(m.tracksPath());
        makeTrack(3000, "big");
        QVERIFY(!m.SaveIfNeeded());
        QVERIFY(m.changed);
        QCOMPARE(fileBytes(m.tracksPath()), before);
        m.ClearAll();
        umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    }

    // ---- Saves while the program runs -----------------------------------------------------------

    // While recording, the track is on disk within the growth delay of its
    // first unsaved point, however often points come: the points that
    // follow join that save and do not put it off. An edit is on disk within
    // the edit delay, sooner than a growth save that still waits.
    void autosaveWhileRecording()
    {
        using namespace std::chrono_literals;
        CTrackManager &m = g_track_manager;
        const AutosaveScope on;
        const auto saved = [&m] {
            return QTest::qWaitFor([&m] { return !m.changed; }, ovtest::kHangMs) &&
                   CSerializable::FinishBackgroundSaves(m.tracksPath());
        };
        const auto onlyTrack = [&m] {
            const QJsonArray records = readTracks(m.tracksPath()).value("records").toArray();
            return records.size() == 1 ? records[0].toObject() : QJsonObject();
        };
        COverlayAutosave::growth_delay = 0ms;
        COverlayAutosave::edit_delay = 1h;
        CTrackManager::doRecordTrack = true;
        publish({0, 0});
        COverlayAutosave::growth_delay = 1h;
        publish({30, 100});
        QVERIFY(saved());
        QCOMPARE(pointsOf(onlyTrack()), 2);

        publish({60, 200});
        COverlayAutosave::edit_delay = 0ms;
        m.back()->name = "Passage";
        m.back()->Dispatch(COverlayObject::APPEARANCE);
        QVERIFY(saved());
        QCOMPARE(onlyTrack().value("name").toString(), QString("Passage"));
        QCOMPARE(pointsOf(onlyTrack()), 3);
        QCOMPARE(m_boxes, 0);
    }

    // A background save leaves the list alone: the chart outlines that the
    // map details show (trivial tracks, never saved) stay on show, and a
    // deleted track stays until the program's own save purges it; neither
    // is in the file.
    void backgroundSaveLeavesTheListAlone()
    {
        CTrackManager &m = g_track_manager;
        COverlayTrack *outline = makeTrack(5, "outline");
        outline->category = "Chunk info";
        outline->do_not_sync = 2;
        outline->unsaved = true;
        COverlayTrack *gone = makeTrack(3, "gone");
        gone->do_not_sync = 2;
        m.DeleteTrack(gone);
        makeTrack(3, "kept");
        m.SaveInBackground();
        QVERIFY(CSerializable::FinishBackgroundSaves(m.tracksPath()));
        QCOMPARE(m.size(), size_t(3));
        const QJsonArray records = readTracks(m.tracksPath()).value("records").toArray();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].toObject().value("name").toString(), QString("kept"));
        m.changed = true;
        QVERIFY(m.SaveIfNeeded());
        QCOMPARE(m.size(), size_t(1));
        QCOMPARE(readTracks(m.tracksPath()).value("records").toArray(), records);
    }

    // A background save that fails makes the file due again and is told;
    // the save of everything (the one at quit) then writes the track, also
    // when the failure has not reached the manager yet.
    void failedBackgroundSaveKeepsTheTrack()
    {
        CTrackManager &m = g_track_manager;
        TellIfNotSaved(true); // nothing told before
        const QString blocker = m_folder + "/blocker";
        QVERIFY(QFile(blocker).open(QIODevice::WriteOnly));
        m.folder = (blocker + "/data").toStdString();
        makeTrack(70, "kept");
        m.SaveInBackground();
        QVERIFY(!m.changed);
        QVERIFY(!CSerializable::FinishBackgroundSaves(m.tracksPath()));
        QCoreApplication::sendPostedEvents(); // the result reaches the manager
        QVERIFY(m.changed);
        QCOMPARE(m_boxes, 1);

        m.SaveInBackground();
        QVERIFY(!CSerializable::FinishBackgroundSaves(m.tracksPath()));
        QVERIFY(QFile::remove(blocker));
        QVERIFY(m.SaveIfNeeded());
        const QJsonArray records = readTracks(m.tracksPath()).value("records").toArray();
        QCOMPARE(records.size(), 1);
        QCOMPARE(pointsOf(records[0].toObject()), 70);
        QCoreApplication::sendPostedEvents(); // the late result changes nothing
        QVERIFY(!m.changed);
        QCOMPARE(m_boxes, 1);
    }

    // A recorder killed at any moment leaves a whole file holding at least
    // what its last finished save held.
    void killedRecorderLeavesWholeFile()
    {
        for (int round = 0; round < 6; ++round) {
            QProcess writer;
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(QCoreApplication::applicationFilePath(), {"--recorder", m_folder});
            QVERIFY(writer.waitForStarted());
            const int target = 1 + int(QRandomGenerator::global()->bounded(5));
            int saves = 0, lastSaved = 0;
            while (saves < target) {
                QVERIFY(writer.waitForReadyRead(ovtest::kHangMs));
                while (writer.canReadLine()) {
                    const QByteArray line = writer.readLine();
                    if (line.startsWith("saved")) {
                        ++saves;
                        lastSaved = line.mid(6).trimmed().toInt();
                    }
                }
            }
            writer.kill();
            QVERIFY(writer.waitForFinished());
            const QJsonObject o = readTracks(m_folder.toStdString() + "/tracks.ovtf");
            QVERIFY2(o.value("end").toBool() && !o.contains("failed"), qPrintable(QJsonDocument(o).toJson()));
            const QJsonArray records = o.value("records").toArray();
            QCOMPARE(records.size(), 1);
            int points = 0;
            const QJsonArray sections = records[0].toObject().value("sections").toArray();
            for (const auto &s : sections)
                points += s.toObject().value("points").toArray().size();
            points -= std::max<int>(0, int(sections.size()) - 1);
            QVERIFY2(points >= lastSaved, qPrintable(QString("%1 < %2").arg(points).arg(lastSaved)));
            QFile::remove(m_folder + "/tracks.ovtf");
        }
    }

    // ---- Recording ---------------------------------------------------------------------------

    // Fix sequences on the bus: which fixes are stored and where.
    void recordingRules_data()
    {
        QTest::addColumn<QList<Fix>>("fixes");
        QTest::addColumn<int>("tracks");      // live tracks afterwards
        QTest::addColumn<int>("lastPoints");  // points of the last track
        QTest::addColumn<double>("moving");   // moving time of the last track
        const auto row = [](const char *name, QList<Fix> fixes, int tracks, int points, double moving = -1) {
            QTest::newRow(name) << fixes << tracks << points << moving;
        };
        row("accuracy 10, 12 m skipped", {{0, 0}, {30, 12, true, 10}}, 1, 1);
        row("accuracy 10, 13 m stored", {{0, 0}, {30, 13, true, 10}}, 1, 2);
        row("1.5 s skipped", {{0, 0}, {1.5, 500}}, 1, 1);
        row("unchanged, 25 m after 15 s", {{0, 0}, {15, 25, false}}, 1, 1);
        row("unchanged, 15 m after 60 s", {{0, 0}, {60, 15, false}}, 1, 1);
        row("unchanged, 25 m after 25 s", {{0, 0}, {25, 25, false}}, 1, 2);
        row("21,600 s continues", {{0, 0}, {10, 100}, {10 + 21600, 200}}, 1, 3);
        row("21,601 s starts a track", {{0, 0}, {10, 100}, {10 + 21601, 200}}, 2, 1);
        row("clock back 59 s skipped", {{0, 0}, {100, 100}, {41, 200}}, 1, 2);
        row("clock back 61 s starts a track", {{0, 0}, {100, 100}, {39, 200}, {70, 300}}, 2, 2);
        row("dt 12 s, 6 m: moving", {{0, 0}, {12, 6, true, 0, 0.8f}}, 1, 2, 12);
        row("dt 8 s: the fix's speed", {{0, 0}, {8, 6, true, 0, 0.8f}}, 1, 2, 0);
        row("not a number", {{0, 0}, {30, 0, true, 0, 2, std::numeric_limits<double>::quiet_NaN()}}, 1, 1);
        row("infinite", {{0, 0}, {30, 0, true, 0, 2, std::numeric_limits<double>::infinity()}}, 1, 1);
        row("latitude 91", {{0, 0}, {30, 0, true, 0, 2, 91}}, 1, 1);
    }
    void recordingRules()
    {
        QFETCH(QList<Fix>, fixes);
        QFETCH(int, tracks);
        QFETCH(int, lastPoints);
        QFETCH(double, moving);
        CTrackManager &m = g_track_manager;
        CTrackManager::doRecordTrack = true;
        Recorded recorded;
        for (const Fix &f : fixes)
            publish(f);
        QCOMPARE(recorded.count, int(fixes.size())); // skipped fixes refresh the listeners too
        int live = 0;
        for (COverlayTrack *t : m)
            live += t->isDeleted() ? 0 : 1;
        QCOMPARE(live, tracks);
        QCOMPARE(m.back()->getTotalPoints(), lastPoints);
        if (moving >= 0)
            QCOMPARE(m.back()->moving_time, moving);
        if (tracks > 1) // closing a track saved the file
            QCOMPARE(readTracks(m.tracksPath()).value("records").toArray().size(), 1);
    }

    // A fix without fix status, or recording off: nothing at all.
    void noFixNoRecording()
    {
        Recorded recorded;
        publish({0, 0});
        QVERIFY(g_track_manager.empty());
        CTrackManager::doRecordTrack = true;
        CDataGPSPosition none;
        none.latitude = 45;
        none.longitude = 13;
        Listener<CDataGPSPosition>::Publish(none);
        QVERIFY(g_track_manager.empty());
        QCOMPARE(recorded.count, 0);
    }

    // Recording state across a restart, the pause and the listeners.
    void recordingSurvivesRestart()
    {
        CTrackManager &m = g_track_manager;
        States states;
        m.startTrackRecording();
        QCOMPARE(states.count, 1);
        publish({0, 0});
        publish({30, 100});
        QVERIFY(m.SaveIfNeeded());
        const QString ini = QString::fromStdString(getAppDirectory()) + "/tracktest.ini";
        QCOMPARE(runPython("/tests/core/ovformats.py", {"read-ini", ini}).value("CTrackManager:doRecordTrack").toString(),
                 QString("1"));
        // A restart: the settings and the file are read again.
        m.ClearAll();
        CTrackManager::doRecordTrack = false;
        PersistantData::LoadAll("tracktest");
        QVERIFY(CTrackManager::doRecordTrack);
        QVERIFY(m.LoadFromFile());
        publish({60, 200});
        QCOMPARE(m.size(), size_t(1));
        QCOMPARE(m.back()->getTotalPoints(), 3);
        // The pause is a stop; resuming continues the last track.
        m.ResumeOrPauseRecording();
        QVERIFY(!CTrackManager::doRecordTrack);
        QCOMPARE(states.count, 2);
        m.ResumeOrPauseRecording();
        QVERIFY(CTrackManager::doRecordTrack);
        QCOMPARE(m.size(), size_t(1));
        Recorded listener;
        m.UpdateWithActiveTrack(&listener);
        QCOMPARE(listener.count, 1);
    }

    // Deleting the recorded track stops recording for good: the setting is
    // saved off, so the next start does not record into a new track.
    void deletingRecordedTrackStops()
    {
        CTrackManager &m = g_track_manager;
        m.startTrackRecording();
        publish({0, 0});
        publish({30, 100});
        States states;
        m.DeleteTrack(m.back());
        QVERIFY(!CTrackManager::doRecordTrack);
        QCOMPARE(states.count, 1);
        QVERIFY(m.back()->isDeleted());
        QCOMPARE(m.size(), size_t(1)); // a tombstone until the next save
        const QString ini = QString::fromStdString(getAppDirectory()) + "/tracktest.ini";
        QCOMPARE(runPython("/tests/core/ovformats.py", {"read-ini", ini}).value("CTrackManager:doRecordTrack").toString(),
                 QString("0"));
        publish({60, 200});
        QCOMPARE(m.size(), size_t(1));
    }

    // The replay bracket replaces only the replay's own track.
    void simulationBracket()
    {
        CTrackManager &m = g_track_manager;
        COverlayTrack *mine = makeTrack(3, "Simulation"); // the user's own track
        COverlayGPSPosition::theLatestPosition.fix_status = 3;
        m.startTrackRecording();
        QCOMPARE(m.back()->name, std::string("Simulation"));
        QVERIFY(m.back()->do_not_sync);
        COverlayTrack *replay = m.back();
        m.StartSimulation(); // the replay wraps round
        QVERIFY(replay->isDeleted());
        QCOMPARE(m.back()->name, std::string("Simulation"));
        QVERIFY(m.back() != replay);
        m.stopTrackRecording();
        m.EndSimulation();
        QVERIFY(!mine->isDeleted());
        // Recording off, the user's track last: nothing is touched.
        m.erase(std::find(m.begin(), m.end(), mine));
        m.push_back(mine);
        m.StartSimulation();
        m.EndSimulation();
        QVERIFY(!mine->isDeleted());
        QCOMPARE(m.back(), mine);
    }

    // ResumeRecording of an older track: the current one is stopped (and
    // dropped when trivial), the older one goes last and continues.
    void resumeOlderTrack()
    {
        CTrackManager &m = g_track_manager;
        COverlayTrack *older = makeTrack(4, "Older");
        m.startTrackRecording();
        COverlayTrack *current = m.back();
        COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        own.fix_status = 1;
        own.latitude = 45.5;
        own.longitude = 13.6;
        own.fix_time = 1.7e9;
        m.ResumeRecording(*older);
        // Dropped: a trivial tombstone never synced goes at the save.
        QVERIFY(std::find(m.begin(), m.end(), current) == m.end());
        QCOMPARE(m.back(), older);
        QCOMPARE(older->getTotalPoints(), 5);
        QVERIFY(CTrackManager::doRecordTrack);
    }

    // ---- Statistics ------------------------------------------------------------------------

    // Real tracks: the points as gpsbabel reads them, lengths from
    // GeodSolve; climb, moving time and maximum speed by the rules.
    void statisticsOfRealTracks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("etrex, car") << "garmin-etrex20x_around-visnjan-with-car.gpx";
        QTest::newRow("strava run") << "strava_run_gpxtpx.gpx";
    }
    void statisticsOfRealTracks()
    {
        QFETCH(QString, file);
        const QJsonObject ref =
            runPython("/tests/overlays/trackstats.py", {"gpx", ovtest::sharedDir() + "/testdata/gpx/" + file});
        QVERIFY(!ref.isEmpty());
        auto *t = new COverlayTrack;
        for (const auto &v : ref.value("points").toArray()) {
            const QJsonArray a = v.toArray();
            CTrackPoint p;
            p.lat = a[0].toDouble();
            p.lon = a[1].toDouble();
            p.time = a[2].toDouble();
            p.altitude = float(a[3].toDouble());
            t->addPoint(p, false);
        }
        g_track_manager.push_back(t);
        double moving, maxSpeed;
        const double length = t->getStats(moving, maxSpeed);
        QVERIFY2(std::fabs(length / ref.value("length").toDouble() - 1) < 0.001,
                 qPrintable(QString("%1 vs %2").arg(length).arg(ref.value("length").toDouble())));
        QVERIFY(std::fabs(t->getTotalDistance() - length) < 1e-6);
        QCOMPARE(moving, ref.value("moving").toDouble());
        QVERIFY(std::fabs(maxSpeed / ref.value("max_speed").toDouble() - 1) < 0.001);
        double ascent, descent, highest;
        QVERIFY(t->getAltitudeMetrics(ascent, descent, highest));
        QVERIFY2(std::fabs(ascent - ref.value("ascent").toDouble()) < 0.01,
                 qPrintable(QString("%1 vs %2").arg(ascent).arg(ref.value("ascent").toDouble())));
        QVERIFY(std::fabs(descent - ref.value("descent").toDouble()) < 0.01);
        QCOMPARE(float(highest), float(ref.value("highest").toDouble()));
        const QJsonArray pts = ref.value("points").toArray();
        QCOMPARE(t->getElapsedTime(), pts.last().toArray()[2].toDouble() - pts.first().toArray()[2].toDouble());
        t->moving_time = moving;
        QCOMPARE(t->getStoppedTime(), t->getElapsedTime() - moving);
    }

    // A 1,000 km passage NE from 50°N: every step agrees with GeodSolve
    // within 0.1 %, however far from the track's first point.
    void longPassageAgreesWithGeodesics()
    {
        QJsonArray points;
        for (int i = 0; i <= 1050; ++i)
            points.append(QJsonArray{50.0 + i * 0.0064, 0.0 + i * 0.0099, 1e9 + i * 60.0, -9999.0});
        const QString json = m_folder + "/passage.json";
        {
            QFile f(json);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QJsonDocument(points).toJson());
        }
        const QJsonObject ref = runPython("/tests/overlays/trackstats.py", {"points", json});
        QVERIFY(ref.value("length").toDouble() > 1e6);
        auto *t = new COverlayTrack;
        for (const auto &v : points) {
            CTrackPoint p;
            p.lat = v.toArray()[0].toDouble();
            p.lon = v.toArray()[1].toDouble();
            p.time = v.toArray()[2].toDouble();
            t->addPoint(p, false);
        }
        g_track_manager.push_back(t);
        QVERIFY(std::fabs(t->getTotalDistance() / ref.value("length").toDouble() - 1) < 0.001);
        // The last section alone, 1,000 km from the first point.
        const CTrackSection *last = t->sections.back();
        QJsonArray tail;
        for (int i = 0; i < last->count; ++i)
            tail.append(QJsonArray{last->points[i].lat, last->points[i].lon, last->points[i].time, -9999.0});
        {
            QFile f(json);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QJsonDocument(tail).toJson());
        }
        const QJsonObject refTail = runPython("/tests/overlays/trackstats.py", {"points", json});
        QVERIFY(std::fabs(t->sections.back()->getDistance(t->grid) / refTail.value("length").toDouble() - 1) < 0.001);
    }

    // The rules on small sections: spikes, moving time, the 20 m rule.
    void sectionRules_data()
    {
        QTest::addColumn<QList<double>>("speeds");    // m/s per 10 s step
        QTest::addColumn<QList<double>>("altitudes"); // one per point, empty: none
        QTest::addColumn<double>("spacing");          // metres between points (with altitudes)
        QTest::addColumn<double>("maxSpeed");
        QTest::addColumn<double>("moving");
        QTest::addColumn<double>("ascent");
        QTest::addColumn<double>("descent");
        QTest::newRow("3,3,3,3") << QList<double>{3, 3, 3, 3} << QList<double>{} << 0.0 << 3.0 << 40.0 << 0.0 << 0.0;
        QTest::newRow("3,3,3,10: spike") << QList<double>{3, 3, 3, 10} << QList<double>{} << 0.0 << 0.0 << 40.0 << 0.0 << 0.0;
        QTest::newRow("0.4 m/s: not moving") << QList<double>{0.4, 0.4} << QList<double>{} << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("100,105,103,110 at 10 m") << QList<double>{} << QList<double>{100, 105, 103, 110} << 10.0 << 0.0
                                                 << 30.0 << 10.0 << 0.0;
        QTest::newRow("100,90,95 at 25 m") << QList<double>{} << QList<double>{100, 90, 95} << 25.0 << 0.0 << 20.0 << 5.0
                                           << 10.0;
    }
    void sectionRules()
    {
        QFETCH(QList<double>, speeds);
        QFETCH(QList<double>, altitudes);
        QFETCH(double, spacing);
        QFETCH(double, maxSpeed);
        QFETCH(double, moving);
        QFETCH(double, ascent);
        QFETCH(double, descent);
        auto *t = new COverlayTrack;
        CTrackPoint p;
        p.lat = 45;
        p.lon = 13;
        p.time = 1e9;
        const int n = std::max(int(speeds.size()) + 1, int(altitudes.size()));
        for (int i = 0; i < n; ++i) {
            if (i > 0) {
                const double metres = speeds.isEmpty() ? spacing : speeds[i - 1] * 10;
                p.lat += metres / kMetresPerDegree;
                p.time += 10;
            }
            p.altitude = altitudes.isEmpty() ? -9999.0f : float(altitudes[i]);
            t->addPoint(p, false);
        }
        g_track_manager.push_back(t);
        double m, top;
        t->getStats(m, top);
        QVERIFY(std::fabs(top - maxSpeed) < 1e-3);
        QCOMPARE(m, moving);
        double up, down, highest;
        QCOMPARE(t->getAltitudeMetrics(up, down, highest), !altitudes.isEmpty());
        if (!altitudes.isEmpty()) {
            QCOMPARE(up, ascent);
            QCOMPARE(down, descent);
            QCOMPARE(highest, *std::max_element(altitudes.begin(), altitudes.end()));
        }
    }

    // Profiles: the altitude samples fall due a step after the previous
    // sample's own distance; speed samples wait 10 s.
    void profiles()
    {
        auto *t = new COverlayTrack;
        CTrackPoint p;
        p.lon = 13;
        for (int i = 0; i <= 14; ++i) {
            p.lat = 45 + (i * 30.0) / kMetresPerDegree;
            p.time = 1e9 + i * 5;
            p.altitude = float(i);
            t->addPoint(p, false);
        }
        p.lat = 45 + 400.0 / kMetresPerDegree;
        p.time += 5;
        p.altitude = 15;
        t->addPoint(p, false);
        g_track_manager.push_back(t);
        std::vector<COverlayTrack::ProfilePointData> alt(5);
        t->getAltitudeProfile(alt);
        QCOMPARE(alt.size(), size_t(4));
        const double at[] = {0, 120, 240, 360};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(std::fabs(alt[size_t(i)].distance - at[i]) < 0.05, qPrintable(QString::number(alt[size_t(i)].distance)));
        QCOMPARE(alt[0].value, 0.0f);
        QCOMPARE(alt[1].value, 2.5f); // mean of 1..4
        std::vector<COverlayTrack::ProfilePointData> speed(40);
        t->getSpeedProfile(speed);
        QVERIFY(!speed.empty());
        for (size_t i = 0; i < speed.size(); ++i)
            QCOMPARE(speed[i].point_index % 2, 0); // points 5 s apart: every second point at most
        std::vector<COverlayTrack::ProfilePointData> heading(10);
        t->getDirectionProfile(heading);
        QVERIFY(!heading.empty());
        QCOMPARE(heading[0].value, 0.0f); // due north
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--recorder") == 0) {
        ovtest::isolateUserFolders();
        QCoreApplication app(argc, argv);
        return runRecorder(QString::fromLocal8Bit(argv[2]));
    }
    ovtest::isolateUserFolders();
    QCoreApplication app(argc, argv);
    tst_Tracks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Tracks.moc"
