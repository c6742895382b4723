// Associated data through redirect files: the server redirect names the data
// file (plain or ".gz"), the name redirect and the kind default remember it,
// "none" holds off the server for an hour, names that would leave the map
// shop folder are refused.
#include "PackageFixture.h"
#include "core/MessageBox.h"
#include "ui/Dialog.h"
#include "catalogue/ChartList.h"
#include "catalogue/MapShop.h"
#include "core/NetworkTestHooks.h"
#include "support/QmlWarnings.h"
#include "support/Rig.h"
#include "support/TestSupport.h"
#include "support/DialogHost.h"

#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

using namespace pkgtest;

namespace {
// The ".invalid" domain cannot resolve on the public network, so every request for this host is
// answered by the rig's route alone.
const char *kHostAssocData = "assoc.orvane.invalid";
}

// Each test slot starts from a cleared request log and an empty list of boxes (see init), while
// files written into the map shop folder stay in place across slots.
class tst_AssocData : public QObject
{
    Q_OBJECT
    QTemporaryDir root;
    // The rig serves files placed under root ("data/…" and "redir/…") for the test host and
    // records each request it receives.
    std::unique_ptr<ovtest::Rig> rig;
    std::unique_ptr<QQuickItem> anchorItem;
    // Every message box shown during a test is copied here and answered with OK, so no box blocks
    // the test and tests can count them or check their titles.
    std::vector<CMessageBoxRequest> boxes;
    // The map shop folder is read once, after the user folders have been isolated; the tests
    // expect results and redirect files under it.
    QString ovs;

    // Runs getAssocFile for kind "ovi" and waits until the callback has fired and no progress
    // dialog is left. The "unset" sentinel keeps "no answer yet" apart from a real empty answer.
    // In redirectLines, for example, an empty path is the expected answer, while "unset" after the
    // time limit reports false through answered.
    QString lookup(const std::string &name, bool *answered = nullptr)
    {
        CChartList list;
        QString result = "unset";
        list.getAssocFile(OV_HWND(anchorItem.get()), name, "ovi",
                          [&result](const std::string &p) { result = QString::fromStdString(p); });
        // The wait also covers the progress dialog, because the callback can run while the dialog
        // is still open, and a leftover dialog would confuse the next lookup.
        ovtest::waitUntil([&] { return result != "unset" && !COVDialog::findLive<CDlg_progress>(); }, ovtest::kHangMs);
        if (answered)
            *answered = result != "unset";
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::trapQmlWarnings();
        ovtest::isolateUserFolders();
        installDialogPresenters();
        rig = std::make_unique<ovtest::Rig>(root.path(), QStringList{kHostAssocData});
        QVERIFY(rig->isRunning());
        QVERIFY(rig->routeHost(kHostAssocData));
        // Sends web service lookups to the rig host instead of a real server.
        setWebServiceHost(kHostAssocData);
        anchorItem = std::make_unique<QQuickItem>();
        // The anchor item gives getAssocFile a window for its dialogs; the "no window" case passes
        // an empty OV_HWND instead.
        ovtest::DialogHost::instance().adopt(anchorItem.get());
        setMessageBoxPresenter([this](CMessageBoxRequest &box) {
            boxes.push_back(box);
            ovtest::pressOkOf(box);
        });
        ovs = QString::fromStdString(CChartList::getOVSfolder());
    }

    void init()
    {
        // Clearing here makes counts such as requests().size() == 2 cover only the current test.
        rig->clear();
        boxes.clear();
    }

