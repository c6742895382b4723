// Command-line arguments, links and activity commands in the real main
// window, and import by file type: every kind by its extension and by its
// content, downloads from the local test server (whose request log tells
// what was fetched), where downloads land, and hostile links, each refused
// with a message and without a trace on disk.
#include "app/ActivityLinks.h"
#include "app/LinkDownload.h"
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "catalogue/ChartList.h"
#include "charts/ZentileView.h"
#include "core/MessageBox.h"
#include "core/NetworkTestHooks.h"
#include "core/SingleApplication.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "ui/Dlg_progress.h"
#include "ui/OVDialog.h"
#include "views/DisplayView.h"
#include "views/DisplayViewPage.h"
#include "views/DisplayViewZentile.h"

#include "support/QmlWarnings.h"
#include "support/Rig.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QTimer>

#include <cmath>

namespace {

struct Box
{
    QString title, text;
};
QList<Box> g_boxes;

// Every file under `folder` with its size and content hash.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        files[path] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
    }
    return files;
}

QString source(const QString &path) { return qEnvironmentVariable("ORVANTA_SOURCE_DIR") + "/" + path; }

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

COverlayMark *findMark(const char *name) { return g_mark_manager.FindMark(name); }

} // namespace

class tst_ActivityCommands : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    QTemporaryDir m_files;
    std::unique_ptr<ovtest::Rig> m_rig;
    QString m_served;

    CDisplayViewZentile *mapItem() const
    {
        return theApp->currentPageItem() ? theApp->FindLargestItemOfType<CDisplayViewZentile>(false) : nullptr;
    }
    CZentileView *view() const { return mapItem() ? mapItem()->view() : nullptr; }
    QString file(const QString &name) const { return m_files.path() + "/" + name; }
    QString ovs() const { return QString::fromStdString(CChartList::getOVSfolder()); }
    QString tmp() const { return QString::fromStdString(getTmpDirectory()); }
    // Where a temporary download of `link` lands.
    QString tmpFileOf(const QString &link, const QString &name) const
    {
        return QString::fromStdString(activity::localFileForDownload(link.toStdString(), "/" + name.toStdString(),
                                                                     "", getTmpDirectory()));
    }
    void runLink(const QString &link) { theApp->processCommandLine({"orvanta", link.toStdString()}); }
    bool idle() const { return COrvaneAppModel::pendingFile().empty() && COVDialog::liveDialogs().empty(); }
    QStringList requestedPaths()
    {
        QStringList paths;
        for (const auto &r : m_rig->requests())
            paths << r.method + " " + r.path;
        return paths;
    }
    QStringList titles() const
    {
        QStringList t;
        for (const Box &b : g_boxes)
            t << b.title;
        return t;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::trapQmlWarnings();
        QVERIFY(m_files.isValid());
        m_served = m_files.path() + "/served";
        QVERIFY(QDir().mkpath(m_served));
        m_rig = std::make_unique<ovtest::Rig>(m_served);
        QVERIFY(m_rig->isRunning());
        // The links are about what lands where, not about the network's time
        // limit, which a loaded machine can hold the rig up for.
        CNetworkTestHooks::setTransferTimeout(ovtest::kHangMs);
        QVERIFY(load_app_data());
        m_engine = new QQmlApplicationEngine;
        theAppEngine = m_engine;
        installInterfaces();
        // A link on the command line waits for the first page, then runs.
        loadMainWindow(m_engine, {"orvanta", "ovmap://mark?lat=50.76&lon=-1.28&name=Early"});
        QVERIFY(!findMark("Early"));
        QVERIFY(theApp);
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().value(0));
        QVERIFY(m_window);
        m_window->resize(1000, 700);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
        QTRY_VERIFY_WITH_TIMEOUT(findMark("Early"), ovtest::kHangMs);
        QVERIFY(COrvaneAppModel::activityCommand.empty());
        // Boxes are noted and answered at once, as a user pressing OK.
        setMessageBoxPresenter([](CMessageBoxRequest &r) {
            g_boxes << Box{QString::fromStdString(r.title), QString::fromStdString(r.text)};
            if (r.answer)
                QTimer::singleShot(0, [answer = r.answer] { answer(0); });
        });
    }

    void init()
    {
        g_boxes.clear();
        m_rig->clear();
    }

    void cleanup()
    {
        if (!ovtest::waitUntil([this] { return idle(); }, QTest::currentTestFailed() ? 2000 : ovtest::kHangMs)) {
            QStringList open;
            for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs())) {
                open << d->metaObject()->className();
                d->closeDialog(1);
            }
            QFAIL(qPrintable("still busy: " + open.join(',') + " pending " +
                             QString::fromStdString(COrvaneAppModel::pendingFile())));
        }
        QVERIFY2(theApp->mapsClosedForDownload() == 0, "chart views left closed");
    }

    void cleanupTestCase()
    {
        destroyMainWindow(m_engine);
        theAppEngine = nullptr;
        m_rig.reset();
    }

    // Each kind of file, named by its extension and named otherwise.
    void importByKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        for (const char *name : {"route.GPX", "route.txt"})
            QTest::newRow(name) << name << "gpx";
        for (const char *name : {"marks.csv", "marks.txt"})
            QTest::newRow(name) << name << "csv";
        for (const char *name : {"chart.ztl", "chart.bin"})
            QTest::newRow(name) << name << "ztl";
        for (const char *name : {"page.dvpage", "page.dat"})
            QTest::newRow(name) << name << "dvpage";
        for (const char *name : {"layout.pstf", "layout.dat"})
            QTest::newRow(name) << name << "pstf";
        for (const char *name : {"package.ovpkg", "package.pkg"})
            QTest::newRow(name) << name << "ovpkg";
    }
    void importByKind()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const QString path = file(name);
        const std::string p = path.toStdString();
        CBounds bounds;
        const QByteArray mark = QTest::currentDataTag();
        if (kind == "gpx") {
            QVERIFY(writeFile(path, ovtest::gpxWithMark(mark, 50.76, -1.31)));
        } else if (kind == "csv") {
            QVERIFY(writeFile(path, "WP0,50.75,-1.32,0," + mark + "\n"));
        } else if (kind == "ztl") {
            // With the chart signature that content checks know.
            QByteArray chart = readFile(source("tests/data/charts/solent_harbour.ztl"));
            chart[0] = char(0xFF);
            QVERIFY(writeFile(path, chart));
        } else if (kind == "dvpage") {
            // The current page exported: importing it finds the page itself.
            CDisplayView *page = theApp->arrangementSet().getPageSet()->getCurrentPage();
            QVERIFY(page->WriteFile(p, OV_HWND(), CDisplayViewArrangementSet::kPageMagic));
        } else if (kind == "pstf") {
            QVERIFY(theApp->arrangementSet().WriteFileWithMagic(p));
        } else {
            // A map package descriptor: the chart catalogue reads (and here refuses) it.
            QVERIFY(writeFile(path, QByteArray::fromHex("13869e31") + QByteArray(60, '\0')));
        }
        const size_t pages = theApp->arrangementSet().getPageSet()->pages().size();
        QSignalSpy reopened(theApp, &COrvaneAppModel::mapsReopeningAfterDownload);
        QSignalSpy changed(theApp, &COrvaneAppModel::pagesChanged);
        theApp->importFileOfAnyType(theApp->ownAnchor(), p, bounds);

        if (kind == "gpx" || kind == "csv") {
            QVERIFY2(g_boxes.isEmpty(), qPrintable(titles().join(',')));
            QVERIFY(findMark(mark.constData()));
            QVERIFY(bounds.isValid());
            QVERIFY(bounds.min_y <= 50.76 && bounds.max_y >= 50.75);
        } else if (kind == "ztl") {
            // Opened in the map (what the chart engine makes of a chart
            // file of another name is its own affair).
            QCOMPARE(reopened.size(), 1);
            QVERIFY2(g_boxes.isEmpty(), qPrintable(titles().join(',')));
            QTRY_VERIFY_WITH_TIMEOUT(view() && !view()->isOpening(), ovtest::kHangMs);
            if (name.endsWith(".ztl"))
                QCOMPARE(QString::fromStdString(view()->chart()->path()), path);
            QVERIFY(!bounds.isValid());
        } else if (kind == "dvpage") {
            QVERIFY2(g_boxes.isEmpty(), qPrintable(titles().join(',')));
            QCOMPARE(theApp->arrangementSet().getPageSet()->pages().size(), pages);
        } else if (kind == "pstf") {
            QVERIFY2(g_boxes.isEmpty(), qPrintable(titles().join(',')));
            QVERIFY(changed.size() >= 1);
            QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
        } else {
            QCOMPARE(COrvaneAppModel::path_to_open, p);
            // The catalogue reopens the views itself as well.
            QTRY_VERIFY_WITH_TIMEOUT(reopened.size() >= 1, ovtest::kHangMs);
            QVERIFY(!titles().contains("Unknown file extension"));
        }
    }

    // Files that do not import say so, and change nothing.
    void importFailures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty .txt") << "notes.txt" << QByteArray() << "Unknown file extension"
                                    << "Don't know what this file is: ";
        QTest::newRow("broken GPX") << "broken.gpx" << QByteArray("<gpx><wpt lat=") << "GPX Import Failed"
                                    << "Failed to import file: ";
        QTest::newRow("CSV of nothing valid") << "none.csv" << QByteArray("WP1,NaN,1,0,A\nWP2,1,inf,0,B\n")
                                              << "CSV Import Failed" << "Failed to import file: ";
        // A serialised file of another kind (written below).
        QTest::newRow("page of another magic") << "other.dvpage" << QByteArray() << "Error reading file"
                                               << "Reading the .dvpage file failed: ";
        QTest::newRow("layout that is none") << "bad.pstf" << QByteArray("not a layout") << "Pages file Failed"
                                             << "Failed to load pages file: ";
    }
    void importFailures()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QVERIFY(writeFile(file(name), content));
        if (name == "other.dvpage")
            QVERIFY(COverlayGPSPosition::theLatestPosition.WriteFile(file(name).toStdString(), OV_HWND(),
                                                                     COverlayGPSPosition::kFileMagic));
        const size_t marks = g_mark_manager.marks.size();
        const size_t pages = theApp->arrangementSet().getPageSet()->pages().size();
        CBounds bounds;
        theApp->importFileOfAnyType(theApp->ownAnchor(), file(name).toStdString(), bounds);
        QCOMPARE(g_boxes.size(), 1);
        QCOMPARE(g_boxes[0].title, title);
        QCOMPARE(g_boxes[0].text, text + file(name));
        QCOMPARE(g_mark_manager.marks.size(), marks);
        QCOMPARE(theApp->arrangementSet().getPageSet()->pages().size(), pages);
        QVERIFY(!bounds.isValid());
    }

    // Two files on the command line: both imported, then the map shows the
    // extent of both at once.
    void commandLineImportsAndShowsTheWhole()
    {
        QVERIFY(writeFile(file("a.gpx"), ovtest::gpxWithMark("Alpha", 50.70, -1.40)));
        QVERIFY(writeFile(file("b.csv"), "WP1,50.80,-1.10,0,Bravo\n"));
        theApp->processCommandLine({"orvanta", file("a.gpx").toStdString(), file("b.csv").toStdString()});
        QVERIFY2(g_boxes.isEmpty(), qPrintable(titles().join(',')));
        QVERIFY(findMark("Alpha") && findMark("Bravo"));
        QVERIFY(!theApp->importBounds().isValid());
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
        double lat = 0, lon = 0;
        QVERIFY(view()->GetCenterLatLon(lat, lon));
        QVERIFY2(std::fabs(lat - 50.75) < 0.03 && std::fabs(lon + 1.25) < 0.05,
                 qPrintable(QString("%1 %2").arg(lat).arg(lon)));
    }

    // A file manager hands a file over as a "file" link, its path
    // percent-encoded: it opens as the file itself.
    void fileLinkOpensTheFile()
    {
        QVERIFY(writeFile(file("my route.gpx"), ovtest::gpxWithMark("Charlie", 50.72, -1.35)));
        const QString link = QUrl::fromLocalFile(file("my route.gpx")).toString(QUrl::FullyEncoded);
        QVERIFY(link.contains("%20"));
        theApp->processCommandLine({"orvanta", link.toStdString()});
        QTRY_VERIFY_WITH_TIMEOUT(findMark("Charlie"), ovtest::kHangMs);
        QVERIFY2(g_boxes.isEmpty(), qPrintable(titles().join(',')));
    }

    void viewAndMarkLinks()
    {
        // A scale (divided by 25,000: nautical miles a pixel) that the Solent
        // chart suits; at 50,000 the world's overview chart would.
        runLink("ovmap://view?lat=50.765&lon=-1.31&scale=300");
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
        double lat = 0, lon = 0;
        QVERIFY(view()->GetCenterLatLon(lat, lon));
        // Centred there within a few screen pixels (the last place was 4 km off).
        QVERIFY2(std::fabs(lat - 50.765) < 0.003 && std::fabs(lon + 1.31) < 0.003,
                 qPrintable(QString("%1 %2").arg(lat).arg(lon)));

        runLink("ovmap://mark?lat=50.78&lon=-1.21&name=Buoy&color=%23FF0000");
        COverlayMark *buoy = findMark("Buoy");
        QVERIFY(buoy);
        QCOMPARE(buoy->lat, 50.78);
        QCOMPARE(buoy->lon, -1.21);
        QCOMPARE(QString::fromStdString(buoy->color.ToHash()).toUpper(), QString("#FFFF0000"));
        QVERIFY(buoy->category.empty() && buoy->link.empty());

        // Markup and control characters from a link stay plain text; a web
        // link is kept for the mark's menu.
        runLink("ovmap://mark?lat=50.77&lon=-1.22&name=%3Cb%3EBold%3C%2Fb%3E%3Cimg%20src%3Dhttp%3A%2F%2Fx%2Fa.png%3E%0A"
                "&category=%3Ci%3EC%3C%2Fi%3E&link=https%3A%2F%2Fexample.org%2Fbuoy");
        COverlayMark *bold = findMark("Bold");
        QVERIFY2(bold, g_mark_manager.marks.back()->name.c_str());
        QCOMPARE(QString::fromStdString(bold->category), QString("C"));
        QCOMPARE(QString::fromStdString(bold->link), QString("https://example.org/buoy"));
        QVERIFY(g_boxes.isEmpty());
    }

    // A second start's message brings a minimised window back and runs its link.
    void secondStartMessageRestoresTheWindow()
    {
        m_window->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(m_window->windowStates() & Qt::WindowMinimized, ovtest::kHangMs);
        theApp->messageFromAnotherInstance(
            1, SingleApplication::encodeArguments({"orvanta", "ovmap://mark?lat=50.76&lon=-1.29&name=Handed"}));
        QVERIFY(!(m_window->windowStates() & Qt::WindowMinimized));
        QVERIFY(findMark("Handed"));
        m_window->showNormal();
    }

    // Links that are refused: a message, and nothing on disk, no request and
    // no mark.
    void hostileLinks_data()
    {
        QTest::addColumn<QString>("link");
        const QString web = m_rig->url("/files/");
        QTest::newRow("not a number") << "ovmap://view?lat=abc&lon=1";
        QTest::newRow("NaN") << "ovmap://view?lat=nan&lon=-1.2";
        QTest::newRow("infinity") << "ovmap://mark?lat=50&lon=inf&name=Inf";
        QTest::newRow("too large") << "ovmap://mark?lat=1e999&lon=1&name=Huge";
        QTest::newRow("latitude out of range") << "ovmap://mark?lat=91&lon=1&name=North";
        QTest::newRow("trailing text") << "ovmap://view?lat=50.7x&lon=-1.2";
        QTest::newRow("overlong mark") << "ovmap://mark?lat=1&lon=2&name=" + QString(3000, 'A');
        QTest::newRow("overlong download") << web + QString(3000, 'a') + ".gpx";
        QTest::newRow("overlong open") << "ovmap://open?" + web + QString(3000, 'b') + ".gpx";
        QTest::newRow("names no file") << web;
        QTest::newRow("parent folder") << m_rig->url("/OVS/charts/..");
        QTest::newRow("escaped parent folder") << m_rig->url("/files/%2e%2e");
        QTest::newRow("zero byte") << m_rig->url("/files/a%00.gpx");
        QTest::newRow("javascript") << "javascript:alert(1)";
        QTest::newRow("data") << "data:text/html,<b>x</b>";
        QTest::newRow("ftp") << "ftp://127.0.0.1/x.gpx";
        QTest::newRow("fetch over ftp") << "ovmap://fetch?ftp://127.0.0.1/x.gpx";
        QTest::newRow("open over ftp") << "ovmap://open?ftp://127.0.0.1/x.gpx";
        QTest::newRow("mark link javascript") << "ovmap://mark?lat=1&lon=2&name=J&link=javascript:alert(1)";
        QTest::newRow("mark link file") << "ovmap://mark?lat=1&lon=2&name=F&link=file:///etc/passwd";
    }
    void hostileLinks()
    {
        QFETCH(QString, link);
        const auto before = snapshot(QString::fromStdString(getAppDirectory()));
        const auto tmpBefore = snapshot(tmp());
        const size_t marks = g_mark_manager.marks.size();
        runLink(link);
        QVERIFY(ovtest::waitUntil([this] { return idle(); }));
        QCOMPARE(g_boxes.size(), 1);
        QCOMPARE(g_boxes[0].title, QString("Link Not Used"));
        QVERIFY(g_boxes[0].text.size() < 400);
        QCOMPARE(g_mark_manager.marks.size(), marks);
        QCOMPARE(requestedPaths(), QStringList());
        QCOMPARE(snapshot(tmp()), tmpBefore);
        QCOMPARE(snapshot(QString::fromStdString(getAppDirectory())), before);
    }

    // A web link: downloaded into a folder of the temporary folder that
    // belongs to that link, then imported.
    void fetchDownloadsAndImports()
    {
        QVERIFY(writeFile(m_served + "/files/y.gpx", ovtest::gpxWithMark("Yankee", 50.74, -1.33)));
        const QString link = m_rig->url("/files/y.gpx");
        runLink(link);
        QTRY_VERIFY_WITH_TIMEOUT(findMark("Yankee"), ovtest::kHangMs);
        QCOMPARE(requestedPaths(), QStringList{"GET /files/y.gpx"});
        QVERIFY(QFileInfo(tmpFileOf(link, "y.gpx")).isFile());
        QVERIFY(!QFileInfo::exists(tmp() + "/y.gpx"));
        QVERIFY(ovtest::waitUntil([this] { return idle(); }));
        QVERIFY2(g_boxes.isEmpty(), qPrintable(titles().join(',')));
    }

    // Two links whose files have the same name are two downloads: "open"
    // uses a copy it already has, but only the copy of that very link.
    void temporaryDownloadsBelongToTheirLink()
    {
        QVERIFY(writeFile(m_served + "/a/same.gpx", ovtest::gpxWithMark("FromA", 50.72, -1.3)));
        QVERIFY(writeFile(m_served + "/b/same.gpx", ovtest::gpxWithMark("FromB", 50.73, -1.3)));
        runLink("ovmap://open?" + m_rig->url("/a/same.gpx"));
        QTRY_VERIFY_WITH_TIMEOUT(findMark("FromA"), ovtest::kHangMs);
        QVERIFY(ovtest::waitUntil([this] { return idle(); }));
        runLink("ovmap://open?" + m_rig->url("/b/same.gpx"));
        QTRY_VERIFY_WITH_TIMEOUT(findMark("FromB"), ovtest::kHangMs);
        QCOMPARE(requestedPaths(), (QStringList{"GET /a/same.gpx", "GET /b/same.gpx"}));
        // The same link again: its copy is used, nothing is fetched.
        QVERIFY(ovtest::waitUntil([this] { return idle(); }));
        runLink("ovmap://open?" + m_rig->url("/a/same.gpx"));
        QVERIFY(ovtest::waitUntil([this] { return idle(); }));
        QCOMPARE(requestedPaths().size(), 2);
    }

    // A chart from the map shop's folders: the chart views close, the chart
    // lands in the same place under the map shop folder, opens in the map,
    // and the views reopen. "fetch" always downloads again, and a failed
    // download leaves the chart there as it was and holds back no later link.
    void fetchChartIntoTheMapShopFolder()
    {
        QVERIFY(QDir().mkpath(m_served + "/OVS/charts"));
        QFile::remove(m_served + "/OVS/charts/x.ztl");
        QVERIFY(QFile::copy(source("tests/data/charts/solent_approach.ztl"), m_served + "/OVS/charts/x.ztl"));
        const QString local = ovs() + "/charts/x.ztl";
        QFile::remove(local);
        QSignalSpy closed(theApp, &COrvaneAppModel::mapsClosingForDownload);
        runLink(m_rig->url("/OVS/charts/x.ztl"));
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening() &&
                                     QString::fromStdString(view()->chart()->path()) == local,
                                 ovtest::kHangMs);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(readFile(local), readFile(m_served + "/OVS/charts/x.ztl"));

        // Again, with the copy present: downloaded again.
        m_rig->clear();
        runLink(m_rig->url("/OVS/charts/x.ztl"));
        QVERIFY(ovtest::waitUntil([this] { return idle(); }));
        QCOMPARE(requestedPaths(), QStringList{"GET /OVS/charts/x.ztl"});

        // The server fails: the copy stays whole.
        m_rig->clear();
        g_boxes.clear();
        const QByteArray kept = readFile(local);
        QVERIFY(m_rig->fault({{"path", "/OVS/charts/x.ztl"}, {"status", 500}}));
        runLink(m_rig->url("/OVS/charts/x.ztl"));
        QVERIFY(ovtest::waitUntil([this] { return idle(); }));
        QCOMPARE(readFile(local), kept);
        QVERIFY(!QFileInfo::exists(local + ".tmp"));
        QVERIFY(titles().contains("Error"));
        QVERIFY(COrvaneAppModel::pendingFile().empty());

        // The next link is not held back by the failed one.
        QVERIFY(writeFile(m_served + "/files/next.gpx", ovtest::gpxWithMark("AfterFailure", 50.74, -1.35)));
        runLink(m_rig->url("/files/next.gpx"));
        QTRY_VERIFY_WITH_TIMEOUT(findMark("AfterFailure"), ovtest::kHangMs);
    }

    // "/OVS/../x.ztl" never lands beside or above the map shop folder.
    void mapShopPathsAreConfined_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("local"); // under the map shop folder; empty: temporary folder
        QTest::newRow("inside") << "/OVS/charts/x.ztl" << "/charts/x.ztl";
        QTest::newRow("deeper") << "/maps/OVS/a/b/x.ztl" << "/a/b/x.ztl";
        QTest::newRow("parent") << "/OVS/../x.ztl" << "";
        QTest::newRow("parent inside") << "/OVS/a/../../x.ztl" << "";
        QTest::newRow("dot") << "/OVS/./x.ztl" << "";
        QTest::newRow("empty segment") << "/OVS//x.ztl" << "";
    }
    void mapShopPathsAreConfined()
    {
        QFETCH(QString, path);
        QFETCH(QString, local);
        const std::string link = "https://h" + path.toStdString();
        const QString got = QString::fromStdString(
            activity::localFileForDownload(link, path.toStdString(), "/data/OVS", "/data/tmp"));
        if (!local.isEmpty()) {
            QCOMPARE(got, "/data/OVS" + local);
        } else {
            QVERIFY2(got.startsWith("/data/tmp/") && got.endsWith("/x.ztl"), qPrintable(got));
            QVERIFY(!got.contains("/OVS") && !got.contains(".."));
        }
    }

    // The real download of "/OVS/../x.ztl": in the temporary folder.
    void escapingChartGoesToTheTemporaryFolder()
    {
        QFile::remove(m_served + "/x.ztl");
        QVERIFY(QFile::copy(source("tests/data/charts/solent_harbour.ztl"), m_served + "/x.ztl"));
        const QString link = m_rig->url("/OVS/../x.ztl");
        const QString parent = QFileInfo(ovs()).path();
        QFile::remove(parent + "/x.ztl");
        runLink(link);
        QVERIFY(ovtest::waitUntil([this] { return idle(); }));
        const QString local = QString::fromStdString(
            activity::localFileForDownload(link.toStdString(), "/OVS/../x.ztl", "", getTmpDirectory()));
        QVERIFY2(QFileInfo(local).isFile(), qPrintable(requestedPaths().join(',') + titles().join(',')));
        QVERIFY(local.startsWith(tmp() + "/"));
        QVERIFY(!QFileInfo::exists(parent + "/x.ztl"));
        QVERIFY(!QFileInfo::exists(ovs() + "/x.ztl"));
    }

    // A huge file, an endless stream: the download stops before the disk is
    // full, says why and leaves nothing; a download can be cancelled.
    void downloadsAreBoundedAndCancellable()
    {
        const QString small = ovs() + "/small";
        QVERIFY(QDir().mkpath(small));
        if (!ovtest::mountSmallTmpfs(small, 48 << 20))
            QSKIP("cannot mount a small file system here");
        // Announced too large for the disk.
        QVERIFY(m_rig->addVirtual("/OVS/small/huge.gpx", qint64(1) << 30, false));
        runLink(m_rig->url("/OVS/small/huge.gpx"));
        QVERIFY(ovtest::waitUntil([this] { return idle(); }));
        QVERIFY2(titles() == QStringList{"Error"}, qPrintable(titles().join(',')));
        QVERIFY2(g_boxes[0].text.contains("free space"), qPrintable(g_boxes[0].text));
        QCOMPARE(QDir(small).entryList(QDir::Files | QDir::Hidden), QStringList());

        // No length announced, more than the disk holds: stopped with the reserve left.
        g_boxes.clear();
        QVERIFY(m_rig->addVirtual("/OVS/small/endless.gpx", qint64(1) << 30, false));
        QVERIFY(m_rig->fault({{"path", "/OVS/small/endless.gpx"}, {"no_content_length", true}}));
        runLink(m_rig->url("/OVS/small/endless.gpx"));
        QVERIFY(ovtest::waitUntil([this] { return idle(); }));
        QVERIFY2(titles() == QStringList{"Error"}, qPrintable(titles().join(',')));
        // How far the stream came and what the disk had left tell a stream
        // cut short from one that ran into the full disk.
        QVERIFY2(g_boxes[0].text.contains("free space"),
                 qPrintable(QString("%1 (%2 bytes sent, %3 bytes free)")
                                .arg(g_boxes[0].text)
                                .arg(m_rig->bytesSent("/OVS/small/endless.gpx"))
                                .arg(getFreeDiskSpace(small.toStdString()))));
        QCOMPARE(QDir(small).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(getFreeDiskSpace(small.toStdString()) > (40 << 20));

        // Cancelled while it trickles in.
        g_boxes.clear();
        m_rig->clear();
        QVERIFY(writeFile(m_served + "/files/slow.gpx", ovtest::gpxWithMark("Slow", 50.7, -1.3) + QByteArray(100000, ' ')));
        QVERIFY(m_rig->fault({{"path", "/files/slow.gpx"}, {"trickle", QJsonArray{16, 0.1}}}));
        runLink(m_rig->url("/files/slow.gpx"));
        CDlg_progress *dialog = nullptr;
        QVERIFY(ovtest::waitUntil([&dialog] {
            for (COVDialog *d : COVDialog::liveDialogs())
                if ((dialog = qobject_cast<CDlg_progress *>(d)))
                    return true;
            return false;
        }));
        QTRY_VERIFY_WITH_TIMEOUT(m_rig->requests().size() == 1, ovtest::kHangMs);
        dialog->clickedCancel();
        QVERIFY(ovtest::waitUntil([this] { return idle(); }));
        QVERIFY(!findMark("Slow"));
        QVERIFY(COrvaneAppModel::pendingFile().empty());
    }

    void downloadFitsTheDisk_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<bool>("fits");
        const qint64 reserve = activity::kDownloadReserveBytes;
        QTest::newRow("plenty") << 0LL << 1000LL << reserve * 10 << true;
        QTest::newRow("rest fits with the reserve") << 500LL << 1000LL << reserve + 500 << true;
        QTest::newRow("rest eats the reserve") << 500LL << 1000LL << reserve + 499 << false;
        QTest::newRow("unknown length, reserve left") << 1LL << 0LL << reserve << true;
        QTest::newRow("unknown length, reserve gone") << 1LL << -1LL << reserve - 1 << false;
        QTest::newRow("free space unknown") << 1LL << 1LL << -1LL << true;
    }
    void downloadFitsTheDisk()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(qint64, freeBytes);
        QFETCH(bool, fits);
        QCOMPARE(activity::downloadFits(received, total, freeBytes), fits);
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_ActivityCommands test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ActivityCommands.moc"
