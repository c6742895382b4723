// The current connection: creation by type id, switching kinds, the
// application's pause and resume, and NMEA output of the autopilot sentence.
#include "input/DataConnection.h"
#include "input/Feed_AutopilotRMB.h"
#include "input/OverlayGPSPosition.h"

#include "core/ActionSheetMenu.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <string>
#include <vector>

namespace {

// A goto record aimed at a mark that the autopilot output knows only by its
// identity, name and place.
void aim(CDataGotoMark &g, const void *identity, const char *name, double lat, double lon)
{
    // Any distinct address serves as the mark's identity; it is cast to the mark type without
    // pointing at a mark, so the same address published twice stands for the same mark.
    g.mark = static_cast<COverlayMark *>(const_cast<void *>(identity));
    g.mark_name = name;
    // The grid origin is the mark's place, from which the sentence's latitude and longitude fields
    // are formatted.
    g.grid.SetOrigin(lat, lon);
}

// A kind that records what it sends; its setup succeeds when `configure_ok`.
class Recorder : public CDataConnection
{
public:
    // Clears the base's closed flag and always succeeds, so selecting this kind opens it at once.
    bool Open() override
    {
        closed = false;
        return true;
    }
    void Close() override {}
    bool hasOutput() override { return true; }
    // Keeps every sentence in order, so tests can compare the exact text that was sent.
    bool Output(const char *text) override
    {
        sent.emplace_back(text);
        return true;
    }
    // Calls back before returning, so the selection's result is known right after
    // onConnectionSelected; configure_ok false stands for a setup the user cancelled.
    void Configure(OV_HWND, const std::function<void(bool)> &done) override { done(configure_ok); }
    // Counts calls, so a test can check that one AppWasPaused asks the connection to continue
    // exactly once.
    void ContinueWhilePaused() override { ++paused; }
    std::vector<std::string> sent;
    int paused = 0;
    // Static so a test can set it before the registered factory makes the instance that reads it.
    static inline bool configure_ok = true;
};
// A global object, so the kind is registered with id 200 before any test runs; the menu test
// expects its label among the kinds.
CDataConnection::CConnectionType theTypeRecorder("Recorder", 200, [] { return new Recorder; });

// Walks the registered kinds as a singly linked list; an unregistered id gives nullptr.
CDataConnection::CConnectionType *typeOf(int id)
{
    for (auto *t = CDataConnection::CConnectionType::first_type; t; t = t->next)
        if (t->type_id == id)
            return t;
    return nullptr;
}

// The saved kind, as the settings file holds it.
QString savedType()
{
    // Reads the settings file whole; callers parse the value with base 0, so a decimal or
    // 0x-prefixed value compares alike.
    QFile f(QString::fromStdString(PersistantData::Filename()));
    if (!f.open(QIODevice::ReadOnly))
        return "<no settings file>";
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("CDataConnection:gps_connection_type="))
            return QString::fromLatin1(line.mid(line.indexOf('=') + 1)).trimmed();
    return "<none>";
}

// Null whenever the current connection is not of the Recorder kind.
Recorder *recorder() { return dynamic_cast<Recorder *>(CDataConnection::theConnection); }

} // namespace