    void plainAndGz_data()
    {
        QTest::addColumn<bool>("gz");
        QTest::newRow("plain") << false;
        QTest::newRow("gz") << true;
    }
    void plainAndGz()
    {
        QFETCH(bool, gz);
        const std::string name = gz ? "zipped" : "plain";
        // Each row writes different content, so reading it back shows that the right file was
        // stored.
        const QByteArray data = "place names of " + QByteArray::fromStdString(name);
        const QString file = QString::fromStdString(name) + ".ovi";
        QVERIFY(writeFile(root.filePath("data/" + file), data));
        if (gz) {
            // gzip -f replaces the .ovi with .ovi.gz, so the server offers only the compressed
            // file.
            QVERIFY(QProcess::execute("gzip", {"-f", root.filePath("data/" + file)}) == 0);
        }
        const QString address =
            QString("https://%1/data/%2%3").arg(kHostAssocData, file, gz ? ".gz" : "");
        // Leading spaces and a CRLF in the redirect line test that the address is trimmed before
        // use.
        QVERIFY(writeFile(root.filePath(QString("redir/%1_ovi.txt").arg(QString::fromStdString(name))),
                          ("  " + address + "\r\n").toUtf8()));

        // The stored file is unpacked under the plain name with no .gz left beside it. The name
        // redirect and the kind default both record the bare file name. The two requests are the
        // redirect and then the data file.
        QCOMPARE(lookup(name), ovs + "/" + file);
        QCOMPARE(readFile(ovs + "/" + file), data);
        QVERIFY(!QFile::exists(ovs + "/" + file + ".gz"));
        QCOMPARE(readFile(ovs + "/redir/" + QString::fromStdString(name) + "_ovi.txt"), file.toUtf8());
        QCOMPARE(readFile(ovs + "/redir/ovi.default.txt"), file.toUtf8());
        QCOMPARE(rig->requests().size(), 2);

        // Known now: no request.
        rig->clear();
        // The second lookup is answered from the stored name redirect alone.
        QCOMPARE(lookup(name), ovs + "/" + file);
        QVERIFY(rig->requests().isEmpty());
    }

