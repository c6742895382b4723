// GPX exchange: files written here checked by independent readers (xmllint
// against the GPX 1.1 schema, gpsbabel, GDAL and a namespace-aware XML
// parser, through tests/overlays/gpxcheck.py); failed writes leave the old
// file as it was.
#include "core/file_utils.h"
#include "overlays/GPXOutput.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayTrack.h"

#include "support/Rig.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/mount.h>

namespace {

QJsonObject checkGPX(const QString &path)
{
    QProcess p;
    p.start("python3", {ovtest::sourceDir() + "/tests/overlays/gpxcheck.py", path,
                        ovtest::sharedDir() + "/testdata/gpx/gpx.xsd"});
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A name with everything that breaks a careless writer: markup, "]]>",
// quotes, a line feed, non-ASCII, a control character and a stray byte.
const std::string kHostileName = "Fish & Chips <Bar> ]]> \"q\" 'a'\nÆrø\x01\xff";
// What a reader must see: the control character gone, the byte replaced.
const QString kHostileNameRead = QString::fromUtf8("Fish & Chips <Bar> ]]> \"q\" 'a'\nÆrø\xEF\xBF\xBD");
const std::string kHostileLink = "http://example.org/?a=1&b=\"2\"<3>";

std::unique_ptr<COverlayMark> makeMark(const std::string &name, double lat, double lon)
{
    auto mark = std::make_unique<COverlayMark>();
    mark->name = name;
    mark->lat = lat;
    mark->lon = lon;
    mark->icon = "None";
    mark->category.clear();
    mark->created_time = 1700000000;
    return mark;
}

// 70 points: two sections sharing their boundary point. The first point has
// no time, the second no altitude.
COverlayTrack *makeTrack()
{
    auto *track = new COverlayTrack;
    track->name = "Run ]]> & <back>";
    track->created_time = 1700000000;
    for (int i = 0; i < 70; ++i) {
        const float altitude = i == 0 ? 12.5f : i == 1 ? CTrackPoint::kNoAltitude : float(i);
        track->addPoint({45.0 + i * 0.001, 7.0 + i * 0.001, i == 0 ? 0.0 : 1700000000.0 + i * 10, altitude}, false);
    }
    return track;
}

} // namespace

class tst_GPX : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY2(QProcess::execute("python3", {"-c", "pass"}) == 0, "python3 is needed");
        QVERIFY(m_dir.isValid());
    }

    // Marks, a route and a track with hostile texts, far longitudes and
    // proximity alarms: valid GPX 1.1 that gpsbabel and GDAL read back as
    // written.
    void writtenFileReadsBackEverywhere()
    {
        auto m1 = makeMark(kHostileName, 10.5, 190.0); // east of the date line
        m1->link = kHostileLink;
        m1->description = "plain";
        m1->proximity_radius = 25;
        auto m2 = makeMark("anchor", -20.25, -369.5); // a CSV file allows +-370
        m2->proximity_radius = 1100;
        m2->anchor_radius = 50;
        auto m3 = makeMark("on the line", 0, 180.0);
        m3->do_not_sync = 2;

        auto route = std::make_unique<COverlayRoute>();
        route->name = kHostileName;
        route->line_style = 7; // no pattern name
        for (int i = 0; i < 2; ++i) {
            COverlayMark::creating_route = true;
            auto *wp = new COverlayMark;
            COverlayMark::creating_route = false;
            wp->lat = 50 + i;
            wp->lon = -1 - i;
            wp->icon = "None";
            wp->name = i == 0 ? "W <1>" : "";
            route->addWaypoint(wp);
        }
        std::unique_ptr<COverlayTrack> track(makeTrack());

        const QString path = m_dir.filePath("all.gpx");
        {
            CGPXOutput out(path.toStdString());
            QVERIFY(out.file());
            for (const CSyncable *o : std::initializer_list<const CSyncable *>{m1.get(), m2.get(), m3.get(),
                                                                                route.get(), track.get()})
                QVERIFY(o->WriteGPX(out.file()));
            QVERIFY(out.close());
        }
        const QJsonObject got = checkGPX(path);
        QVERIFY2(got["schema"].toObject()["ok"].toBool(), qPrintable(got["schema"].toObject()["errors"].toString()));

        const QJsonArray wpts = got["ogr"].toObject()["waypoints"].toArray();
        QCOMPARE(wpts.size(), 3);
        QCOMPARE(wpts[0].toObject()["name"].toString(), kHostileNameRead);
        QCOMPARE(wpts[0].toObject()["link1_href"].toString(), QString::fromStdString(kHostileLink));
        QCOMPARE(wpts[0].toObject()["src"].toString(), QString::fromStdString(m1->GetObjectIDstr()));
        QCOMPARE(wpts[0].toObject()["time"].toString(), QString("2023-11-14T22:13:20Z"));
        QCOMPARE(wpts[0].toObject()["lon"].toDouble(), -170.0);
        QCOMPARE(wpts[1].toObject()["lon"].toDouble(), -9.5);
        QCOMPARE(wpts[2].toObject()["lon"].toDouble(), -180.0);
        QVERIFY(!wpts[2].toObject().contains("src")); // do-not-sync
        QCOMPARE(got["ogr"].toObject()["routes"].toArray()[0].toObject()["name"].toString(), kHostileNameRead);
        QVERIFY(got["ogr"].toObject()["routes"].toArray()[0].toObject().contains("src"));
        const QJsonArray rpts = got["ogr"].toObject()["route_points"].toArray();
        QCOMPARE(rpts.size(), 2);
        QCOMPARE(rpts[0].toObject()["name"].toString(), QString("W <1>"));
        QVERIFY(!rpts[0].toObject().contains("src"));

        // The anchor alarm as minus its inner radius, in the Garmin namespace.
        QCOMPARE(got["proximity"].toArray(), QJsonArray({"25.0", "-50.0"}));

        // gpsbabel: the same points, times and elevations.
        const QJsonObject babel = got["babel"].toObject();
        const QJsonArray bw = babel["wpt"].toArray();
        QCOMPARE(bw.size(), 3);
        QCOMPARE(bw[0].toObject()["Longitude"].toString(), QString("-170.000000"));
        QCOMPARE(bw[0].toObject()["Time"].toString(), QString("22:13:20"));
        QCOMPARE(babel["rte"].toArray().size(), 2);
        const QJsonArray bt = babel["trk"].toArray();
        QCOMPARE(bt.size(), 70);
        QVERIFY(track->sections.size() > 1);
        // The first point without a time takes the track's creation time;
        // no altitude stays out.
        QCOMPARE(bt[0].toObject()["Altitude"].toString(), QString("12.5"));
        QCOMPARE(bt[0].toObject()["Time"].toString(), QString("22:13:20"));
        QCOMPARE(bt[1].toObject()["Time"].toString(), QString("22:13:30"));
        for (int i = 2; i < 70; ++i) {
            QCOMPARE(bt[i].toObject()["Latitude"].toString(), QString::number(45.0 + i * 0.001, 'f', 6));
            QCOMPARE(bt[i].toObject()["Altitude"].toString(), QString::number(i) + ".0");
        }
        const QJsonArray tp = got["ogr"].toObject()["track_points"].toArray();
        QCOMPARE(tp.size(), 70);
        QVERIFY(!tp[1].toObject().contains("ele"));
        QCOMPARE(got["ogr"].toObject()["tracks"].toArray()[0].toObject()["name"].toString(),
                 QString("Run ]]> & <back>"));
    }

    // One object as a complete file; an empty track writes no trk.
    void writeGPXFileAlone()
    {
        std::unique_ptr<COverlayTrack> track(makeTrack());
        const QString path = m_dir.filePath("track.gpx");
        QVERIFY(track->WriteGPXFile(path.toStdString()));
        const QJsonObject got = checkGPX(path);
        QVERIFY(got["schema"].toObject()["ok"].toBool());
        QCOMPARE(got["babel"].toObject()["trk"].toArray().size(), 70);
        QCOMPARE(QDir(m_dir.path()).entryList({"track.gpx.*"}, QDir::Files), QStringList());

        COverlayTrack empty;
        QVERIFY(empty.WriteGPXFile(m_dir.filePath("empty.gpx").toStdString()));
        QVERIFY(!fileBytes(m_dir.filePath("empty.gpx")).contains("<trk>"));
        QVERIFY(checkGPX(m_dir.filePath("empty.gpx"))["schema"].toObject()["ok"].toBool());

        CGPXExport exporter;
        QVERIFY(exporter.WriteTrack(m_dir.filePath("via.gpx").toStdString(), *track));
        QCOMPARE(fileBytes(m_dir.filePath("via.gpx")), fileBytes(path));
    }

    // A write that cannot open, or runs out of room, reports failure, keeps
    // the file it would replace and leaves no partial file behind.
    void failedWriteKeepsOldFile()
    {
        std::unique_ptr<COverlayTrack> small(makeTrack());
        QVERIFY(!small->WriteGPXFile(m_dir.filePath("missing/folder/t.gpx").toStdString()));
        QVERIFY(!QFile::exists(m_dir.filePath("missing")));

        const QString disk = m_dir.filePath("small");
        QDir().mkpath(disk);
        if (!ovtest::mountSmallTmpfs(disk, 64 * 1024))
            QSKIP("cannot mount a tmpfs here");
        const QString path = disk + "/t.gpx";
        QVERIFY(small->WriteGPXFile(path.toStdString()));
        const QByteArray before = fileBytes(path);
        COverlayTrack big;
        big.name = "big";
        for (int i = 0; i < 3000; ++i)
            big.addPoint({45 + i * 1e-4, 7, 1700000000.0 + i, 10}, false);
        QVERIFY(!big.WriteGPXFile(path.toStdString()));
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList({"t.gpx"}));
        umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    QGuiApplication app(argc, argv);
    tst_GPX test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_GPX.moc"
