// CSV import: a table of lines per record kind, and the custom icons an IC
// record brings in from the file's folder (and only those).
#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "overlays/CSVImport.h"
#include "overlays/IconManager.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/TrackManager.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Empties both managers and points their folder at the given one, so anything they save lands in
// this test's temporary folder. Tests call it before and after their work, so one row's objects
// never show up in the next row's summary.
void resetManagersCSVImport(const QString &folder)
{
    g_mark_manager.ClearAll();
    g_mark_manager.folder = folder.toStdString();
    g_track_manager.ClearAll();
    g_track_manager.folder = folder.toStdString();
}

// One text per imported object, in the managers' order: marks, routes, tracks.
QStringList summary()
{
    // Marks come out as name, lat, lon, icon, description in brackets, category, anchor/proximity
    // radius, then v or h for visible. For example, the first row expects "M Home 45.5 -1.25
    // Anchor [50% off] Cat 0/0 v".
    QStringList out;
    for (const COverlayMark *m : g_mark_manager.marks)
        out << QString("M %1 %2 %3 %4 [%5] %6 %7/%8 %9")
                   .arg(QString::fromStdString(m->name))
                   .arg(m->lat)
                   .arg(m->lon)
                   .arg(QString::fromStdString(m->icon))
                   .arg(QString::fromStdString(m->description))
                   .arg(QString::fromStdString(m->category))
                   .arg(m->anchor_radius)
                   .arg(m->proximity_radius)
                   .arg(m->visible ? "v" : "h");
    // Each route lists only its waypoints' positions, so "R Again (1,2) (1,2)" shows one mark
    // taken twice.
    for (const COverlayRoute *r : g_mark_manager.routes) {
        QString s = "R " + QString::fromStdString(r->name);
        for (const COverlayMark *w : r->waypoints)
            s += QString(" (%1,%2)").arg(w->lat).arg(w->lon);
        out << s;
    }
    for (const COverlayTrack *t : g_track_manager) {
        QString s = "T " + QString::fromStdString(t->name);
        // The first section is listed whole; every later section is read from index 1, so its
        // point 0 is not listed.
        for (size_t i = 0; i < t->sections.size(); ++i)
            for (int k = i == 0 ? 0 : 1; k < t->sections[i]->count; ++k) {
                const CTrackPoint &p = t->sections[i]->points[k];
                // Altitude and time print as stored, so a point without them reads like
                // (2,2,-9999,0) in the track row.
                s += QString(" (%1,%2,%3,%4)").arg(p.lat).arg(p.lon).arg(p.altitude).arg(p.time);
            }
        out << s;
    }
    return out;
}

} // namespace