    // No redirect on the server: "Download failed", the kind default, and
    // no further request for an hour.
    void missingThenNone()
    {
        QVERIFY(writeFile(ovs + "/redir/ovi.default.txt", "plain.ovi"));
        QVERIFY(writeFile(ovs + "/plain.ovi", "x"));
        // The server has no nothing_ovi.txt, so one "Download failed" box appears and the kind
        // default answers.
        QCOMPARE(lookup("nothing"), ovs + "/plain.ovi");
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].title, std::string("Download failed"));
        // "none" is written as the name redirect, so the next lookup answers with the default
        // without asking the server.
        QCOMPARE(readFile(ovs + "/redir/nothing_ovi.txt"), QByteArray("none"));
        rig->clear();
        QCOMPARE(lookup("nothing"), ovs + "/plain.ovi");
        QVERIFY(rig->requests().isEmpty());
    }

    void refusedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << "a/b";
        QTest::newRow("parent") << "..";
        QTest::newRow("climbing") << "../../etc";
    }
    // Each name holds a slash or "..", so it is answered with the kind default before any request
    // is made.
    void refusedNames()
    {
        QFETCH(QString, name);
        QVERIFY(writeFile(ovs + "/redir/ovi.default.txt", "plain.ovi"));
        QCOMPARE(lookup(name.toStdString()), ovs + "/plain.ovi");
        QVERIFY(rig->requests().isEmpty());
    }

    // A server redirect whose data file name would climb out is refused.
    void refusedAddress()
    {
        // The redirect is fetched (one request), but its data file name ".." would climb out, so
        // no data request follows and a box is shown.
        QVERIFY(writeFile(root.filePath("redir/climb_ovi.txt"), QString("https://%1/..").arg(kHostAssocData).toUtf8()));
        lookup("climb");
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(rig->requests().size(), 1);
    }

    // `done` runs exactly once, with the kind default, when the chart cannot
    // be opened, when there is no window for the server lookup, and when the
    // lookup's dialog is closed by the program before the lookup ends.
    void doneOnEveryPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("chart missing") << "missing";
        QTest::newRow("no window") << "no window";
        QTest::newRow("dialog closed") << "dialog closed";
    }
    void doneOnEveryPath()
    {
        QFETCH(QString, path);
        QVERIFY(writeFile(ovs + "/redir/ovi.default.txt", "plain.ovi"));
        QVERIFY(writeFile(ovs + "/plain.ovi", "x"));
        CChartList list;
        int calls = 0;
        QString result;
        const auto done = [&](const std::string &p) {
            ++calls;
            result = QString::fromStdString(p);
        };
        if (path == "missing") {
            // The chart path lies in a folder that does not exist, so the chart cannot be opened.
            list.getAssocFileForZtl(OV_HWND(anchorItem.get()), root.filePath("nowhere/none.ztl").toStdString(), "ovi",
                                    done);
        } else if (path == "no window") {
            list.getAssocFile(OV_HWND(), "remote", "ovi", done);
        } else {
            // The fault holds back the redirect response, so the lookup stays pending while its
            // progress dialog is open.
            rig->fault(QJsonObject{{"path", "/redir/held_ovi.txt"}, {"hold", "redirect"}});
            list.getAssocFile(OV_HWND(anchorItem.get()), "held", "ovi", done);
            QVERIFY(ovtest::waitUntil([&] { return !rig->requests().isEmpty(); }, ovtest::kHangMs));
            QCOMPARE(calls, 0);
            // The dialog is closed while the request is still held; done must still run exactly
            // once, with the default.
            COVDialog::findLive<CDlg_progress>()->closeDialog(-1);
        }
        QVERIFY(ovtest::waitUntil([&] { return calls > 0 && !COVDialog::findLive<CDlg_progress>(); }, ovtest::kHangMs));
        QCOMPARE(calls, 1);
        QCOMPARE(result, ovs + "/plain.ovi");
        // Only the "dialog closed" path reaches the server, with its single held request.
        QCOMPARE(rig->requests().size(), path == "dialog closed" ? 1 : 0);
    }

    // A name redirect names a file in the map shop folder (as a name, or
    // with the folder's own path in front); a path elsewhere is not taken,
    // and the server is asked instead.
    void redirectLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("taken");
        QTest::newRow("file name") << "plain.ovi" << true;
        QTest::newRow("path in the map shop folder") << "<ovs>/plain.ovi" << true;
        QTest::newRow("absolute path elsewhere") << "<outside>" << false;
        QTest::newRow("climbing out") << "../outside.ovi" << false;
        QTest::newRow("sibling folder") << "<ovs>x/plain.ovi" << false;
    }
    void redirectLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, taken);
        QTemporaryDir elsewhere;
        QVERIFY(writeFile(ovs + "/plain.ovi", "x"));
        QVERIFY(writeFile(ovs + "/../outside.ovi", "outside"));
        // "<ovs>x" starts with the map shop folder's path as text, yet names a different folder,
        // so it must not count as inside.
        QVERIFY(writeFile(ovs + "x/plain.ovi", "sibling"));
        QVERIFY(writeFile(elsewhere.filePath("outside.ovi"), "outside"));
        // The default names none.ovi, which is never created. In the taken rows it must be
        // rewritten to plain.ovi, which shows that a taken redirect updates the kind default.
        QVERIFY(writeFile(ovs + "/redir/ovi.default.txt", "none.ovi"));
        line.replace("<ovs>", ovs).replace("<outside>", elsewhere.filePath("outside.ovi"));
        QVERIFY(writeFile(ovs + "/redir/local_ovi.txt", line.toUtf8()));
        const QString got = lookup("local");
        if (taken) {
            QCOMPARE(got, ovs + "/plain.ovi");
            QCOMPARE(readFile(ovs + "/redir/ovi.default.txt"), QByteArray("plain.ovi"));
            QVERIFY(rig->requests().isEmpty());
        } else {
            // A line that is not taken sends the lookup to the server for local_ovi.txt, which the
            // rig lacks, and the answer is an empty path.
            QCOMPARE(got, QString());
            QCOMPARE(rig->requests().size(), 1);
            QCOMPARE(rig->requests()[0].path, QString("/redir/local_ovi.txt"));
        }
    }

    void emptyNameGivesDefault()
    {
        QVERIFY(writeFile(ovs + "/redir/ovi.default.txt", "plain.ovi"));
        // An empty name is answered from the kind default without asking the server.
        QCOMPARE(lookup(""), ovs + "/plain.ovi");
        QVERIFY(rig->requests().isEmpty());
    }
};

// The .moc include is needed because a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_AssocData)
#include "tst_AssocData.moc"
