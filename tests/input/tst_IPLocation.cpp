// The approximate position against the local rig (HTTPS, request log): the
// request, a sound reply placing the own ship, and the replies that must
// change nothing (a status other than 0, a server error, a short body, a
// stall, a position or time that cannot be, a late reply after the user
// switched kinds).
#include "input/DataConnection.h"
#include "input/IPLocation.h"
#include "input/OverlayGPSPosition.h"

#include "core/ServiceHosts.h"
#include "support/Rig.h"
#include "support/TestSupport.h"

#include "PeerProcess.h"

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <limits>

using namespace ovtest;

namespace {

// Host name the rig is started with and routed for; initTestCase also makes it the web service
// host, so the connection's requests reach the rig.
const char *kHost = "account.orvane.invalid";

// Packs a reply body of 28 bytes in host byte order with no padding: a 4-byte status at offset 0,
// then latitude at 4, longitude at 12 and time at 20, each an 8-byte double (4 + 8 + 8 + 8 = 28).
QByteArray reply(int32_t status, double latitude, double longitude, double time)
{
    QByteArray b(28, 0);
    std::memcpy(b.data(), &status, 4);
    std::memcpy(b.data() + 4, &latitude, 8);
    std::memcpy(b.data() + 12, &longitude, 8);
    std::memcpy(b.data() + 20, &time, 8);
    return b;
}

} // namespace

class tst_IPLocation : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    std::unique_ptr<Rig> m_rig;

    // Writes the body as cgi-bin/licapp.cgi under the folder the rig was created on, the path the
    // requests are checked against.
    void setReply(const QByteArray &bytes)
    {
        QDir(m_root.path()).mkpath("cgi-bin");
        QFile f(m_root.filePath("cgi-bin/licapp.cgi"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Puts the own ship at 10, 20 with accuracy 3 and fix time 100, values no tested reply
    // carries, so a later latitude of 10 proves that no reply was applied.
    void placeOwnShipAway()
    {
        COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        own.set_latlon(10, 20);
        own.accuracy = 3;
        own.fix_time = 100;
    }

private Q_SLOTS:
    void initTestCase()
    {
        isolateUserFolders();
        m_rig = std::make_unique<Rig>(m_root.path(), QStringList{kHost});
        QVERIFY(m_rig->isRunning());
        QVERIFY(m_rig->routeHost(kHost));
        CServiceHosts::web_service_host = kHost;
    }
    // Forgets earlier requests, so requests() in a test holds only its own.
    void init() { m_rig->clear(); }
    // Drops the connection after each test, so the next CreateConnection starts a fresh one.
    void cleanup() { CDataConnection::AppWasDestroyed(); }

    void soundReply()
    {
        setReply(reply(0, 51.5, -0.12, 1.7e9));
        placeOwnShipAway();
        Positions positions;
        CDataConnection::gps_connection_type = 140;
        CDataConnection::CreateConnection();
        // Waits until Positions has counted one loss before the own ship is read.
        QTRY_COMPARE(positions.losses, 1);
        const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        QCOMPARE(own.latitude, 51.5);
        QCOMPARE(own.longitude, -0.12);
        // The accuracy is 10000 whatever the reply holds, and speed and fix status are reset.
        QCOMPARE(own.accuracy, 10000.f);
        QCOMPARE(own.fix_status, 0);
        QCOMPARE(own.fix_time, 1.7e9);
        QCOMPARE(own.gps_speed, 0.f);
        const QList<Rig::Request> requests = m_rig->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QString("POST"));
        QCOMPARE(requests[0].path, QString("/cgi-bin/licapp.cgi"));
        QVERIFY(requests[0].tls);
        QCOMPARE(requests[0].body, QByteArray("\x18\0\0\0", 4));
    }

    void ignoredReplies_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QJsonObject>("fault");
        QTest::newRow("status 1") << reply(1, 51.5, -0.12, 1.7e9) << QJsonObject();
        QTest::newRow("server error 500") << reply(0, 51.5, -0.12, 1.7e9) << QJsonObject{{"status", 500}};
        // 27 bytes, one short of the 28 that reply() packs.
        QTest::newRow("short body") << reply(0, 51.5, -0.12, 1.7e9).left(27) << QJsonObject();
        QTest::newRow("body cut by the server") << reply(0, 51.5, -0.12, 1.7e9) << QJsonObject{{"short_body", 10}};
        QTest::newRow("stall") << reply(0, 51.5, -0.12, 1.7e9) << QJsonObject{{"stall", 8}};
        QTest::newRow("NaN latitude") << reply(0, nan, -0.12, 1.7e9) << QJsonObject();
        // Latitude past 90; the next rows have longitude past 180, infinite, or a time that is NaN
        // or negative.
        QTest::newRow("latitude 91") << reply(0, 91, -0.12, 1.7e9) << QJsonObject();
        QTest::newRow("longitude -181") << reply(0, 51.5, -181, 1.7e9) << QJsonObject();
        QTest::newRow("infinite longitude") << reply(0, 51.5, inf, 1.7e9) << QJsonObject();
        QTest::newRow("NaN time") << reply(0, 51.5, -0.12, nan) << QJsonObject();
        QTest::newRow("negative time") << reply(0, 51.5, -0.12, -5) << QJsonObject();
    }
    void ignoredReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QJsonObject, fault);
        setReply(body);
        if (!fault.isEmpty()) {
            // Ties the fault to the location request's path.
            fault["path"] = "/cgi-bin/licapp.cgi";
            QVERIFY(m_rig->fault(fault));
        }
        placeOwnShipAway();
        Positions positions;
        const int before = CIPLocation::replies;
        CDataConnection::gps_connection_type = 140;
        CDataConnection::CreateConnection();
        // The reply counter still rises by one for every ignored reply; kHangMs leaves room for
        // the stall row.
        QTRY_COMPARE_WITH_TIMEOUT(CIPLocation::replies, before + 1, ovtest::kHangMs);
        QCOMPARE(positions.losses + positions.count, 0);
        QCOMPARE(COverlayGPSPosition::theLatestPosition.latitude, 10.0);
    }

    // Switched to "None" while the request was held: its reply is ignored.
    void lateReplyAfterSwitching()
    {
        setReply(reply(0, 51.5, -0.12, 1.7e9));
        QVERIFY(m_rig->fault({{"path", "/cgi-bin/licapp.cgi"}, {"hold", "late"}}));
        placeOwnShipAway();
        Positions positions;
        const int before = CIPLocation::replies;
        CDataConnection::gps_connection_type = 140;
        CDataConnection::CreateConnection();
        // Waits until the rig holds the request, so the switch happens while it is in flight.
        QTRY_COMPARE(m_rig->requests().size(), 1);
        CDataConnection::gps_connection_type = 70;
        CDataConnection::CreateConnection();
        QVERIFY(m_rig->release("late"));
        QTRY_COMPARE(CIPLocation::replies, before + 1);
        QCOMPARE(positions.losses + positions.count, 0);
        QCOMPARE(COverlayGPSPosition::theLatestPosition.latitude, 10.0);
    }
};

QTEST_GUILESS_MAIN(tst_IPLocation)
#include "tst_IPLocation.moc"
