// A race start page in the real main window: all thirteen start and axis
// items on one page, a peer on the TCP connection sending a real capture
// (dated today) with a start line 300 m ahead across the course and a start
// time. The distance shown before and after the crossing agrees with
// GeodSolve, the countdown with the early/late estimate, and the page is
// grabbed to PNGs before and after the crossing.
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "input/DataConnection.h"
#include "input/NMEASentence.h"
#include "input/OverlayGPSPosition.h"
#include "input/TCPIPConnection.h"
#include "instruments/StartData.h"
#include "views/DisplayView.h"
#include "views/DisplayViewPage.h"
#include "views/ViewAdaptors.h"

#include "core/PersistantData.h"
#include "core/Units.h"
#include "core/platform_utils.h"

#include "MainWindowRig.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Item kinds placed on the page, in grid order. Entry i goes to row i/4 and column i%4, so the
// thirteen kinds fill three full rows and one cell of a fourth. Kinds 84, 89 and 90 are read back
// below as the countdown, the distance to the line and the early/late seconds.
const int kKinds[13] = {84, 89, 90, 91, 92, 93, 105, 106, 110, 107, 108, 109, 134};

// compute_checksum works in place on a C buffer, so the body is first copied into 256 bytes.
// snprintf cuts a longer body at 255. The result ends in CRLF.
QByteArray withChecksum(const QByteArray &body)
{
    char line[256];
    std::snprintf(line, sizeof line, "%s", body.constData());
    CNMEASentence::compute_checksum(line);
    return QByteArray(line) + "\r\n";
}

// Feeds one problem to GeodSolve on stdin and returns the numbers of its output line. A direct
// problem gives lat2 lon2 azi2, and an inverse one (-i) gives azi1 azi2 s12. If the program cannot
// start, the list is empty.
QList<double> geodSolve(const QStringList &arguments, const QString &problem)
{
    QProcess p;
    p.start("GeodSolve", QStringList(arguments) << "-p" << "9");
    if (!p.waitForStarted())
        return {};
    p.write(problem.toUtf8() + '\n');
    p.closeWriteChannel();
    p.waitForFinished();
    QList<double> numbers;
    for (const QByteArray &field : p.readAllStandardOutput().simplified().split(' '))
        numbers << field.toDouble();
    return numbers;
}

// Seconds of a countdown text ("45s", "4:05", "1:02:03"); NaN for none.
double shownSeconds(QString text)
{
    // Dropping 's' and '+' turns "+1:05s" into "1:05". Each colon part multiplies the running sum
    // by 60, so "1:02:03" gives (1*60+2)*60+3 = 3723.
    text.remove('s').remove('+');
    if (text.isEmpty() || text == "---")
        return NAN;
    double seconds = 0;
    for (const QString &part : text.split(':'))
        seconds = seconds * 60 + part.toDouble();
    return seconds;
}

// "ddmm.mmmm","N" to degrees.
double degrees(const QByteArray &value, const QByteArray &hemisphere, int degreeDigits)
{
    // degreeDigits is 2 for latitude and 3 for longitude. For example, "5012.3000" with 2 digits
    // gives 50 + 12.3/60 = 50.205.
    const double d = value.left(degreeDigits).toDouble() + value.mid(degreeDigits).toDouble() / 60;
    return hemisphere == "S" || hemisphere == "W" ? -d : d;
}

} // namespace

