// The built program under the locale of its user's desktop, run as a real
// process on an X server of the test's own with openbox. It replays a real
// receiver's capture through the "Simulation File" connection, as the demo
// profile does, and the user pings the start line's left end at the boat:
// the end it keeps in its settings file, read by the independent reader, is
// one of the capture's fixes as gpsd decodes them, under the C locale and
// under de_DE alike, and the same in both runs. The C library of de_DE
// takes ',' for the decimal mark and reads "52.65403" as 52: minutes read
// through the locale would put the ship 1.2 km north of her fix.
#include "instruments/InstrumentKinds.h"

#include "support/TestSupport.h"

#include "ProgramRig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <memory>

namespace programlocale {

// A receiver that stood still for half a minute (u-blox ZED-F9P, NMEA
// only, in Dunedin: south and east). Its fixes lie within 0.3 m of one
// another, so two runs stand at the same place whichever second of the
// replay each was at when the user pinged.
const QString kCapture = "/testdata/nmea/gpsd_ublox-zed-f9p-nmea";

struct Place
{
    double lat = NAN, lon = NAN;
};

double metresApart(const Place &a, const Place &b)
{
    constexpr double kMetresPerDegree = 6371008.8 * M_PI / 180;
    const double north = (a.lat - b.lat) * kMetresPerDegree;
    const double east = (a.lon - b.lon) * kMetresPerDegree * std::cos(a.lat * M_PI / 180);
    return std::hypot(north, east);
}

// Every position gpsd reported as it decoded the capture (its regression
// file beside the log: one report after each sentence).
QList<Place> gpsdFixes()
{
    QList<Place> fixes;
    QFile f(ovtest::sharedDir() + kCapture + ".log.chk");
    if (!f.open(QIODevice::ReadOnly))
        return fixes;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QJsonObject report = QJsonDocument::fromJson(line).object();
        if (report.value("class").toString() == "TPV" && report.contains("lat") && report.contains("lon"))
            fixes.append({report.value("lat").toDouble(), report.value("lon").toDouble()});
    }
    return fixes;
}

// The left end of the start line in a settings file, by the independent
// reader (a double is kept as its eight bytes, little-endian, in hex); no
// place while the file holds none or an end not set, which is kept as 0, 0.
Place pingedLeftEnd(const QString &ini)
{
    if (!QFile::exists(ini))
        return {};
    const QJsonObject settings = ovtest::runFormats({"read-ini", ini});
    const auto value = [&settings](const char *key) {
        const QByteArray bytes = QByteArray::fromHex(settings.value(key).toString().toLatin1());
        return bytes.size() == 8 ? qFromLittleEndian<double>(bytes.constData()) : NAN;
    };
    const Place left{value("CDataStartLine:left_lat"), value("CDataStartLine:left_lon")};
    if (!std::isfinite(left.lat) || !std::isfinite(left.lon) || (left.lat == 0 && left.lon == 0))
        return {};
    return left;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The decimal mark that the C library's printf uses under `locale` (the C
// library's own `locale` tool, run with the environment the program gets).
QByteArray decimalMark(const QProcessEnvironment &locale)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : locale.keys())
        env.insert(key, locale.value(key));
    p.setProcessEnvironment(env);
    p.start("locale", {"decimal_point"});
    return p.waitForFinished(ovtest::kHangMs) ? p.readAllStandardOutput().trimmed() : QByteArray();
}

// Lines of a run's log that the QML engine wrote: a warning names its file
// and line.
QStringList qmlWarnings(const QByteArray &log)
{
    static const QRegularExpression place(R"((qrc|file):\S*\.qml:\d+)");
    QStringList found;
    for (const QByteArray &line : log.split('\n'))
        if (place.match(QString::fromUtf8(line)).hasMatch())
            found << QString::fromUtf8(line);
    return found;
}

} // namespace programlocale

class tst_ProgramLocale : public QObject
{
    Q_OBJECT

