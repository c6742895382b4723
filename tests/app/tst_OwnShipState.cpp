// The own-ship state file "gpsdata.ovtf": read by the start-up data load,
// written by every save of all data.
#include "app/StandIns.h"
#include "catalogue/ChartList.h"
#include "core/Startup.h"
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
        delete p_chart_list;
        p_chart_list = nullptr;
    }

    void savedAndRestored()
    {
        COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        own.altitude_mode = 3;
        QVERIFY(save_all_app_data());
        // Signature, the file-kind section 0x23592A83, then the altitude mode in a section.
        QCOMPARE(fileBytes(m_file), QByteArray::fromHex("49F2AC73BE09000000832A5923BE0900000003000000"));
        own.altitude_mode = 0;
        QVERIFY(load_app_data());
        QCOMPARE(own.altitude_mode, 3);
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