class tst_DataConnection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        // Loaded after the user folders are isolated, so the settings that savedType reads belong
        // to this run.
        PersistantData::LoadAll("test");
    }
    // Destroys the current connection after every test, so each one starts without one.
    void cleanup() { CDataConnection::AppWasDestroyed(); }

    void unknownTypeGivesTheLocationService()
    {
        // 999 is not a registered id; resuming must still make a connection, and the test expects
        // the kind with id 71.
        CDataConnection::gps_connection_type = 999;
        CDataConnection::AppWasResumed();
        QVERIFY(CDataConnection::theConnection);
        QCOMPARE(CDataConnection::theConnection->type_id, 71);
    }

    void choosingNoneSavesIt()
    {
        bool result = false;
        // The callback runs before the call returns, so result can be checked on the next line.
        CDataConnection::onConnectionSelected(OV_HWND(), typeOf(70), [&](bool ok) { result = ok; });
        QVERIFY(result);
        QCOMPARE(CDataConnection::gps_connection_type, 70);
        QCOMPARE(savedType().toInt(nullptr, 0), 70);
    }

    // A kind whose setup is cancelled never becomes the saved kind, and a
    // later save of the section keeps the last kind that opened. The
    // connection that ran stays, with its debug log.
    void cancelledSetupKeepsTheLastKind()
    {
        CDataConnection::onConnectionSelected(OV_HWND(), typeOf(70), [](bool) {});
        CDataConnection *running = CDataConnection::theConnection;
        // Started on the None connection, so the test can show that a failed switch leaves that
        // connection and its debug log running.
        CDataConnection::startDebug();
        Recorder::configure_ok = false;
        bool result = true;
        CDataConnection::onConnectionSelected(OV_HWND(), typeOf(200), [&](bool ok) { result = ok; });
        // Restored before any check, so a failing QVERIFY cannot leave later tests with setups
        // that fail.
        Recorder::configure_ok = true;
        QVERIFY(!result);
        QCOMPARE(CDataConnection::theConnection, running);
        QVERIFY(CDataConnection::isDebugging());
        CDataConnection::stopDebug(OV_HWND());
        QCOMPARE(CDataConnection::gps_connection_type, 70);
        // Adding a filter rewrites the section; if the failed Recorder choice had been stored, 200
        // would be written here.
        CDataConnection::addOutputFilter("Allow *"); // saves the section
        CDataConnection::clearOutputFilters();
        QCOMPARE(savedType().toInt(nullptr, 0), 70);
    }

    // On a desktop, losing the focus keeps the connection running.
    void pauseKeepsTheConnection()
    {
        CDataConnection::onConnectionSelected(OV_HWND(), typeOf(200), [](bool) {});
        CDataConnection *c = CDataConnection::theConnection;
        // The Recorder stays current and counts one ContinueWhilePaused.
        CDataConnection::AppWasPaused();
        QCOMPARE(CDataConnection::theConnection, c);
        QCOMPARE(recorder()->paused, 1);
        CDataConnection::AppWasResumed();
        QCOMPARE(CDataConnection::theConnection, c);
    }

    // The "GPS Connection" menu lists the kinds with the saved one marked;
    // closing it without a choice reports false, a choice switches kinds.
    void connectionMenu()
    {
        // Starts from None, so the menu should mark "None" as the saved kind.
        CDataConnection::onConnectionSelected(OV_HWND(), typeOf(70), [](bool) {});
        std::unique_ptr<CActionSheetMenu> shown;
        // Captures the menu instead of showing it, so the test can read its items and trigger
        // them.
        setMenuPresenter([&](std::unique_ptr<CActionSheetMenu> menu, OV_HWND) { shown = std::move(menu); });
        std::vector<bool> results;
        CDataConnection::SelectConnectionType(OV_HWND(), [&](bool ok) { results.push_back(ok); });
        QVERIFY(shown);
        QCOMPARE(shown->title, std::string("GPS Connection"));
        QStringList labels;
        QString current;
        for (TreeViewNode *n : shown->root.children) {
            labels << QString::fromStdString(n->label);
            // The item whose appearance is 5 is taken as the marked one.
            if (n->appearance == 5)
                current = QString::fromStdString(n->label);
        }
        QVERIFY(labels.contains("None") && labels.contains("Serial") && labels.contains("Recorder"));
        QCOMPARE(current, QString("None"));
        // Destroying the menu without a click counts as dismissing it and must report false once.
        shown.reset(); // dismissed
        QCOMPARE(results, std::vector<bool>{false});

        CDataConnection::SelectConnectionType(OV_HWND(), [&](bool ok) { results.push_back(ok); });
        for (TreeViewNode *n : shown->root.children)
            if (n->label == "Recorder")
                static_cast<CActionSheetItem *>(n)->itemClicked();
        shown.reset();
        // Restores the default presenter so later tests show menus normally.
        setMenuPresenter(nullptr);
        QCOMPARE(results, (std::vector<bool>{false, true}));
        QVERIFY(recorder());
        QCOMPARE(CDataConnection::gps_connection_type, 200);
    }

    void noOutputRulesNoRmb()
    {
        // With no output filters, the Recorder is never sent the sentence, although it reports
        // having output.
        CDataConnection::clearOutputFilters();
        CDataConnection::onConnectionSelected(OV_HWND(), typeOf(200), [](bool) {});
        int wp = 0;
        CDataGotoMark g;
        aim(g, &wp, "Buoy 17-A", 48.5, -4.25);
        Listener<CDataGotoMark>::Publish(g);
        QVERIFY(recorder()->sent.empty());
    }

    void autopilotRmb()
    {
        CDataConnection::clearOutputFilters();
        // "Allow *" lets the RMB sentence out.
        CDataConnection::addOutputFilter("Allow *");
        CDataConnection::onConnectionSelected(OV_HWND(), typeOf(200), [](bool) {});
        int wp1 = 0, wp2 = 0;
        CDataGotoMark g;
        aim(g, &wp1, "Buoy 17-A", -33.8568, 151.215);
        // 185.2 m is 0.1 nmi, formatted "0.10000,L"; the -370.4 m below is 0.2 nmi, "0.20000,R".
        g.cross_track = 185.2; // right of the leg: steer left
        // 2.5 nmi, formatted "2.50000".
        g.distance = 1852 * 2.5;
        g.bearing = 45;
        Listener<CDataGotoMark>::Publish(g);
        // Non-ASCII letters and spaces are dropped and the rest uppercased: "Ñandú 2" gives
        // "AND2", as "Buoy 17-A" gives "BUOY17A", cut to six characters, "BUOY17".
        aim(g, &wp2, "Ñandú 2", 48.5, -4.25);
        g.cross_track = -370.4;
        Listener<CDataGotoMark>::Publish(g);
        Listener<CDataGotoMark>::Publish(g);
        const std::vector<std::string> &sent = recorder()->sent;
        QCOMPARE(sent.size(), size_t(3));
        // -33.8568 is 33° 51.408' (0.8568 × 60), hence "3351.408,S"; 151.215 is "15112.900,E".
        QVERIFY(sent[0].starts_with("$ECRMB,A,0.10000,L,X,BUOY17,3351.408,S,15112.900,E,2.50000,45.0,0.00,V,A*"));
        // The field before the mode reads A for the first sentence to the new mark, while the
        // first mark's and the repeat below read V.
        QVERIFY(sent[1].starts_with("$ECRMB,A,0.20000,R,X,AND2,4830.000,N,00415.000,W,2.50000,45.0,0.00,A,A*"));
        QVERIFY(sent[2].find(",V,A*") != std::string::npos);

        // Debian's interpreter, where python3-nmea2 installs.
        const QString python = ovtest::python();
        // An independent NMEA library reads the sentences back.
        QProcess py;
        // pynmea2 checks each checksum; dm turns ddmm.mmm into signed degrees, e.g. "3351.408"
        // south gives -(33 + 51.408/60) = -33.8568.
        py.start(python, {"-c", "import sys, pynmea2\n"
                                 "def dm(v, d, h, neg):\n"
                                 "    x = int(v[:d]) + float(v[d:]) / 60\n"
                                 "    return round(-x if h == neg else x, 6)\n"
                                 "for line in sys.stdin:\n"
                                 "    m = pynmea2.parse(line.strip(), check=True)\n"
                                 "    print(m.dest_waypoint_id, dm(m.dest_lat, 2, m.dest_lat_dir, 'S'), "
                                 "dm(m.dest_lon, 3, m.dest_lon_dir, 'W'), m.arrival_alarm)\n"});
        // Writing to a process that never started would lose the sentences silently.
        QVERIFY(py.waitForStarted());
        for (const std::string &s : sent)
            py.write(s.c_str());
        py.closeWriteChannel();
        QVERIFY(py.waitForFinished());
        const QByteArray err = py.readAllStandardError();
        // Skips only when the module is absent; any other error still fails on the exit code
        // below.
        if (err.contains("No module named 'pynmea2'"))
            QSKIP("python3-nmea2 is not installed");
        QVERIFY2(py.exitCode() == 0, err.constData());
        QCOMPARE(QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"BUOY17 -33.8568 151.215 V", "AND2 48.5 -4.25 A", "AND2 48.5 -4.25 V"}));
    }
};

// No GUI application is needed, as menus are captured rather than shown.
QTEST_GUILESS_MAIN(tst_DataConnection)
#include "tst_DataConnection.moc"
