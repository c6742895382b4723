#include "core/MagneticModel.h"
#include "core/platform_utils.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <cmath>

// The World Magnetic Model synthesis against NOAA's published WMM2025 test
// values (declination in degrees, height above the ellipsoid).
class tst_MagneticModel : public QObject
{
    Q_OBJECT
    std::string m_cof;

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        // The coefficient file ships in the resources and is copied out into
        // the builtin folder.
        m_cof = getBundleFilepath("WMM_COF", "txt");
        QVERIFY2(QFile::exists(QString::fromStdString(m_cof)), m_cof.c_str());
    }

    void noaaTestValues_data()
    {
        QTest::addColumn<double>("year");
        QTest::addColumn<double>("heightKm");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("declination");
        QTest::newRow("80N 0E") << 2025.0 << 0.0 << 80.0 << 0.0 << 1.28;
        QTest::newRow("0N 120E") << 2025.0 << 0.0 << 0.0 << 120.0 << -0.16;
        QTest::newRow("80S 120W") << 2025.0 << 0.0 << -80.0 << -120.0 << 68.78;
        QTest::newRow("80N 0E 100 km") << 2025.0 << 100.0 << 80.0 << 0.0 << 0.85;
    }
    void noaaTestValues()
    {
        QFETCH(double, heightKm);
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(double, declination);
        const double t2025 = 1735689600; // 2025-01-01T00:00:00Z
        const float d = get_magnetic_declination(m_cof.c_str(), lat, lon, heightKm * 1000, t2025);
        QVERIFY2(std::fabs(d - declination) <= 0.01 + 1e-6, qPrintable(QString::number(d, 'f', 4)));
    }

    void decimalYear()
    {
        QCOMPARE(magnetic_model_decimal_year(1735689600), 2025.0);
        // 2024 is a leap year: 1 July 00:00 is day 182 of 366.
        QVERIFY(std::fabs(magnetic_model_decimal_year(1719792000) - (2024 + 182.0 / 366)) < 1e-12);
    }

    void repeatableAndExtrapolated()
    {
        const double t = 1767225600; // 2026-01-01
        const float a = get_magnetic_declination(m_cof.c_str(), 51.5, -1.0, 100, t);
        QCOMPARE(get_magnetic_declination(m_cof.c_str(), 51.5, -1.0, 100, t), a);
        // Twenty years past the epoch the secular variation still applies.
        const float late = get_magnetic_declination(m_cof.c_str(), 51.5, -1.0, 100, t + 20 * 365.25 * 86400);
        QVERIFY(late != a && std::isfinite(late));
        // The geographic poles give a finite direction.
        QVERIFY(std::isfinite(get_magnetic_declination(m_cof.c_str(), 90, 0, 0, t)));
        QVERIFY(std::isfinite(get_magnetic_declination(m_cof.c_str(), -90, 0, 0, t)));
    }

    // Without the file the declination is 0, and the log says so.
    void missingFile()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("magnetic model coefficients unreadable"));
        QCOMPARE(get_magnetic_declination("/nonexistent/WMM_COF.txt", 80, 0, 0, 1735689600), 0.f);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("magnetic model coefficients unreadable"));
        QCOMPARE(get_magnetic_declination(nullptr, 80, 0, 0, 1735689600), 0.f);
        QCOMPARE(get_magnetic_declination(m_cof.c_str(), 999, 999, 0, 1735689600), 0.f);
    }
};

QTEST_GUILESS_MAIN(tst_MagneticModel)
#include "tst_MagneticModel.moc"
