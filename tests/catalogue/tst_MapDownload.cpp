// Map shop downloads into the map shop folder: address to local path (and
// refusal of paths that leave the folder), a package fetched and installed
// through DownloadMap against the local rig.
#include "ChartFixture.h"
#include "PackageFixture.h"
#include "core/MessageBox.h"
#include "ui/Dialog.h"
#include "catalogue/ChartList.h"
#include "catalogue/MapShop.h"
#include "core/NetworkTestHooks.h"
#include "core/file_utils.h"
#include "ui/Dialog.h"
#include "support/QmlWarnings.h"
#include "support/Rig.h"
#include "support/TestSupport.h"
#include "support/DialogHost.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>

using namespace pkgtest;

namespace {
const char *kHost = "files.orvane.invalid";
const char *kShop = "shop.orvane.invalid";

chartfixture::Spec box(const char *title)
{
    chartfixture::Spec s;
    s.title = title;
    return s;
}
}

class tst_MapDownload : public QObject
{
    Q_OBJECT
    QTemporaryDir serverRoot;
    std::unique_ptr<ovtest::Rig> rig;
    std::unique_ptr<QQuickItem> anchorItem;
    std::vector<CMessageBoxRequest> boxes;

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::trapQmlWarnings();
        ovtest::isolateUserFolders();
        installDialogPresenters();
        rig = std::make_unique<ovtest::Rig>(serverRoot.path(), QStringList{kShop});
        QVERIFY(rig->isRunning());
        QVERIFY(rig->routeHost(kHost, false));
        QVERIFY(rig->routeHost(kShop));
        setWebServiceHost(kShop);
        anchorItem = std::make_unique<QQuickItem>();
        ovtest::DialogHost::instance().adopt(anchorItem.get());
        setMessageBoxPresenter([this](CMessageBoxRequest &box) {
            boxes.push_back(box);
            ovtest::pressOkOf(box);
        });
    }

    // A run reports before its progress dialog has closed: each test ends
    // once every dialog, and what it owned, is gone.
    void cleanup() { QVERIFY(ovtest::waitUntil([] { return COVDialog::liveDialogs().empty(); }, ovtest::kHangMs)); }

    void localPath_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("below");
        QTest::newRow("plain") << "/OVS/Area/map.ztl" << "/Area/map.ztl";
        QTest::newRow("dot and doubled slash") << "/OVS/./Area//map.ztl" << "/Area/map.ztl";
        QTest::newRow("no OVS") << "/maps/x.ztl" << "/maps/x.ztl";
        QTest::newRow("parent") << "/OVS/../x.ztl" << "";
        QTest::newRow("deeper parent") << "/OVS/a/../../x.ztl" << "";
        QTest::newRow("nothing after OVS") << "/OVS/" << "";
    }
    void localPath()
    {
        QFETCH(QString, address);
        QFETCH(QString, below);
        const std::string expected = below.isEmpty() ? std::string() : CChartList::getOVSfolder() + below.toStdString();
        QCOMPARE(CChartList::localPathForAddress(address.toStdString()), expected);
    }

    void matchesUrl()
    {
        QVERIFY(CChartList::FileNameMatchesURL("https://h/OVS/Area/map.ztl", "/home/u/OVS/Area/map.ztl"));
        QVERIFY(!CChartList::FileNameMatchesURL("https://h/maps/Area/map.ztl", "/x/maps/Area/map.ztl"));
        QVERIFY(!CChartList::FileNameMatchesURL("https://h/OVS/Area/map.ztl", "map.ztl"));
    }

    void refusedAddress()
    {
        CChartList list;
        rig->clear();
        int result = -1;
        list.DownloadMap(OV_HWND(anchorItem.get()), std::string("http://") + kHost + "/OVS/../x.ztl",
                         [&result](bool ok, const std::string &) { result = ok; });
        QCOMPARE(result, 0);
        QVERIFY(rig->requests().isEmpty());
    }

    // The index and the files arrive; the package's first file comes back,
    // its folder becomes a search folder; a second run fetches the index
    // again but no file.
    void packageThroughDownloadMap()
    {
        const std::vector<Entry> entries = {{"charts/one.ztl", pattern(1500000, 1)}, {"notes.txt", QByteArray("n")}};
        for (const Entry &e : entries)
            QVERIFY(writeFile(serverRoot.filePath("OVS/pk/" + QString::fromStdString(e.name)), e.content));
        QVERIFY(writeIndex(serverRoot.filePath("OVS/pk.ovpkg"), kHost, "/OVS/pk", "Pk", entries));
        CChartList list;
        rig->clear();
        int result = -1;
        std::string first;
        const std::string address = std::string("http://") + kHost + "/OVS/pk.ovpkg";
        list.DownloadMap(OV_HWND(anchorItem.get()), address, [&](bool ok, const std::string &path) {
            result = ok;
            first = path;
        });
        QVERIFY(ovtest::waitUntil([&] { return result != -1; }, ovtest::kHangMs));
        QCOMPARE(result, 1);
        const QString ovs = QString::fromStdString(CChartList::getOVSfolder());
        QCOMPARE(QString::fromStdString(first), ovs + "/charts/one.ztl");
        QCOMPARE(readFile(ovs + "/charts/one.ztl"), entries[0].content);
        QCOMPARE(readFile(ovs + "/notes.txt"), entries[1].content);
        QVERIFY(list.urlIsAlreadyDownloaded("/OVS/charts/one.ztl"));

        rig->clear();
        result = -1;
        list.DownloadMap(OV_HWND(anchorItem.get()), address, [&](bool ok, const std::string &) { result = ok; });
        QVERIFY(ovtest::waitUntil([&] { return result != -1; }, ovtest::kHangMs));
        QCOMPARE(result, 1);
        QCOMPARE(rig->requests().size(), 1);
        QCOMPARE(rig->requests().first().path, QString("/OVS/pk.ovpkg"));
    }

    // The update run fetches the index again from the web service host and
    // only the chunk that changed on the server.
    void updateRun()
    {
        QByteArray changed = pattern(1500000, 1);
        changed[1100000] = char(changed[1100000] ^ 0x01); // the chunk's sum changes by one
        const std::vector<Entry> entries = {{"charts/one.ztl", changed}, {"notes.txt", QByteArray("n")}};
        QVERIFY(writeFile(serverRoot.filePath("OVS/pk/charts/one.ztl"), changed));
        QVERIFY(writeIndex(serverRoot.filePath("OVS/pk.ovpkg"), kHost, "/OVS/pk", "Pk", entries));
        CChartList list;
        rig->clear();
        boxes.clear();
        int result = -1;
        list.CheckForPackageUpdates(OV_HWND(anchorItem.get()), [&result](bool ok) { result = ok; });
        QVERIFY(ovtest::waitUntil([&] { return result != -1; }, ovtest::kHangMs));
        QCOMPARE(result, 1);
        QCOMPARE(list.packageFiles().size(), size_t(1));
        const auto reqs = rig->requests();
        QCOMPARE(reqs.size(), 2);
        QVERIFY(reqs[0].tls);
        QCOMPARE(reqs[0].path, QString("/OVS/pk.ovpkg"));
        QCOMPARE(reqs[1].path + " " + reqs[1].header("Range"), QString("/OVS/pk/charts/one.ztl bytes=1048576-1499999"));
        QCOMPARE(boxes.back().title, std::string("Check for Updates"));
        QCOMPARE(boxes.back().text, std::string("1 Packages are up-to-date"));
        const QString ovs = QString::fromStdString(CChartList::getOVSfolder());
        QCOMPARE(readFile(ovs + "/charts/one.ztl"), changed);

        // A failing step ends the run with false.
        rig->fault(QJsonObject{{"path", "/OVS/pk.ovpkg"}, {"status", 404}});
        result = -1;
        list.CheckForPackageUpdates(OV_HWND(anchorItem.get()), [&result](bool ok) { result = ok; });
        QVERIFY(ovtest::waitUntil([&] { return result != -1; }, ovtest::kHangMs));
        QCOMPARE(result, 0);
        QVERIFY(QFile::exists(ovs + "/pk.ovpkg"));
    }

    // A package "upd" on the server, with its index also in the map shop
    // folder (so the update run finds it); returns the index's bytes.
    QByteArray updPackage(const std::vector<Entry> &entries)
    {
        for (const Entry &e : entries)
            writeFile(serverRoot.filePath("OVS/upd/" + QString::fromStdString(e.name)), e.content);
        writeIndex(serverRoot.filePath("OVS/upd.ovpkg"), kHost, "/OVS/upd", "Upd", entries);
        const QByteArray index = readFile(serverRoot.filePath("OVS/upd.ovpkg"));
        writeFile(QString::fromStdString(CChartList::getOVSfolder()) + "/upd.ovpkg", index);
        return index;
    }

    // Every way an update run ends calls its callback exactly once: a reply
    // that is no package index (which leaves the index on disk as it was),
    // no window to show the download in, a second run while one goes.
    void updateRunEndsOnce()
    {
        const QString ovs = QString::fromStdString(CChartList::getOVSfolder());
        const QByteArray index = updPackage({{"u.txt", QByteArray("u")}});
        CChartList list;
        int result = -1, calls = 0;
        const auto callback = [&](bool ok) {
            result = ok;
            ++calls;
        };
        const auto ended = [&] { return calls > 0 && !COVDialog::findLive<CDlg_progress>(); };

        // The dialogs of earlier tests have told what they had to tell.
        QTRY_VERIFY_WITH_TIMEOUT(!COVDialog::findLive<CDlg_progress>(), ovtest::kHangMs);
        rig->clear();
        boxes.clear();
        rig->fault(QJsonObject{{"path", "/OVS/upd.ovpkg"}, {"status", 200}});
        list.CheckForPackageUpdates(OV_HWND(anchorItem.get()), callback);
        QVERIFY(ovtest::waitUntil(ended, ovtest::kHangMs));
        QCOMPARE(calls, 1);
        QCOMPARE(result, 0);
        QCOMPARE(readFile(ovs + "/upd.ovpkg"), index);
        QVERIFY(!QFile::exists(ovs + "/upd.ovpkg.new"));
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].title, std::string("Error opening OV Package"));

        rig->clear();
        calls = 0;
        list.CheckForPackageUpdates(OV_HWND(), callback);
        QCOMPARE(calls, 1);
        QCOMPARE(result, 0);
        QVERIFY(rig->requests().isEmpty());

        // The second run is refused; the first goes on to its end.
        rig->fault(QJsonObject{{"path", "/OVS/upd.ovpkg"}, {"hold", "index"}, {"count", 1}});
        calls = 0;
        list.CheckForPackageUpdates(OV_HWND(anchorItem.get()), callback);
        QVERIFY(ovtest::waitUntil([&] { return !rig->requests().isEmpty(); }, ovtest::kHangMs));
        int second = -1;
        list.CheckForPackageUpdates(OV_HWND(anchorItem.get()), [&second](bool ok) { second = ok; });
        QCOMPARE(second, 0);
        QCOMPARE(calls, 0);
        QVERIFY(rig->release("index"));
        QVERIFY(ovtest::waitUntil(ended, ovtest::kHangMs));
        QCOMPARE(calls, 1);
        QCOMPARE(result, 1);
        QCOMPARE(readFile(ovs + "/u.txt"), QByteArray("u"));
    }

    // "No" to "Not enough space" ends the update run with false, once.
    void updateRunDeclined()
    {
        QTemporaryDir mnt;
        if (!ovtest::mountSmallTmpfs(mnt.path(), 2 << 20))
            QSKIP("this process may not mount a tmpfs");
        QTRY_VERIFY_WITH_TIMEOUT(!COVDialog::findLive<CDlg_progress>(), ovtest::kHangMs);
        const std::string saved = CChartList::m_OVS_folder;
        CChartList::m_OVS_folder = mnt.path().toStdString();
        updPackage({{"big.ztl", pattern(3 << 20, 2)}});
        CChartList list;
        rig->clear();
        boxes.clear();
        int result = -1, calls = 0;
        list.CheckForPackageUpdates(OV_HWND(anchorItem.get()), [&](bool ok) {
            result = ok;
            ++calls;
        });
        const bool asked = ovtest::waitUntil([&] { return !boxes.empty(); }, ovtest::kHangMs);
        CChartList::m_OVS_folder = saved;
        QVERIFY(asked);
        QCOMPARE(boxes[0].title, std::string("Not enough space"));
        boxes[0].answer(1);
        QVERIFY(ovtest::waitUntil([&] { return calls > 0 && !COVDialog::findLive<CDlg_progress>(); }, ovtest::kHangMs));
        QCOMPARE(calls, 1);
        QCOMPARE(result, 0);
        QCOMPARE(rig->requests().size(), 1); // the index only
        umount(QFile::encodeName(mnt.path()).constData());
    }

    // A failed index download keeps the index already there and is told.
    void failedIndexKeepsTheOld()
    {
        const QString ovs = QString::fromStdString(CChartList::getOVSfolder());
        QVERIFY(writeFile(ovs + "/gone.ovpkg", "old index"));
        CChartList list;
        int result = -1;
        list.DownloadMap(OV_HWND(anchorItem.get()), std::string("http://") + kHost + "/OVS/gone.ovpkg",
                         [&result](bool ok, const std::string &) { result = ok; });
        QVERIFY(ovtest::waitUntil([&] { return result != -1; }, ovtest::kHangMs));
        QCOMPARE(result, 0);
        QCOMPARE(readFile(ovs + "/gone.ovpkg"), QByteArray("old index"));
    }

    // A file opened into the map shop folder is copied there under its own
    // name and opened from there; one already at that place is opened as it
    // is. A failed copy opens nothing and leaves an older file of that name.
    void openInMapShopFolder_data()
    {
        QTest::addColumn<QString>("source"); // where the file to open lies
        QTest::addColumn<bool>("older");     // an older chart of that name is in the map shop folder
        QTest::addColumn<bool>("ok");
        QTest::newRow("outside") << "outside" << false << true;
        QTest::newRow("outside, over an older copy") << "outside" << true << true;
        QTest::newRow("already in place") << "in place" << false << true;
        QTest::newRow("in place, spelt with ./") << "dotted" << false << true;
        QTest::newRow("missing, older copy kept") << "missing" << true << false;
        QTest::newRow("a folder, older copy kept") << "folder" << true << false;
    }
    void openInMapShopFolder()
    {
        QFETCH(QString, source);
        QFETCH(bool, older);
        QFETCH(bool, ok);
        const QString ovs = QString::fromStdString(CChartList::getOVSfolder());
        static int row = 0;
        const QString name = QString("open%1.ztl").arg(++row);
        const QString target = ovs + "/" + name;
        QTemporaryDir outside;
        CChartList list; // listed before the files below exist
        if (older)
            QVERIFY(chartfixture::write(target, box("Older")));
        const QString path = source == "in place" ? target
                             : source == "dotted" ? ovs + "/./" + name
                                                  : outside.filePath(name);
        if (source == "folder")
            QVERIFY(QDir().mkpath(path));
        else if (source != "missing")
            QVERIFY(chartfixture::write(path, box("Newer")));

        // A copy would replace the file by a new one: the same file means none was made.
        const bool inPlace = source == "in place" || source == "dotted";
        const uint64_t before = getINode(target.toStdString());

        int calls = 0;
        bool result = !ok;
        std::string opened = "unset";
        list.OpenMapPackageInOVS(OV_HWND(anchorItem.get()), path.toStdString(),
                                 [&](bool r, const std::string &p) {
                                     ++calls;
                                     result = r;
                                     opened = p;
                                 });
        QCOMPARE(calls, 1);
        QCOMPARE(result, ok);
        QCOMPARE(opened, ok ? target.toStdString() : std::string());
        bool listed = false;
        for (const CChartOutline &o : list.charts())
            listed = listed || o.path == target.toStdString();
        QCOMPARE(listed, ok);
        CChartOutline atTarget;
        if (ok || older) {
            QVERIFY(atTarget.Read(target.toStdString()));
            QCOMPARE(atTarget.title, std::string(ok ? "Newer" : "Older"));
        }
        QCOMPARE(getINode(target.toStdString()) == before, inPlace || !ok);
        QVERIFY(QDir(ovs).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
        QFile::remove(target);
    }
};

QTEST_MAIN(tst_MapDownload)
#include "tst_MapDownload.moc"