class tst_RaceStartPage : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    std::unique_ptr<RunHeartbeatUntilShutdown> m_heartbeat;

    // Looked up on each call, so items added to the current page later are seen.
    CDisplayView *page() const { return theApp->currentPageItem()->page(); }

    // The title and value shown by the page's item of `kind`.
    QPair<QString, QString> shown(int kind) const
    {
        QPair<QString, QString> out;
        // If several items have the kind, the last text adaptor visited wins. With no text
        // adaptor, both strings stay empty.
        page()->forAllItemsOfType(kind, [&](CDisplayView::CItem *item) {
            if (auto *text = dynamic_cast<CTextViewAdaptor *>(item->window))
                out = {text->getTitle(), text->getValue()};
        });
        return out;
    }

    bool grab(const QString &name)
    {
        // The spy is made before update() so the swap that update() causes cannot be missed. The
        // grab then shows the values already painted.
        QSignalSpy frame(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        if (!QTest::qWaitFor([&] { return frame.size() > 0; }, ovtest::kHangMs))
            return false;
        const QString dir = qEnvironmentVariable("ORVANTA_TEST_TREE", QDir::tempPath()) + "/race_start_png";
        QDir().mkpath(dir);
        return m_window->grabWindow().save(dir + "/" + name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        PersistantData::LoadAll("Orvane");
        // Every distance check uses GeodSolve as its reference, so its absence fails the whole
        // case at once.
        if (QStandardPaths::findExecutable("GeodSolve").isEmpty())
            QFAIL("GeodSolve (geographiclib-tools) is missing");
        m_window = rig::openMainWindow(m_engine, QSize(1000, 700));
        QVERIFY(m_window);
        // Uses the largest int value, so the on-screen controls stay up for the whole test.
        theApp->setUiControlsTimeout(2147483647);
        CUnits::Default->set_unit_family(CUnits::metric);
        // The program's clock ticks as in the program: the countdown runs on
        // it.
        m_heartbeat = std::make_unique<RunHeartbeatUntilShutdown>();
    }

    void cleanupTestCase()
    {
        // Teardown order: the data connection is told first, then the heartbeat stops, and only
        // then is the window destroyed.
        CDataConnection::AppWasDestroyed();
        m_heartbeat.reset();
        destroyMainWindow(m_engine);
        theAppEngine = nullptr;
        QVERIFY(!theApp);
    }

    void raceThroughTheLine()
    {
        // The page: the thirteen kinds in a grid.
        CDisplayView::CItemArrangement &grid = page()->arrangement();
        // Iterates over a copy of the list, because RemoveItem changes grid.items during the loop.
        for (CDisplayView::CItemSettings *s : std::list(grid.items))
            grid.RemoveItem(s);
        const int rows = grid.rows, columns = grid.columns;
        QVERIFY(rows >= 16 && columns >= 16);
        // Each item spans a quarter of the rows and columns. On a 16x16 grid each item is 4x4
        // cells, and item 12 lands at row 12, column 0.
        const int h = rows / 4, w = columns / 4;
        for (int i = 0; i < 13; ++i)
            QVERIFY(page()->AddItem(CDisplayView::CItemSettingsType::findType(kKinds[i]), (i / 4) * h, (i % 4) * w, h,
                                    w, 5));

        // The capture's RMC fixes, dated today.
        QFile capture(ovtest::sharedDir() + "/testdata/nmea/gpsd_bundg_zeus_9.nmea");
        QVERIFY(capture.open(QIODevice::ReadOnly));
        // Today's date in the RMC date format (ddMMyy).
        const QByteArray today = QDateTime::currentDateTimeUtc().toString("ddMMyy").toLatin1();
        QList<QByteArray> fixes;
        for (const QByteArray &raw : capture.readAll().split('\n')) {
            const QByteArray line = raw.trimmed();
            if (!line.startsWith("$GPRMC"))
                continue;
            // Only valid fixes are kept: field 2 must be "A". The text from '*' on is dropped
            // because the new date voids the old checksum, and withChecksum adds a fresh one.
            QList<QByteArray> f = line.left(line.indexOf('*')).split(',');
            if (f.size() < 10 || f[2] != "A")
                continue;
            // Field 9 is the RMC date.
            f[9] = today;
            fixes << f.join(',');
        }
        QVERIFY(fixes.size() > 100);
        const QList<QByteArray> first = fixes[0].split(',');
        // Fields 3–6 are latitude, hemisphere, longitude and hemisphere. Field 8 is the course and
        // field 1 the time.
        const double lat0 = degrees(first[3], first[4], 2), lon0 = degrees(first[5], first[6], 3);
        const double course = first[8].toDouble();
        const QDateTime day = QDateTime::currentDateTimeUtc();
        const QTime clock = QTime::fromString(QString::fromLatin1(first[1]), "hhmmss");
        // t0 is the first fix's time of day on today's UTC date, which matches the rewritten
        // dates.
        const double t0 = QDateTime(day.date(), clock, Qt::UTC).toSecsSinceEpoch();

        // The line: 300 m ahead along the first course, square to it, 200 m
        // long, its left end on the left looking along the course.
        const QList<double> middle = geodSolve({}, QString("%1 %2 %3 300").arg(lat0, 0, 'f', 9).arg(lon0, 0, 'f', 9).arg(course));
        // Taking course+90 puts the right end on the right when looking along the course, and
        // course−90 puts the left end on the left. Each end is 100 m from the middle.
        const QList<double> right = geodSolve({}, QString("%1 %2 %3 100").arg(middle[0], 0, 'f', 9).arg(middle[1], 0, 'f', 9).arg(course + 90));
        const QList<double> left = geodSolve({}, QString("%1 %2 %3 100").arg(middle[0], 0, 'f', 9).arg(middle[1], 0, 'f', 9).arg(course - 90));
        QCOMPARE(right.size(), 3);
        QCOMPARE(left.size(), 3);

        // The peer.
        QTcpServer server;
        // Port 0 lets the system pick a free port. The saved connection settings then point the
        // app's TCP connection at that port before CreateConnection.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        CTCPIPConnection::saved_ip_address = "127.0.0.1";
        CTCPIPConnection::saved_port = server.serverPort();
        CTCPIPConnection::saved_network.clear();
        CTCPIPConnection::saved_instant_acquisition = false;
        CDataConnection::gps_connection_type = 73;
        CDataConnection::CreateConnection();
        QTRY_VERIFY(server.hasPendingConnections());
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

        // The gun is set 90 s after the first fix's time.
        const double gun = t0 + 90;
        peer->write(withChecksum(QString("$POVI,SetStartLine,%1,%2,%3,%4")
                                     .arg(left[0], 0, 'f', 6)
                                     .arg(left[1], 0, 'f', 6)
                                     .arg(right[0], 0, 'f', 6)
                                     .arg(right[1], 0, 'f', 6)
                                     .toLatin1()));
        peer->write(withChecksum("$POVI,SetStartTimer," + QByteArray::number(qint64(gun)) + ",5"));

        // Before the crossing: 60 fixes.
        auto sendUpTo = [&](int n, int from) {
            for (int i = from; i < n; ++i)
                peer->write(withChecksum(fixes[i]));
            const QList<QByteArray> last = fixes[n - 1].split(',');
            const double lat = degrees(last[3], last[4], 2);
            return QTest::qWaitFor([&] { return std::fabs(COverlayGPSPosition::theLatestPosition.latitude - lat) < 1e-9; },
                                   ovtest::kHangMs);
        };
        QVERIFY(sendUpTo(60, 0));
        QTRY_VERIFY(theDistanceToStart.have_distance);
        auto checkDistance = [&] {
            const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
            const QList<double> toShip = geodSolve({"-i"}, QString("%1 %2 %3 %4").arg(right[0], 0, 'f', 9).arg(right[1], 0, 'f', 9)
                                                             .arg(own.latitude, 0, 'f', 9).arg(own.longitude, 0, 'f', 9));
            const QList<double> toLeft = geodSolve({"-i"}, QString("%1 %2 %3 %4").arg(right[0], 0, 'f', 9).arg(right[1], 0, 'f', 9)
                                                             .arg(left[0], 0, 'f', 9).arg(left[1], 0, 'f', 9));
            // Signed distance from the boat to the line, computed from the line's right end.
            // Example: right end 100 m east of the middle, boat 300 m south of the middle, course
            // north. Then s12 = 316.2 and the azimuth to the boat is 198.4. The left end lies at
            // 270, so 316.2·sin(71.6°) = 300, positive before the line. Past the line the angle
            // turns negative.
            const double reference = toShip[2] * std::sin((toLeft[0] - toShip[0]) * M_PI / 180);
            // Tolerance is 0.05 % plus 5 cm. At 300 m that is 0.15 + 0.05 = 0.2 m.
            return std::fabs(theDistanceToStart.distance_to_line - reference) <= 0.0005 * std::fabs(reference) + 0.05;
        };
        QVERIFY(checkDistance());
        QVERIFY(theDistanceToStart.distance_to_line > 0);
        std::string value, unit;
        // Uses the same formatting routine as the page, so the shown text must match exactly.
        CUnits::Default->FormatDistance(float(theDistanceToStart.distance_to_line), value, unit);
        QCOMPARE(shown(89).second, QString::fromStdString(value));
        // The countdown runs on the fixes' clock: it agrees with the time
        // to start of the estimate.
        // It follows the program clock once a second.
        QTRY_VERIFY(std::fabs(shownSeconds(shown(84).second) - (gun - CHeartbeat::Timestamp())) < 2);
        QVERIFY(theDistanceToStart.have_late);
        // The page shows the late seconds rounded to the nearest whole second.
        QCOMPARE(shown(90).second.toInt(), int(std::lround(theDistanceToStart.seconds_late)));
        // Compares the program clock's time left against the estimate's own time to start, within
        // 3 s.
        const double secondsLeft = gun - CHeartbeat::Timestamp();
        QVERIFY2(std::fabs(secondsLeft - theDistanceToStart.seconds_to_start) < 3,
                 qPrintable(QString("%1 against %2").arg(secondsLeft).arg(theDistanceToStart.seconds_to_start)));
        QVERIFY(grab("before.png"));

        // After the crossing.
        QVERIFY(sendUpTo(fixes.size(), 60));
        QVERIFY(checkDistance());
        QVERIFY(theDistanceToStart.distance_to_line < 0);
        // After the crossing, the countdown item's title changes, and its value counts up from the
        // gun.
        QTRY_VERIFY(shown(84).first == "Time since start");
        QTRY_VERIFY(std::fabs(shownSeconds(shown(84).second) - (CHeartbeat::Timestamp() - gun)) < 2);
        QVERIFY(grab("after.png"));
        // Each of these kinds must still show a title once the line is crossed.
        for (int kind : {105, 106, 110, 107, 109, 134})
            QVERIFY2(!shown(kind).first.isEmpty(), qPrintable(QString::number(kind)));
    }
};

int main(int argc, char **argv)
{
    // Runs before QApplication exists, so nothing the test writes lands in the user's own folders.
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    // Organization and application names are set before the tests run, so settings and standard
    // paths resolve under them.
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_RaceStartPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_RaceStartPage.moc"
