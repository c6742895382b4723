#include "ChartFixture.h"
#include "core/treeviewnode.h"
#include "catalogue/ChartList.h"
#include "catalogue/SelectMapTypes.h"
#include "charts/ZentileHeader.h"
#include "core/Attributes.h"
#include "core/DataSource.h"
#include "core/PersistantData.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using chartfixture::Spec;

namespace {

struct Publications : Listener<CChartList>
{
    int count = 0;
    void OnUpdate(CChartList &) override { ++count; }
};

std::pair<dev_t, ino_t> identity(const std::string &path)
{
    struct stat st{};
    ::stat(path.c_str(), &st);
    return {st.st_dev, st.st_ino};
}

Spec box(double west, double east, double south, double north, const char *title, const char *type = "Nautical")
{
    Spec s;
    s.west = west;
    s.east = east;
    s.south = south;
    s.north = north;
    s.title = title;
    s.mapType = type;
    return s;
}

void setTime(const QString &path, time_t t)
{
    utimbuf times{t, t};
    utime(path.toLocal8Bit().constData(), &times);
}

} // namespace

class tst_ChartList : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString root() const { return m_dir.path() + "/maps"; }
    std::string at(const QString &rel) const { return (root() + "/" + rel).toStdString(); }

    // A folder of charts at three scales, overlapping, single-file and
    // chunked, with a link loop, a link to a folder, a same-name pair of
    // different charts, a true copy and a file that is no chart.
    void buildTree()
    {
        QDir d(root());
        QVERIFY(d.mkpath("uk/harbours") && d.mkpath("uk/approach") && d.mkpath("fr") && d.mkpath("old7"));
        QVERIFY(chartfixture::write(root() + "/uk/harbours/portsmouth.ztl", box(-1.2, -1.0, 50.75, 50.85, "Portsmouth")));
        QVERIFY(chartfixture::write(root() + "/uk/approach/solent.ZTL", box(-1.5, -0.9, 50.6, 50.9, "Solent")));
        QVERIFY(chartfixture::write(root() + "/uk/channel.ztl", box(-3, 1, 49.5, 51, "Channel", "Topo")));
        Spec chunked = box(-1.3, -1.1, 50.7, 50.8, "Chunked");
        chunked.kind = 1;
        QVERIFY(chartfixture::write(root() + "/uk/chunked.ztl", chunked));
        // Same file name, a different chart.
        QVERIFY(chartfixture::write(root() + "/fr/solent.ztl", box(-2, -1.8, 48.6, 48.7, "Saint-Malo")));
        // A true copy of the harbour chart in a numbered folder, older.
        QVERIFY(QFile::copy(root() + "/uk/harbours/portsmouth.ztl", root() + "/old7/portsmouth.ztl"));
        QFile junk(root() + "/uk/junk.ztl");
        QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write(QByteArray(20000, 'j')) == 20000);
        junk.close();
        QVERIFY(QFile::link(root() + "/uk", root() + "/uk/approach/loop"));
        QVERIFY(QFile::link(root() + "/fr", root() + "/fr_link"));
    }

    void writeFolderList(const QStringList &lines)
    {
        QFile f(QString::fromStdString(getAppDirectory() + "/map_folders.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(lines.join("\n").toUtf8() + "\n");
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        QVERIFY(m_dir.isValid());
        buildTree();
        CSelectMapTypes::map_types_selected = {"Nautical"};
        writeFolderList({"# extra chart folders", "", "  # indented comment", root(), root() + "/uk",
                         m_dir.path() + "/missing", root() + "/fr_link"});
    }

    // The scan finds what an independent listing finds, each file once,
    // whatever path reaches it; files that are not charts are left out.
    void scanMatchesFind()
    {
        Publications published;
        CChartList list;
        QCOMPARE(published.count, 1);
        QCOMPARE(int(list.searchFolders().size()), 4); // app data, non-volatile, maps (uk and fr_link inside it)
        QProcess find;
        find.start("find", {"-L", root(), "-iname", "*.ztl"});
        QVERIFY(find.waitForFinished(ovtest::kHangMs));
        std::set<std::pair<dev_t, ino_t>> expected;
        for (const QByteArray &line : find.readAllStandardOutput().split('\n'))
            if (!line.isEmpty() && !line.endsWith("junk.ztl"))
                expected.insert(identity(line.toStdString()));
        std::set<std::pair<dev_t, ino_t>> listed;
        for (const CChartOutline &o : list.charts())
            QVERIFY2(listed.insert(identity(o.path)).second, o.path.c_str());
        QCOMPARE(listed, expected);
        QCOMPARE(int(listed.size()), 6);
        // Most detailed first.
        double last = 0;
        for (const CChartOutline &o : list.charts()) {
            QVERIFY(o.scale >= last);
            last = o.scale;
        }
        // No store was created beside the chunked chart by the scan.
        QVERIFY(!QFileInfo::exists(root() + "/uk/chunked.zt3") && !QFileInfo::exists(root() + "/uk/chunked.ZT3"));
    }

    void refreshOnlyWhenChanged()
    {
        Publications published;
        CChartList list;
        const size_t before = list.charts().size();
        list.RefreshIfNeeded();
        QCOMPARE(published.count, 1);
        QVERIFY(QFile::copy(root() + "/fr/solent.ztl", root() + "/uk/harbours/extra.ztl"));
        setTime(root() + "/uk/harbours", time(nullptr) + 100);
        list.RefreshIfNeeded();
        QCOMPARE(published.count, 2);
        QCOMPARE(list.charts().size(), before + 1);
        QVERIFY(QFile::remove(root() + "/uk/harbours/extra.ztl"));
        setTime(root() + "/uk/harbours", time(nullptr) + 200);
        list.RefreshIfNeeded();
        QCOMPARE(list.charts().size(), before);
    }

    // The terrain tiles' folder in the app data folder is neither searched
    // nor watched: a chart file there is not listed, and tiles coming in
    // below it are no change to the charts.
    void terrainTilesAreNotSearched()
    {
        const QString terrain = QString::fromStdString(getAppDirectory()) + "/elev";
        const auto removeTerrain = qScopeGuard([&] { QDir(terrain).removeRecursively(); });
        QVERIFY(QDir().mkpath(terrain + "/terrarium/3/2"));
        QVERIFY(QFile::copy(root() + "/fr/solent.ztl", terrain + "/terrarium/3/2/stray.ztl"));
        Publications published;
        CChartList list;
        for (const CChartOutline &o : list.charts())
            QVERIFY2(!QString::fromStdString(o.path).startsWith(terrain), o.path.c_str());
        QVERIFY(QDir().mkpath(terrain + "/terrarium/4/5"));
        QVERIFY(QFile::copy(root() + "/fr/solent.ztl", terrain + "/terrarium/4/5/tile.ztl"));
        setTime(terrain + "/terrarium/3/2", time(nullptr) + 100);
        list.RefreshIfNeeded();
        QCOMPARE(published.count, 1);
    }

    // Every change a user makes to a chart folder is seen by the next check
    // at once, also in a sub-folder made since the last check and behind a
    // search folder that is a link; a check after no change publishes
    // nothing. (Between walks the catalogue trusts a kernel watch of the
    // folders, which must miss none of these.)
    void refreshSeesEveryChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("chartsAdded");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("nothing") << "nothing" << 0 << 0;
        QTest::newRow("copied in, deep") << "copy" << 1 << 1;
        QTest::newRow("removed") << "remove" << -1 << 1;
        QTest::newRow("moved in from outside") << "move in" << 1 << 1;
        QTest::newRow("renamed to no chart") << "rename out" << -1 << 1;
        QTest::newRow("into a sub-folder made before the last check") << "new folder" << 1 << 2;
        QTest::newRow("folder touched") << "touch" << 0 << 1;
        QTest::newRow("link to another folder") << "relink" << 1 << 1;
    }
    void refreshSeesEveryChange()
    {
        QFETCH(QString, change);
        QFETCH(int, chartsAdded);
        QFETCH(int, refreshes);
        QTemporaryDir dir;
        const QString base = dir.path(), watched = base + "/watched", other = base + "/other";
        QVERIFY(QDir().mkpath(watched + "/a/b") && QDir().mkpath(other) && QDir().mkpath(base + "/outside"));
        QVERIFY(chartfixture::write(watched + "/a/b/one.ztl", box(1, 2, 1, 2, "One")));
        QVERIFY(chartfixture::write(other + "/one.ztl", box(1, 2, 1, 2, "One")));
        QVERIFY(chartfixture::write(other + "/two.ztl", box(3, 4, 3, 4, "Two")));
        QVERIFY(chartfixture::write(base + "/outside/spare.ztl", box(5, 6, 5, 6, "Spare")));
        QVERIFY(QFile::link(watched, base + "/link"));
        CChartList list;
        list.add_to_folders((base + "/link").toStdString(), 0);
        list.Refresh();
        list.RefreshIfNeeded(); // the walk: every folder watched from here on
        const size_t before = list.charts().size();
        Publications published;
        list.RefreshIfNeeded();
        QCOMPARE(published.count, 0);

        if (change == "copy") {
            QVERIFY(QFile::copy(base + "/outside/spare.ztl", watched + "/a/b/spare.ztl"));
        } else if (change == "remove") {
            QVERIFY(QFile::remove(watched + "/a/b/one.ztl"));
        } else if (change == "move in") {
            QVERIFY(QFile::rename(base + "/outside/spare.ztl", watched + "/a/spare.ztl"));
        } else if (change == "rename out") {
            QVERIFY(QFile::rename(watched + "/a/b/one.ztl", watched + "/a/b/one.bak"));
        } else if (change == "new folder") {
            QVERIFY(QDir().mkpath(watched + "/a/c"));
            list.RefreshIfNeeded();
            QCOMPARE(list.charts().size(), before);
            QVERIFY(QFile::copy(base + "/outside/spare.ztl", watched + "/a/c/spare.ztl"));
        } else if (change == "touch") {
            setTime(watched + "/a", time(nullptr) + 100);
        } else if (change == "relink") {
            QVERIFY(QFile::remove(base + "/link") && QFile::link(other, base + "/link"));
        }
        list.RefreshIfNeeded();
        QCOMPARE(int(list.charts().size()), int(before) + chartsAdded);
        QCOMPARE(published.count, refreshes);
        list.RefreshIfNeeded();
        QCOMPARE(published.count, refreshes);
    }

    void findFile()
    {
        CChartList list;
        const QString outside = m_dir.path() + "/outside/lone.ztl";
        QVERIFY(chartfixture::write(outside, box(10, 11, 10, 11, "Lone")));
        CChartOutline *o = list.FindFile(outside.toStdString());
        QVERIFY(o && o->title == "Lone");
        QCOMPARE(list.FindFile(outside.toStdString()), o);
        // A hint scale above the chart's own still finds it.
        QCOMPARE(list.FindFileUsingHint(outside.toStdString(), o->scale * 10), o);
        QCOMPARE(list.FindFileUsingHint(outside.toStdString(), o->scale / 10), o);
        QVERIFY(!list.FindFile(at("uk/junk.ztl")));
        list.Refresh();
        for (const CChartOutline &c : list.charts())
            QVERIFY(c.path != outside.toStdString());
        // Under the outermost of the nested search folders ("maps" and
        // "maps/uk" are both listed), whichever the list holds first; a
        // folder whose name only begins like a search folder's is not under it.
        QCOMPARE(list.pathUnderMapsFolder(at("uk/channel.ztl")), std::string("uk/channel.ztl"));
        QCOMPARE(list.pathUnderMapsFolder("/nowhere/x.ztl"), std::string("/nowhere/x.ztl"));
        const std::string alike = root().toStdString() + "7/x.ztl";
        QCOMPARE(list.pathUnderMapsFolder(alike), alike);
        // A folder already reached by the scan is not added again.
        const size_t folders = list.searchFolders().size();
        list.AddSearchFolder(at("uk/harbours"));
        QCOMPARE(list.searchFolders().size(), folders);
        list.AddSearchFolder(QFileInfo(outside).path().toStdString());
        QCOMPARE(list.searchFolders().size(), folders + 1);
    }

    // Copies of one chart go down to the newest; different charts that
    // share a file name, and one file reached twice, are kept.
    void duplicates()
    {
        QFile::remove(QString::fromStdString(getAppDirectory() + "/map_folders.txt"));
        QTemporaryDir dir;
        const QString r = dir.path();
        QDir(r).mkpath("a");
        QDir(r).mkpath("b");
        QDir(r).mkpath("c");
        QDir(r).mkpath("d");
        QVERIFY(chartfixture::write(r + "/a/x.ztl", box(0, 1, 0, 1, "X")));
        QVERIFY(chartfixture::write(r + "/b/x.ztl", box(5, 6, 5, 6, "Other X")));
        QVERIFY(QFile::copy(r + "/a/x.ztl", r + "/c/x.ztl"));
        QVERIFY(QFile::copy(r + "/a/x.ztl", r + "/d/x.ztl"));
        QDir(r + "/c").mkpath("x.zt3");
        setTime(r + "/a/x.ztl", 1000000000);
        setTime(r + "/c/x.ztl", 1100000000);
        setTime(r + "/d/x.ztl", 1200000000);
        QDir(r).mkpath("e");
        QVERIFY(::link((r + "/b/x.ztl").toLocal8Bit().constData(), (r + "/e/x.ztl").toLocal8Bit().constData()) == 0);

        CChartList list;
        list.add_to_folders(r.toStdString(), 0);
        list.Refresh();
        QCOMPARE(int(list.charts().size()), 5);
        QCOMPARE(list.DeleteDuplicates(), 2u);
        QVERIFY(QFileInfo::exists(r + "/d/x.ztl"));
        QVERIFY(!QFileInfo::exists(r + "/a/x.ztl") && !QFileInfo::exists(r + "/c/x.ztl"));
        QVERIFY(!QFileInfo::exists(r + "/c/x.zt3"));
        QVERIFY(QFileInfo::exists(r + "/b/x.ztl") && QFileInfo::exists(r + "/e/x.ztl"));
        QCOMPARE(int(list.charts().size()), 3);
        QCOMPARE(list.DeleteDuplicates(), 0u);
    }

    void deleteChart()
    {
        QTemporaryDir dir;
        QVERIFY(chartfixture::write(dir.path() + "/gone.ztl", box(0, 1, 0, 1, "Gone")));
        QDir(dir.path()).mkpath("gone.zt3");
        QFile slice(dir.path() + "/gone.zt3/slice0");
        QVERIFY(slice.open(QIODevice::WriteOnly));
        slice.close();
        CChartList list;
        list.add_to_folders(dir.path().toStdString(), 0);
        list.Refresh();
        const CChartOutline *o = list.FindFile((dir.path() + "/gone.ztl").toStdString());
        QVERIFY(o);
        const size_t before = list.charts().size();
        list.DeleteChart(o);
        QCOMPARE(list.charts().size(), before - 1);
        QVERIFY(!QFileInfo::exists(dir.path() + "/gone.ztl") && !QFileInfo::exists(dir.path() + "/gone.zt3"));
    }

    // ---- Best chart and stepping ---------------------------------------------------

    void bestChartAndStepping()
    {
        QTemporaryDir dir;
        // Nested charts about (10.5, 20.5) whose scales go 1 : 0.975 x 4 : 4 : 16;
        // the scale is proportional to the latitude span.
        const double c = 0.02;
        struct
        {
            const char *name;
            double span;
            const char *type;
        } charts[] = {{"s1", c, "Nautical"},
                      {"s39", 4 * c * 0.975, "Nautical|Aux"},
                      {"s4", 4 * c, "Nautical"},
                      {"s41", 4 * c * 1.025, "Nautical|Aux"},
                      {"s16", 16 * c, "Nautical"}};
        for (const auto &ch : charts)
            QVERIFY(chartfixture::write(dir.path() + "/" + ch.name + ".ztl",
                                        box(20.5 - ch.span / 2, 20.5 + ch.span / 2, 10.5 - ch.span / 2,
                                            10.5 + ch.span / 2, ch.name, ch.type)));
        // Elsewhere, only a chart of another type.
        QVERIFY(chartfixture::write(dir.path() + "/topo.ztl", box(40, 40 + 2 * c, 30, 30 + 2 * c, "topo", "Topo")));
        CChartList list;
        list.add_to_folders(dir.path().toStdString(), 0);
        list.Refresh();
        auto scaleOf = [&](const char *title) {
            for (const CChartOutline &o : list.charts())
                if (o.title == title)
                    return o.scale;
            return 0.0;
        };
        const double s = scaleOf("s1");
        QVERIFY(s > 0 && std::fabs(scaleOf("s4") / s - 4) < 1e-6 && std::fabs(scaleOf("topo") / s - 2) < 1e-6);
        auto title = [](const CChartOutline *o) { return o ? o->title : std::string("none"); };
        CSelectMapTypes::map_types_selected = {"Nautical"};

        QCOMPARE(title(list.FindBestChart(10.5, 20.5, 5 * s, false)), std::string("s4"));
        QCOMPARE(title(list.FindBestChart(10.5, 20.5, 2 * s, false)), std::string("s1")); // a tie keeps the finer
        QCOMPARE(title(list.FindBestChart(10.5, 20.5, 0, false)), std::string("s1"));
        QCOMPARE(title(list.FindBestChart(10.5, 20.5, 5 * s, true)), std::string("s41"));
        // No position: closest scale anywhere, whatever the type.
        QCOMPARE(title(list.FindBestChart(99, 0, 2.1 * s, false)), std::string("topo"));
        QVERIFY(!CChartList().FindBestChart(99, 0, s, false) || CChartList().charts().size() > 0);
        // Only an unselected type covers the point: still found, but no stepping.
        QCOMPARE(title(list.FindBestChart(30 + c, 40 + c, s, false)), std::string("topo"));
        QCOMPARE(title(list.ScaleIn(30 + c, 40 + c, 4 * s)), std::string("none"));
        QCOMPARE(title(list.ScaleOut(30 + c, 40 + c, s / 4)), std::string("none"));

        CSelectMapTypes::map_types_selected = {"Nautical", "Nautical|Aux"};
        QCOMPARE(title(list.ScaleIn(10.5, 20.5, 4 * s)), std::string("s1"));  // skips 0.975 x 4
        QCOMPARE(title(list.ScaleOut(10.5, 20.5, 4 * s)), std::string("s16")); // skips 1.025 x 4
        QCOMPARE(title(list.ScaleIn(10.5, 20.5, s / 2)), std::string("none"));
        QCOMPARE(title(list.ScaleOut(10.5, 20.5, 16 * s)), std::string("none"));
        QCOMPARE(title(list.ScaleIn(10.5, 20.5, 1000 * s)), std::string("none")); // threshold past every chart

        std::list<const CChartOutline *> at;
        list.ChartsAt(10.5, 20.5, at);
        QCOMPARE(int(at.size()), 5);
        QCOMPARE(at.front()->title, std::string("s1"));
        at.clear();
        list.ChartsAt(-40, -40, at);
        QVERIFY(at.empty());
    }

    // Of charts of one scale, the one that holds a position furthest from
    // its east and west edges: the world's chart (180 W to 180 E) or the
    // chart of the half about the 180th meridian (90 E to 270 E), which also
    // holds positions west of 180 as receivers give them; and, for a view
    // near an edge, the chart to change to.
    void sameScaleAboutThe180thMeridian_data()
    {
        QTest::addColumn<double>("lon");
        QTest::addColumn<QString>("best");
        QTest::newRow("179.5 E") << 179.5 << "pacific";
        QTest::newRow("179.5 W") << -179.5 << "pacific";
        QTest::newRow("150 E") << 150.0 << "pacific";
        QTest::newRow("100 E") << 100.0 << "world";
        QTest::newRow("100 W") << -100.0 << "world";
        QTest::newRow("0") << 0.0 << "world";
    }
    void sameScaleAboutThe180thMeridian()
    {
        QFETCH(double, lon);
        QFETCH(QString, best);
        QTemporaryDir dir;
        const auto band = [](double west, double east, const char *name) {
            Spec s = box(west, east, -20, -10, name);
            s.widthTiles = 16;
            return s;
        };
        QVERIFY(chartfixture::write(dir.path() + "/world.ztl", band(-180, 180, "world")));
        QVERIFY(chartfixture::write(dir.path() + "/pacific.ztl", band(90, 270, "pacific")));
        // A finer chart at Fiji, to step out from.
        QVERIFY(chartfixture::write(dir.path() + "/fiji.ztl", box(179, 181, -17, -16, "fiji")));
        CChartList list;
        list.add_to_folders(dir.path().toStdString(), 0);
        list.Refresh();
        CSelectMapTypes::map_types_selected = {"Nautical"};
        const auto path = [&dir](const QString &name) { return (dir.path() + "/" + name + ".ztl").toStdString(); };
        const CChartOutline *world = list.FindFile(path("world")), *pacific = list.FindFile(path("pacific"));
        QVERIFY(world && pacific && std::fabs(world->scale / pacific->scale - 1) < 1e-9);
        const CChartOutline *found = list.FindBestChart(-15, lon, world->scale, false);
        QVERIFY(found);
        QCOMPARE(QString::fromStdString(found->title), best);
        QCOMPARE(list.bestChartPath(-15, lon, 1e-8), path(best));
        const QString other = best == "world" ? "pacific" : "world";
        QCOMPARE(list.deeperChartPath(-15, lon, path(best)), std::string());
        QCOMPARE(list.deeperChartPath(-15, lon, path(other)), path(best));
        if (std::fabs(lon) > 179) {
            QCOMPARE(list.nextChartPath(-16.5, lon, list.FindFile(path("fiji"))->scale, true), path(best));
            QCOMPARE(list.nextChartPath(-16.5, lon, world->scale, false), path("fiji"));
        }
    }

    // A chart whose georeference gives no finite, positive scale is not
    // listed: the set stays ordered by scale and every query works on the
    // charts that remain.
    void unusableScalesAreNotListed()
    {
        QTemporaryDir dir;
        QVERIFY(chartfixture::write(dir.path() + "/fine.ztl", box(20, 20.1, 10, 10.1, "fine")));
        QVERIFY(chartfixture::write(dir.path() + "/wide.ztl", box(19, 21, 9, 11, "wide")));
        const QList<QPair<QString, double>> bad = {{"nan", std::nan("")},
                                                   {"zero", 0.0},
                                                   {"infinite", HUGE_VAL},
                                                   {"overflowing", 1e300}};
        for (const auto &[name, value] : bad) {
            const QString path = dir.path() + "/" + name + ".ztl";
            QVERIFY(chartfixture::write(path, box(19.9, 20.2, 9.9, 10.2, qPrintable(name))));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The latitude polynomial's terms in x and y (the constant stays).
            for (int i = 21; i < 30; ++i) {
                QVERIFY(f.seek(ZentileHeader::GeoReference + 8 * i));
                QCOMPARE(f.write(reinterpret_cast<const char *>(&value), 8), qint64(8));
            }
        }
        CChartList list;
        list.add_to_folders(dir.path().toStdString(), 0);
        list.Refresh();
        QStringList titles;
        double last = 0;
        for (const CChartOutline &o : list.charts()) {
            if (o.path.rfind(dir.path().toStdString(), 0) != 0)
                continue;
            titles << QString::fromStdString(o.title);
            QVERIFY(o.scale > last && std::isfinite(o.scale));
            last = o.scale;
        }
        QCOMPARE(titles, QStringList({"fine", "wide"}));
        for (const auto &[name, value] : bad)
            QVERIFY(!list.FindFile((dir.path() + "/" + name + ".ztl").toStdString()));
        CSelectMapTypes::map_types_selected = {"Nautical"};
        auto title = [](const CChartOutline *o) { return o ? o->title : std::string("none"); };
        QCOMPARE(title(list.FindBestChart(10.05, 20.05, 0, false)), std::string("fine"));
        QCOMPARE(title(list.ScaleOut(10.05, 20.05, last / 2)), std::string("wide"));
    }

    // ---- Trees -----------------------------------------------------------------------

    void typeTree()
    {
        QTemporaryDir dir;
        QVERIFY(chartfixture::write(dir.path() + "/a.ztl", box(0, 1, 0, 1, "Alpha", "Topo|Series")));
        QVERIFY(chartfixture::write(dir.path() + "/b.ztl", box(2, 3, 2, 3, "Beta", "Topo|Series")));
        QVERIFY(chartfixture::write(dir.path() + "/c.ztl", box(4, 5, 4, 5, "Gamma", "")));
        QVERIFY(chartfixture::write(dir.path() + "/d.ztl", box(6, 7, 6, 7, "Alpha", "Topo")));
        CChartList list;
        list.add_to_folders(dir.path().toStdString(), 0);
        list.Refresh();
        CSelectMapTypes::map_types_selected = {"Topo|Series"};
        TreeViewNode root;
        list.CreateTypeTree(&root, "", false);
        TreeViewNode *topo = root.FindSegmentedCategory("Topo", '|');
        TreeViewNode *series = root.FindSegmentedCategory("Topo|Series", '|');
        QVERIFY(topo && series && topo->expanded && series->expanded);
        QCOMPARE(series->count(), 2);
        int emptyType = 0; // the empty map type is a category with an empty label
        for (int row = 0; row < root.count(); ++row)
            emptyType += root.childNode(row)->label.empty() && !root.childNode(row)->data;
        QCOMPARE(emptyType, 1);
        QVERIFY(series->bounds.min_x == 0 && series->bounds.max_x == 3);
        QVERIFY(root.bounds.max_x == 7);
        QCOMPARE(root.scale, list.charts().begin()->scale);

        // The filter matches titles in any case.
        TreeViewNode filtered;
        list.CreateTypeTree(&filtered, "ph", false);
        int leaves = 0;
        filtered.forEachChildWithData([&](void *) { ++leaves; });
        QCOMPARE(leaves, 2);

        // Selection follows the expanded branches.
        CChartList::set_selected_ztl(&root, (dir.path() + "/d.ztl").toStdString());
        QVERIFY(topo->expanded);
        series->expanded = false;
        CChartList::save_map_types_expanded(&root, true);
        QVERIFY(CSelectMapTypes::map_types_selected.count("Topo"));
        QVERIFY(!CSelectMapTypes::map_types_selected.count("Topo|Series"));
        CSelectMapTypes::map_types_selected.clear();
        CChartList::AddZtlToSelectedTypes((dir.path() + "/a.ztl").toStdString());
        QCOMPARE(CSelectMapTypes::map_types_selected, std::set<std::string>{"Topo|Series"});

        // By folder: the path with '|', single-child chains flattened with '/'.
        CChartOutline outside;
        outside.path = "/home/u/maps/uk/a.ztl";
        QCOMPARE(outside.getPathForTree(), std::string("/home|u|maps|uk|a.ztl"));
        TreeViewNode folders;
        list.CreateTypeTree(&folders, "", true);
        // All four charts lie in one folder: the chain down to it merges into the root.
        QCOMPARE(folders.count(), 4);
        QVERIFY(QString::fromStdString(folders.label).endsWith(QFileInfo(dir.path()).fileName()));
        QCOMPARE(folders.childNode(0)->parent, &folders);
    }

    // Every child of a category takes part in the selection, also past the
    // 51st.
    void selectionVisitsEveryChild()
    {
        std::vector<CChartOutline> charts(60);
        TreeViewNode root;
        root.expanded = true;
        TreeViewNode *cat = root.addChild("Cat");
        cat->expanded = true;
        for (int i = 0; i < 60; ++i) {
            charts[size_t(i)].map_type = "T" + std::to_string(i);
            cat->addChild(charts[size_t(i)].map_type)->data = &charts[size_t(i)];
        }
        CSelectMapTypes::map_types_selected.clear();
        CChartList::save_map_types_expanded(&root, true);
        QCOMPARE(int(CSelectMapTypes::map_types_selected.size()), 60);
        QVERIFY(CSelectMapTypes::map_types_selected.count("T59"));
        // Closed again: the 60th type leaves the selection too.
        cat->expanded = false;
        CChartList::save_map_types_expanded(&root, true);
        QVERIFY(!CSelectMapTypes::map_types_selected.count("T59"));
    }

    void emptySelectionLoadsDefaults()
    {
        QFile ini(QString::fromStdString(PersistantData::Filename("catalogue_test")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("CSelectMapTypes:show=\nCSelectMapTypes:types_hint=1\n");
        ini.close();
        CSelectMapTypes::map_types_selected.clear();
        PersistantData::LoadAll("catalogue_test");
        QCOMPARE(CSelectMapTypes::map_types_selected, (std::set<std::string>{"4WD", "Basemap", "Topo"}));
        QVERIFY(CSelectMapTypes::types_hint);
        CChartOutline o;
        o.map_type = "Topo";
        QVERIFY(o.typeIsSelected());
        o.map_type = "Topo|Series";
        QVERIFY(!o.typeIsSelected());
    }

    // The chosen map shop folder is used at once (its charts are listed) and
    // kept in the settings file; the empty choice goes back to the default
    // "OVS" folder, not to an empty path.
    void setOVSfolder()
    {
        QFile::remove(QString::fromStdString(getAppDirectory() + "/map_folders.txt"));
        const std::string personality = "ovs_folder_test";
        PersistantData::LoadAll(personality);
        QTemporaryDir dir;
        const QString chosen = dir.path() + "/shop";
        const std::string chart = (chosen + "/Area/moved.ztl").toStdString();
        QVERIFY(chartfixture::write(QString::fromStdString(chart), box(30, 31, 30, 31, "Moved")));
        auto listed = [&chart](const CChartList &list) {
            for (const CChartOutline &o : list.charts())
                if (o.path == chart)
                    return true;
            return false;
        };
        auto fileLine = [&personality] {
            const std::string text = read_whole_file(PersistantData::Filename(personality));
            const std::string key = "CSelectMapTypes:OVS_external_folder=";
            const size_t at = text.find(key);
            return at == std::string::npos ? std::string("missing")
                                           : text.substr(at + key.size(), text.find('\n', at) - at - key.size());
        };
        auto loaded = [&personality] {
            CSelectMapTypes::OVS_external_folder = "not loaded";
            PersistantData::LoadAll(personality);
            return CSelectMapTypes::OVS_external_folder;
        };

        CChartList list;
        QVERIFY(!listed(list));
        list.setOVSfolder(chosen.toStdString());
        QCOMPARE(CChartList::getOVSfolder(), chosen.toStdString());
        QVERIFY(listed(list));
        QVERIFY(!CSelectMapTypes::persistor.modified);
        QCOMPARE(fileLine(), escape_string(chosen.toStdString()));
        QCOMPARE(loaded(), chosen.toStdString());

        list.setOVSfolder("");
        QCOMPARE(CChartList::getOVSfolder(), getAppDirectory("OVS"));
        QVERIFY(QFileInfo(QString::fromStdString(CChartList::getOVSfolder())).isDir());
        QVERIFY(!listed(list));
        // An empty value is not written: the key is gone, which loads as the
        // default (empty) at the next start.
        QCOMPARE(fileLine(), std::string("missing"));
    }

    // A folder where the list of chart folders goes reads as no list: the
    // scan ends and keeps to the program's own folders.
    void folderListThatCannotBeRead()
    {
        const QString listFile = QString::fromStdString(getAppDirectory() + "/map_folders.txt");
        QFile::remove(listFile);
        const size_t own = CChartList().searchFolders().size();
        QVERIFY(QDir().mkpath(listFile));
        const auto restore = qScopeGuard([&] { QDir(listFile).removeRecursively(); });
        CChartList list;
        QCOMPARE(list.searchFolders().size(), own);
    }
};

QTEST_GUILESS_MAIN(tst_ChartList)
#include "tst_ChartList.moc"