    std::unique_ptr<progrig::XSession> m_x;
    QList<programlocale::Place> m_gpsd;
    // Where the ping of each row that ran put the line's end.
    QMap<QString, programlocale::Place> m_pinged;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(ovtest::programBinary()).isExecutable());
        // The page layout written below holds a race start item.
        installInstrumentKinds();
        // At least a report for each of the capture's 29 seconds.
        m_gpsd = programlocale::gpsdFixes();
        QVERIFY2(m_gpsd.size() >= 29, qPrintable(QString::number(m_gpsd.size())));
        m_x = std::make_unique<progrig::XSession>();
        QVERIFY(m_x->start());
    }
    void cleanupTestCase() { m_x.reset(); }

    // One run a locale, each in a home of its own; a row compares its end
    // with those of the rows that ran before it.
    void ownShipOfAReplay_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QByteArray>("mark");
        QTest::newRow("C") << QByteArray("C") << QByteArray(".");
        QTest::newRow("de_DE") << QByteArray("de_DE.UTF-8") << QByteArray(",");
    }
    void ownShipOfAReplay()
    {
        using namespace programlocale;
        QFETCH(QByteArray, locale);
        QFETCH(QByteArray, mark);
        QProcessEnvironment localeEnv;
        ovtest::putLocale(localeEnv, locale.constData());
        // The locale is in force: without it the row would prove nothing.
        QCOMPARE(decimalMark(localeEnv), mark);

        progrig::Home home;
        const QString folder = home.dataFolder("demo");
        // The replay is set up as for the demo voyage, with the capture.
        QProcess profile;
        profile.setProcessEnvironment(home.environment());
        profile.start(ovtest::python(),
                      {ovtest::sourceDir() + "/scripts/demo_profile.py", ovtest::sharedDir() + kCapture + ".nmea"});
        QVERIFY(profile.waitForFinished(ovtest::kHangMs));
        QVERIFY2(profile.exitCode() == 0, profile.readAllStandardError().constData());
        // One page: a "Ping Left" button over the whole of it, with the
        // controls kept on screen however long the machine takes.
        QVERIFY(progrig::writeLayoutWithItemOverFirstPage(folder, 92));
        QSettings(home.path("config") + "/Orvane/demo.conf", QSettings::IniFormat).setValue("uiTimeout", 0x7FFFFFFF);
        const QString ini = folder + "/Orvane.ini";
        QVERIFY(std::isnan(pingedLeftEnd(ini).lat));

        QStringList env = m_x->runEnvironment();
        for (const QString &key : localeEnv.keys())
            env << key + "=" + localeEnv.value(key);
        progrig::Run run(home, {"-profile", "demo"}, env);
        QVERIFY2(run.waitForLog("first frame of the page layout"), run.log().constData());
        QVERIFY2(run.waitForLog("own position: fix"), run.log().constData());
        const QString id = progrig::mainWindowId();
        QVERIFY(!id.isEmpty());
        const QSize size = progrig::windowSize(id);
        const QByteArray before = fileBytes(ini);
        progrig::xdotool({"windowactivate", "--sync", id});
        progrig::xdotool({"mousemove", "--window", id, QString::number(size.width() / 2),
                          QString::number(size.height() / 2), "click", "1"});

        // The ping saves the settings at once; each version of the file
        // that comes is read until one holds the end.
        Place pinged;
        QByteArray seen = before;
        QElapsedTimer t;
        t.start();
        while (std::isnan(pinged.lat) && t.elapsed() < ovtest::kHangMs) {
            QVERIFY2(QTest::qWaitFor([&] { return fileBytes(ini) != seen; }, int(ovtest::kHangMs - t.elapsed())),
                     run.log().right(3000).constData());
            seen = fileBytes(ini);
            pinged = pingedLeftEnd(ini);
        }
        QVERIFY2(!std::isnan(pinged.lat), run.log().right(3000).constData());

        run.signal(SIGTERM);
        QVERIFY2(run.finish(), run.log().constData());
        QCOMPARE(run.exitCode(), 0);
        const QStringList warnings = qmlWarnings(run.log());
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));

        // The end is one of the capture's fixes as gpsd read them, to the
        // centimetre (gpsd prints nine decimals of a degree)...
        double nearest = 1e9;
        for (const Place &fix : m_gpsd)
            nearest = std::min(nearest, metresApart(pinged, fix));
        QVERIFY2(nearest < 0.01, qPrintable(QString("%1, %2: %3 m from the nearest of gpsd's fixes")
                                                 .arg(pinged.lat, 0, 'f', 9)
                                                 .arg(pinged.lon, 0, 'f', 9)
                                                 .arg(nearest)));
        // ...and the same place as under every other locale that ran.
        for (auto other = m_pinged.cbegin(); other != m_pinged.cend(); ++other) {
            const double apart = metresApart(pinged, other.value());
            QVERIFY2(apart < 0.5, qPrintable(QString("%1 m from the end under %2").arg(apart).arg(other.key())));
        }
        qInfo("%s: the end at %.9f, %.9f, %.4f m from gpsd's nearest fix", locale.constData(), pinged.lat, pinged.lon,
              nearest);
        m_pinged.insert(QString::fromLatin1(locale), pinged);
    }
};

QTEST_GUILESS_MAIN(tst_ProgramLocale)
#include "tst_ProgramLocale.moc"