// Each data row and test works in its own subfolder of m_dir, which is removed together with the
// object at the end of the run.
class tst_CSVImport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // Message boxes are swallowed, so an import that reports something never waits for an
        // answer; overlongTextsAreCut swaps in a collecting presenter for its own run.
        setMessageBoxPresenter([](CMessageBoxRequest &) {});
        // Settings load under their own name; records() then overwrites the template mark fields
        // its expected lines depend on.
        PersistantData::LoadAll("csvtest");
    }

    // Each row gives a CSV text and the expected summary() lines; an empty list also means
    // ImportCSVFile must return false.
    void records_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("objects");
        // Marks.
        QTest::newRow("WP, description decoded, icon by number")
            << "WP1,45.5,-1.25,6,Home,50%25+off,http://x,0,,,1,0,Cat\n"
            << QStringList{"M Home 45.5 -1.25 Anchor [50% off] Cat 0/0 v"};
        // Latitudes 90 and -90 and longitude 370 are rejected while 369 passes, so only C remains,
        // and its icon number 0 reads as Dot.
        QTest::newRow("WP limits") << "WP1,90,1,0,A\nWP2,1,370,0,B\nWP3,1,369,0,C\nWP4,-90,1,0,D\n"
                                   << QStringList{"M C 1 369 Dot []  0/0 v"};
        // WP1 to WP5 each carry one unusable number: NaN latitude, inf longitude, the icon x, yes
        // in the visibility field, and latitude 1e308. Each such line is dropped, so only F is
        // imported.
        QTest::newRow("WP numbers that are none")
            << "WP1,NaN,1,0,A\nWP2,1,inf,0,B\nWP3,1,2,x,C\nWP4,1,2,0,D,,,5,,,yes,0,,2\nWP5,1e308,2,0,E\nWP6,1,2,0,F\n"
            << QStringList{"M F 1 2 Dot []  0/0 v"};
        // WP1 stops after the icon field and is dropped. WP2's quoted name keeps its comma, and
        // the trailing empty field is accepted.
        QTest::newRow("WP too short, quotes, trailing comma")
            << "WP1,1,2,0\nWP2,1,2,0,\"a,b\",\n"
            << QStringList{"M a,b 1 2 Dot []  0/0 v"};
        // With 50 in the radius field, alarm kind 2 fills the proximity radius (0/50), kind 3
        // fills the anchor radius and gives a proximity radius of 1500 (50/1500), and no kind
        // leaves both at 0.
        QTest::newRow("WP alarms") << "WP1,1,2,0,P,,,50,,,1,0,,2\nWP2,1,2,0,A,,,50,,,1,0,,3\nWP3,1,2,0,N,,,50\n"
                                   << QStringList{"M P 1 2 Dot []  0/50 v", "M A 1 2 Dot []  50/1500 v",
                                                  "M N 1 2 Dot []  0/0 v"};
        // The keyless C comes first, then A with key k1 and B with key k2; B's visibility field 0
        // makes it hidden, shown as h.
        QTest::newRow("WP by key, hidden") << "WP1,1,2,0,B,,,0,,k2,0\nWP2,1,2,0,A,,,0,,k1\nWP3,3,4,0,C\n"
                                           << QStringList{"M C 3 4 Dot []  0/0 v", "M A 1 2 Dot []  0/0 v",
                                                          "M B 1 2 Dot []  0/0 h"};
        // Notes.
        QTest::newRow("TX") << "TX,Note,Cat,1,0,10,20,a%2Cb,,,,,,,16711680\nTX,Bad,Cat,1,0,x,20,,,,,,,,\n"
                            << QStringList{"M Note 10 20 Notes [a,b] Cat 0/0 v"};
        // Routes.
        QTest::newRow("RT with RP, keys used once")
            << "WP1,1,2,0,W1,,,0,,a\nWP2,3,4,0,W2,,,0,,b\nWP3,5,6,0,W3,,,0,,a\n"
               "RT,Route,,1,0,3\nRP,a\nRP,b\nRP,later\nRT,Again,,1,0,2\nRP,a\nRP,a\nWP4,7,8,0,L,,,0,,later\n"
            << QStringList{"M W3 5 6 Dot []  0/0 v", "M L 7 8 Dot []  0/0 v", "R Route (1,2) (3,4)",
                           "R Again (1,2) (1,2)"};
        // A route announcing a single point is not kept, and its RP line does not take W out of
        // the marks.
        QTest::newRow("RT n=1 dropped, its RP ignored") << "WP1,1,2,0,W,,,0,,a\nRT,R,,1,0,1\nRP,a\n"
                                                        << QStringList{"M W 1 2 Dot []  0/0 v"};
        // The WP2 line arrives while two more RP lines are owed: the route is dropped and X is not
        // imported either, so only W remains.
        QTest::newRow("RT broken by another line") << "WP1,1,2,0,W,,,0,,a\nRT,R,,1,0,3\nRP,a\nWP2,3,4,0,X\n"
                                                   << QStringList{"M W 1 2 Dot []  0/0 v"};
        // Tracks.
        QTest::newRow("TK, altitude 0 is none, end of file")
            << "TK,T,,1,0,4\nTP,1,2,0,100\nTP,1.5,2,12.5,200\nTP,2,2\n"
            << QStringList{"T T (1,2,-9999,100) (1.5,2,12.5,200) (2,2,-9999,0)"};
        // The track announces five points but gets three. The WP1 line that breaks it goes with
        // the track, so only B is imported.
        QTest::newRow("TK broken: that line consumed") << "TK,T,,1,0,5\nTP,1,2\nTP,1,3\nTP,1,4\nWP1,1,2,0,A\nWP2,1,2,0,B\n"
                                                       << QStringList{"M B 1 2 Dot []  0/0 v"};
        // A nan latitude in one point drops the whole track. The WP line after both announced
        // points still imports.
        QTest::newRow("TK with a NaN point dropped") << "TK,T,,1,0,2\nTP,1,2\nTP,nan,2\nWP1,1,2,0,A\n"
                                                     << QStringList{"M A 1 2 Dot []  0/0 v"};
        // A line starting with #, a whitespace line ending in CR, and a lone WP after a tab import
        // nothing; the CR on A's line does not spoil its last field, the name.
        QTest::newRow("comments, blanks, CR") << "# WP1,1,2,0,X\n   \r\n\tWP\nWP1,1,2,0,A\r\n"
                                              << QStringList{"M A 1 2 Dot []  0/0 v"};
    }
    void records()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, objects);
        // The folder is named from the row tag with spaces and commas turned into underscores,
        // e.g. "WP limits" becomes WP_limits, so rows never share files.
        const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_').replace(',', '_'));
        QDir().mkpath(folder);
        resetManagersCSVImport(folder);
        // Plain template values, whatever the settings hold.
        g_mark_manager.default_mark.icon = "Dot";
        g_mark_manager.default_mark.category.clear();
        g_mark_manager.default_mark.proximity_radius = g_mark_manager.default_mark.anchor_radius = 0;
        const QString path = folder + "/in.csv";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.close();
        // bound is filled by the import and not checked here; the return value must be true
        // exactly when the row expects objects.
        CBounds bound;
        QCOMPARE(ImportCSVFile(path.toStdString(), bound), !objects.isEmpty());
        QCOMPARE(summary(), objects);
        // Leaves the managers empty so the objects of this row are not saved into the next.
        resetManagersCSVImport(folder);
    }

    // IC brings in the files of exactly that icon; look-alikes stay out.
    // Texts longer than the files can hold are cut with a message, so that
    // the next save of the marks does not fail.
    void overlongTextsAreCut()
    {
        const QString folder = m_dir.filePath("overlong");
        QDir().mkpath(folder);
        resetManagersCSVImport(folder);
        QStringList boxes;
        setMessageBoxPresenter([&boxes](CMessageBoxRequest &r) { boxes.append(QString::fromStdString(r.text)); });
        // One character more than the 1,000,000 that the size checks below expect to be kept.
        const QByteArray longText(1000001, 'n');
        const QString path = folder + "/long.csv";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The mark's name, the mark's description and the track's name all carry the long
            // text; the track gets both announced points so it is imported.
            f.write("WP1,45.5,-1.25,6," + longText + "," + longText + "\nTK," + longText + ",,1,0,2\nTP,1,2\nTP,1.5,2\n");
        }
        CBounds bound;
        QVERIFY(ImportCSVFile(path.toStdString(), bound));
        // The quiet presenter is restored before any check, since a failing check returns at once
        // and the collecting lambda refers to the local boxes.
        setMessageBoxPresenter([](CMessageBoxRequest &) {});
        // Three cut texts yield a single message.
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.front().contains("cut"), qPrintable(boxes.front()));
        QCOMPARE(g_mark_manager.marks.size(), size_t(1));
        QCOMPARE(g_mark_manager.marks[0]->name.size(), size_t(1000000));
        QCOMPARE(g_mark_manager.marks[0]->description.size(), size_t(1000000));
        QCOMPARE(g_track_manager.size(), size_t(1));
        QCOMPARE(g_track_manager[0]->name.size(), size_t(1000000));
        // Both saves must succeed with the cut texts in place.
        QVERIFY(g_mark_manager.SaveIfNeeded());
        QVERIFY(g_track_manager.SaveIfNeeded());
        resetManagersCSVImport(folder);
    }

    void customIconsOnlyByName()
    {
        const QString folder = m_dir.filePath("icons");
        QDir().mkpath(folder);
        resetManagersCSVImport(folder);
        for (const char *name : {"Buoy.svg", "Buoy@2x.png", "Buoy_xy.txt", "BuoyRed.svg", "Buoy.svg.bak",
                                 "Buoy2.png", "other.svg"}) {
            QFile f(folder + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Every file gets the same tiny SVG text, whatever its extension.
            f.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>");
        }
        const QString path = folder + "/in.csv";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // IC gives icon number 40 a Windows path whose folder does not exist here, so only its
        // base name Buoy is looked up next to the CSV. WP2 uses 41, which no IC line defines.
        f.write("IC,40,C:\\icons\\Buoy.png\nWP1,1,2,40,A\nWP2,1,2,41,B\n");
        f.close();
        const QString icons = QString::fromStdString(CIconManager::iconsFolder());
        // Emptied first, so the listing below holds only what this import copied.
        QDir(icons).removeRecursively();
        CBounds bound;
        QVERIFY(ImportCSVFile(path.toStdString(), bound));
        QCOMPARE(QDir(icons).entryList(QDir::Files, QDir::Name),
                 QStringList({"Buoy.svg", "Buoy@2x.png", "Buoy_xy.txt"}));
        QCOMPARE(g_mark_manager.marks.size(), size_t(2));
        QCOMPARE(g_mark_manager.marks[0]->icon, std::string("Buoy"));
        // A number without an IC line falls back to the template icon.
        QCOMPARE(g_mark_manager.marks[1]->icon, g_mark_manager.default_mark.icon);
        resetManagersCSVImport(folder);
    }
};

int main(int argc, char **argv)
{
    // Runs before QGuiApplication is constructed and before the test object touches any manager.
    ovtest::isolateUserFolders();
    QGuiApplication app(argc, argv);
    tst_CSVImport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CSVImport.moc"
