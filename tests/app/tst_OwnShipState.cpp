// The own-ship state file "gpsdata.ovtf": read by the start-up data load,
// written by every save of all data.
#include "input/OverlayGPSPosition.h"
#include "app/Startup.h"
#include "catalogue/ChartList.h"
#include "core/platform_utils.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QTest>

namespace {

QByteArray fileBytes(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class tst_OwnShipState : public QObject
{
    Q_OBJECT
    std::string m_file;

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        m_file = getAppDirectory() + "/gpsdata.ovtf";
    }

    // The start-up load makes the chart list, which the program keeps to
    // its end; here every test's load makes one of its own.
    void cleanup()
    {
        setChartChooser(nullptr);
        delete p_chart_list;
        p_chart_list = nullptr;
    }

    void savedAndRestored()
    {
        COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        own.odometer_total = 1852.5;
        own.mode = CDataAltitude::GPS_ONLY;
        own.gps_time_const = 120;
        own.last_time = 0;
        own.smoothed_offset = 12.25;
        own.user_offset = -3;
        own.reference_pressure = 0;
        own.baro_time_const = 0.5;
        QVERIFY(save_all_app_data());
        // Signature, the file-kind section, the odometer section, then the
        // altitude section: time constant, last time, smoothed and user
        // offsets, mode, reference pressure, barometer time constant.
        QByteArray expected = QByteArray::fromHex("49F2AC73BE09000000832A5923");
        auto section = [](const QByteArray &body) {
            QByteArray s(1, char(0xBE));
            const quint32 n = quint32(body.size() + 5);
            s.append(reinterpret_cast<const char *>(&n), 4);
            return s + body;
        };
        auto d = [](double v) { return QByteArray(reinterpret_cast<const char *>(&v), 8); };
        const qint32 mode = 2;
        expected += section(d(1852.5));
        expected += section(d(120) + d(0) + d(12.25) + d(-3) + QByteArray(reinterpret_cast<const char *>(&mode), 4) +
                            d(0) + d(0.5));
        QCOMPARE(fileBytes(m_file).toHex(), expected.toHex());
        own.odometer_total = 0;
        own.mode = 0;
        own.gps_time_const = 1;
        QVERIFY(load_app_data());
        QCOMPARE(own.odometer_total, 1852.5);
        QCOMPARE(own.mode, 2);
        QCOMPARE(own.gps_time_const, 120.0);
        QCOMPARE(own.gps_gain, 1 / 120.0);
        QCOMPARE(own.baro_gain, 2.0);
    }

    // A state file that does not read is left for the user: the shutdown
    // save does not replace it with defaults.
    void damagedFileIsKept()
    {
        const QByteArray damaged = QByteArray::fromHex("49F2AC73BE09000000832A5923BE00000000");
        {
            QFile f(QString::fromStdString(m_file));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(damaged);
        }
        QVERIFY(load_app_data());
        QVERIFY(save_all_app_data());
        QCOMPARE(fileBytes(m_file), damaged);
    }
};

QTEST_MAIN(tst_OwnShipState)
#include "tst_OwnShipState.moc"
