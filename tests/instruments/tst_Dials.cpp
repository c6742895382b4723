// The speedometers and wind dials on a page window with their real QML:
// the scale steps, what each dial takes from the data bus (a real capture
// among it), and where the needles and markers are drawn.
#include "instruments/Dials.h"
#include "views/DisplayViewPage.h"

#include "core/GraphicsResolution.h"
#include "core/Units.h"
#include "input/NMEASentence.h"
#include "input/OverlayGPSPosition.h"

#include "support/QmlWarnings.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

template <class Settings>
std::unique_ptr<Settings> settingsOf(int kind)
{
    return std::make_unique<Settings>(*CDisplayView::CItemSettingsType::findType(kind));
}

// Dispatches one NMEA line (without checksum) as if received.
void dispatch(const char *body)
{
    QByteArray line(body);
    int sum = 0;
    for (int i = 1; i < line.size(); ++i)
        sum ^= uchar(line[i]);
    line += QByteArray("*") + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper();
    CNMEASentence::DispatchSentence(line.data(), nullptr);
}

void publishSpeed(CDataSpeedDirection &d, float knots, float heading = 999)
{
    d.direction_source = CDataSpeedDirection::SOURCE_GPS;
    d.gps_speed = knots;
    d.gps_course = heading;
    Listener<CDataSpeedDirection>::Publish(d);
}

} // namespace

class tst_Dials : public QObject
{
    Q_OBJECT
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    CDisplayViewPage *m_page = nullptr;

    // Shows the item's window at (x, y), size x size, and waits for a frame.
    void place(CDisplayView::CItem *item, double x, double y, double size)
    {
        QVERIFY(item->window);
        item->window->Move(x, y, size, size);
    }

    QImage grab()
    {
        m_window->requestUpdate();
        return m_window->grabWindow();
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        ovtest::trapQmlWarnings();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        theAppEngine = m_engine.get();
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(Qt::black);
        m_window->resize(640, 480);
        m_page = new CDisplayViewPage(m_window->contentItem());
        m_page->setSize(QSizeF(640, 480));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        CUnits::Default->speed = 1; // knots
        installDialAndProfileKinds();
    }

    void cleanupTestCase()
    {
        delete m_page;
        m_window.reset();
        theAppEngine = nullptr;
        m_engine.reset();
    }

    // Speed (user units) -> top of the scale, label step, major step.
    void scaleTable_data()
    {
        QTest::addColumn<float>("speed");
        QTest::addColumn<float>("top");
        QTest::addColumn<int>("labels");
        QTest::addColumn<float>("majors");
        QTest::newRow("0 (the GPS dial's start, 4)") << 4.f << 5.f << 1 << 0.5f;
        QTest::newRow("6 (the boat dial's start)") << 6.f << 7.f << 1 << 0.5f;
        QTest::newRow("10") << 10.f << 12.f << 2 << 1.f;
        QTest::newRow("40") << 40.f << 50.f << 5 << 5.f;
        QTest::newRow("47") << 47.f << 60.f << 10 << 5.f;
        QTest::newRow("100") << 100.f << 120.f << 20 << 10.f;
    }
    void scaleTable()
    {
        QFETCH(float, speed);
        QFETCH(float, top);
        QFETCH(int, labels);
        QFETCH(float, majors);
        SpeedometerScale s;
        QVERIFY(speedometerScale(speed, s));
        QCOMPARE(s.topSpeed, top);
        QCOMPARE(s.stepSize, labels);
        QCOMPARE(s.majorStepSize, majors);
    }

    // A speed field of "1e39" is a finite double but an infinite float: the
    // scale had no end to its search and hung the program.
    void nonFiniteSpeeds()
    {
        SpeedometerScale s;
        QVERIFY(!speedometerScale(INFINITY, s));
        QVERIFY(!speedometerScale(NAN, s));
        QVERIFY(!speedometerScale(3e38f, s)); // 1.3 times it overflows
        auto settings = settingsOf<CItemBoatSpeedometer::CSettings>(101);
        std::unique_ptr<CDisplayView::CItem> item(settings->CreateItem(*m_page));
        auto *dial = qobject_cast<CSpeedometer *>(dynamic_cast<QObject *>(item->window));
        QVERIFY(dial);
        dispatch("$SDVHW,,T,,M,1e39,N,,K");
        dispatch("$SDVHW,,T,,M,nan,N,,K");
        QCOMPARE(dial->getTopValue(), 7.f);
        QCOMPARE(dial->getValue(), 0.f);
        dispatch("$SDVHW,,T,,M,8.5,N,,K");
        QCOMPARE(dial->getValue(), 8.5f);
        QCOMPARE(dial->getTopValue(), 11.f);
    }

    void gpsSpeedometer()
    {
        auto settings = settingsOf<CItemGPSSpeedometer::CSettings>(102);
        std::unique_ptr<CDisplayView::CItem> item(settings->CreateItem(*m_page));
        auto *dial = qobject_cast<CSpeedometer *>(dynamic_cast<QObject *>(item->window));
        QVERIFY(dial);
        QCOMPARE(dial->getTitle(), QString("Speed / kts"));
        QCOMPARE(dial->getTopValue(), 5.f);
        QCOMPARE(dial->stepSize(), 1);
        QCOMPARE(dial->majorStepSize(), 0.5f);
        QSignalSpy settingsSpy(dial, &CSpeedometer::settingsChanged);
        QSignalSpy valueSpy(dial, &CSpeedometer::valueChanged);
        CDataSpeedDirection d;
        publishSpeed(d, 5);
        QCOMPARE(settingsSpy.size(), 0); // equal to the top: no new scale
        publishSpeed(d, 47);
        QCOMPARE(dial->getTopValue(), 60.f);
        publishSpeed(d, 3);
        QCOMPARE(dial->getTopValue(), 60.f); // never falls
        QCOMPARE(dial->getValue(), 3.f);
        QCOMPARE(settingsSpy.size(), 1);
        QCOMPARE(valueSpy.size(), 3);
        // A range reaching above the scale raises it though the speed is lower.
        CDataSpeedDirection r;
        r.speed_range.SetValue(4.2f, 1e9);
        r.speed_range.SetValue(98.f, 1e9 + 1);
        QSignalSpy rangeSpy(dial, &CSpeedometer::rangeChanged);
        publishSpeed(r, 6);
        QCOMPARE(rangeSpy.size(), 1);
        QCOMPARE(dial->getMinValue(), 4.2f);
        QCOMPARE(dial->getMaxValue(), 98.f);
        QCOMPARE(dial->getTopValue(), 120.f);
        publishSpeed(r, 7);
        QCOMPARE(rangeSpy.size(), 1); // the same range: no notice
    }

    // The capture sends MWV with reference R and T each second: the
    // apparent dial takes the relative angles only; the true dial follows
    // the smoothed MWD direction; the boat speedometer the VHW speed.
    void captureThroughTheDials()
    {
        QFile f(ovtest::sharedDir() + "/testdata/nmea/gpsd_bundg_zeus_9.nmea");
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        auto appSettings = settingsOf<CItemAppWindDial::CSettings>(100);
        auto trueSettings = settingsOf<CItemTrueWindDial::CSettings>(99);
        auto boatSettings = settingsOf<CItemBoatSpeedometer::CSettings>(101);
        std::unique_ptr<CDisplayView::CItem> app(appSettings->CreateItem(*m_page));
        std::unique_ptr<CDisplayView::CItem> tru(trueSettings->CreateItem(*m_page));
        std::unique_ptr<CDisplayView::CItem> boat(boatSettings->CreateItem(*m_page));
        auto *appDial = qobject_cast<CWindDial *>(dynamic_cast<QObject *>(app->window));
        auto *trueDial = qobject_cast<CWindDial *>(dynamic_cast<QObject *>(tru->window));
        auto *boatDial = qobject_cast<CSpeedometer *>(dynamic_cast<QObject *>(boat->window));
        QVERIFY(appDial && trueDial && boatDial);
        int relative = 0, trueRef = 0, vhw = 0, mismatches = 0;
        for (QByteArray line : lines) {
            line = line.trimmed();
            const QList<QByteArray> fields = line.split(',');
            CNMEASentence::DispatchSentence(line.data(), nullptr);
            if (line.startsWith("$WIMWV") && fields.size() > 2) {
                if (fields[2] == "R") {
                    ++relative;
                    mismatches += std::fabs(appDial->getValue() - fields[1].toFloat()) > 1e-4f;
                } else {
                    ++trueRef;
                    // The dial still shows the last relative angle.
                    mismatches += std::fabs(appDial->getValue() - fields[1].toFloat()) < 1e-4f &&
                                  std::fabs(fields[1].toFloat() - 57.5f) > 1; // not equal by chance
                }
            } else if (line.startsWith("$SDVHW") && fields.size() > 6 && fields[6] == "N") {
                ++vhw;
                mismatches += std::fabs(boatDial->getValue() - fields[5].toFloat()) > 1e-4f;
            } else if (line.startsWith("$WIMWD")) {
                // The capture's wind lies between 326.6 and 335.1 degrees true.
                mismatches += trueDial->getValue() < 326 || trueDial->getValue() > 336;
            }
        }
        QCOMPARE(mismatches, 0);
        QVERIFY2(relative >= 100 && trueRef >= 100 && vhw >= 100,
                 qPrintable(QString("%1 R, %2 T, %3 VHW compared").arg(relative).arg(trueRef).arg(vhw)));
        QVERIFY(!appDial->getSpeed().isEmpty());
        QVERIFY(!trueDial->getSpeed().isEmpty());
    }

    // Needle tips and markers where the angles put them: the needle's
    // colour a little inside its tip, the dark disc beside it.
    void pixels_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<float>("axis");
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("mast");
        QTest::addColumn<float>("boat");
        QTest::addColumn<double>("needleAngle");
        QTest::addColumn<bool>("centreDisc");
        QTest::newRow("true wind 230 on axis 200")
            << 99 << 200.f << 230.f << 999.f << 999.f << (-200 + 230 * 360 / 359.99) << true;
        QTest::newRow("apparent 30, mast 10") << 100 << 0.f << 30.f << 10.f << 999.f << 30 * 360 / 359.99 << false;
        QTest::newRow("boat marker at 50") << 99 << 200.f << 100.f << 999.f << 50.f << (-200 + 100 * 360 / 359.99)
                                           << false;
        QTest::newRow("mast exactly 900") << 100 << 0.f << 270.f << 900.f << 999.f << 270 * 360 / 359.99 << false;
    }
    void pixels()
    {
        QFETCH(int, kind);
        QFETCH(float, axis);
        QFETCH(float, value);
        QFETCH(float, mast);
        QFETCH(float, boat);
        QFETCH(double, needleAngle);
        QFETCH(bool, centreDisc);
        std::unique_ptr<CDisplayView::CItemSettings> settings(
            kind == 99 ? static_cast<CDisplayView::CItemSettings *>(settingsOf<CItemTrueWindDial::CSettings>(99).release())
                       : settingsOf<CItemAppWindDial::CSettings>(100).release());
        std::unique_ptr<CDisplayView::CItem> item(settings->CreateItem(*m_page));
        auto *dial = qobject_cast<CWindDial *>(dynamic_cast<QObject *>(item->window));
        QVERIFY(dial);
        place(item.get(), 20, 20, 400);
        dial->axis = axis;
        dial->value = value;
        dial->mast = mast;
        dial->boat = boat;
        Q_EMIT dial->axisChanged();
        Q_EMIT dial->valueChanged();
        const QColor accent = dial->property("needleColour").value<QColor>();
        QVERIFY(accent.isValid());
        const QImage image = grab();
        const double R = 200, cx = 220, cy = 220;
        auto at = [&](double angle, double fraction) {
            const double a = angle * M_PI / 180;
            return image.pixelColor(int(std::lround(cx + fraction * R * std::sin(a))),
                                    int(std::lround(cy - fraction * R * std::cos(a))));
        };
        auto near = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
        };
        for (double f : {0.5, 0.7, 0.77}) {
            QVERIFY2(near(at(needleAngle, f), accent),
                     qPrintable(QString("needle at %1 of R: %2").arg(f).arg(at(needleAngle, f).name())));
            QVERIFY(!near(at(needleAngle + 8, f), accent));
        }
        // Beyond the tip (0.8 R) the needle has ended.
        QVERIFY(!near(at(needleAngle, 0.86), accent));
        const QColor marker(0x80, 0x90, 0xB0);
        // The markers are canvases, painted a frame after they show.
        const auto markerAt = [&](const QImage &shot, double angle, double fraction) {
            const double a = angle * M_PI / 180;
            const QColor c = shot.pixelColor(int(std::lround(cx + fraction * R * std::sin(a))),
                                             int(std::lround(cy - fraction * R * std::cos(a))));
            return near(c, marker) || c == QColor(Qt::white);
        };
        if (boat < 900) // the hull's bow: 3 x 0.07 R ahead of the centre along the boat's angle
            QTRY_VERIFY_WITH_TIMEOUT(markerAt(grab(), boat, 0.15), ovtest::kHangMs);
        else if (mast < 900) // the mast's point: 3 x 0.1 R aft
            QTRY_VERIFY_WITH_TIMEOUT(markerAt(grab(), mast + 180, 0.25), ovtest::kHangMs);
        // The centre disc (0.1 R) shows only with neither marker; without a
        // marker, just below the centre (where the needle's foot does not
        // reach) it is the disc's colour or the dial's dark one.
        auto *disc = dial->findChild<QQuickItem *>("centre");
        QVERIFY(disc);
        QCOMPARE(disc->isVisible(), centreDisc);
        if (mast >= 900 && boat >= 900)
            QCOMPARE(near(grab().pixelColor(int(cx), int(cy + 0.07 * R)), marker), centreDisc);
    }

    // The speedometer's needle read back from the window: the mean angle of
    // the needle's white pixels on two circles round the centre, inside the
    // labels, is the speed's angle on the 290 degree scale (-145 at 0, +145
    // at the top), within a degree, at two speeds and two scales.
    void speedometerNeedleAngle_data()
    {
        QTest::addColumn<QByteArray>("vhw");
        QTest::addColumn<float>("knots");
        QTest::newRow("3.2 kn") << QByteArray("$SDVHW,,T,,M,3.2,N,,K") << 3.2f;
        QTest::newRow("8.5 kn") << QByteArray("$SDVHW,,T,,M,8.5,N,,K") << 8.5f;
        QTest::newRow("0.9 kn") << QByteArray("$SDVHW,,T,,M,0.9,N,,K") << 0.9f;
    }
    void speedometerNeedleAngle()
    {
        QFETCH(QByteArray, vhw);
        QFETCH(float, knots);
        auto settings = settingsOf<CItemBoatSpeedometer::CSettings>(101);
        std::unique_ptr<CDisplayView::CItem> item(settings->CreateItem(*m_page));
        auto *dial = qobject_cast<CSpeedometer *>(dynamic_cast<QObject *>(item->window));
        QVERIFY(dial);
        place(item.get(), 20, 20, 400);
        dispatch(vhw.constData());
        QCOMPARE(dial->getValue(), knots);
        const double top = dial->getTopValue();
        QVERIFY(top >= knots);
        const double expected = -145 + 290 * knots / top;
        const double cx = 220, cy = 220, R = 200;
        // The needle's pixels on a circle of radius f R, as angles measured
        // from the expected one (-180..180); the needle is white.
        const auto needleOffsets = [&](const QImage &image, double f) {
            QList<double> out;
            for (int tenth = -1800; tenth < 1800; ++tenth) {
                const double offset = tenth / 10.0;
                const double a = (expected + offset) * M_PI / 180;
                const QColor c = image.pixelColor(int(std::lround(cx + f * R * std::sin(a))),
                                                  int(std::lround(cy - f * R * std::cos(a))));
                if (c.red() > 220 && c.green() > 220 && c.blue() > 220)
                    out << offset;
            }
            return out;
        };
        const QImage image = grab();
        for (double f : {0.35, 0.5}) {
            const QList<double> offsets = needleOffsets(image, f);
            QVERIFY2(!offsets.isEmpty(), qPrintable(QString("no needle at %1 R").arg(f)));
            double sum = 0;
            for (double o : offsets)
                sum += o;
            const double width = offsets.last() - offsets.first();
            const double needle = 2 * std::asin(0.04 / f) * 180 / M_PI;
            QVERIFY2(std::fabs(width - needle) < 4,
                     qPrintable(QString("needle %1 degrees wide at %2 R, drawn %3").arg(needle).arg(f).arg(width)));
            QVERIFY2(std::fabs(sum / offsets.size()) <= 1.0,
                     qPrintable(QString("needle at %1, speed's angle %2").arg(expected + sum / offsets.size()).arg(expected)));
        }
    }

    // The GPS speedometer's recent speed range as an arc at 0.99 R between
    // the range's speeds on the scale that the range itself raised (to 120):
    // probed halfway between minor marks, inside and beyond both ends.
    void speedometerRangeArc()
    {
        auto settings = settingsOf<CItemGPSSpeedometer::CSettings>(102);
        std::unique_ptr<CDisplayView::CItem> item(settings->CreateItem(*m_page));
        auto *dial = qobject_cast<CSpeedometer *>(dynamic_cast<QObject *>(item->window));
        QVERIFY(dial);
        place(item.get(), 20, 20, 400);
        auto *gauge = dial->findChild<QQuickItem *>("gauge");
        QVERIFY(gauge);
        const QColor accent = gauge->property("rangeArcColor").value<QColor>();
        QVERIFY(accent.isValid());
        auto near = [&](const QColor &a) {
            return std::abs(a.red() - accent.red()) + std::abs(a.green() - accent.green()) +
                       std::abs(a.blue() - accent.blue()) < 40;
        };
        // Minor marks lie every 290 / 60 degrees from -145; k is the number of
        // minor steps from there.
        auto arcAt = [&](const QImage &image, double k) {
            const double a = (-145 + k * 290.0 / 60) * M_PI / 180;
            return image.pixelColor(int(std::lround(220 + 0.99 * 200 * std::sin(a))),
                                    int(std::lround(220 - 0.99 * 200 * std::cos(a))));
        };
        CDataSpeedDirection r;
        r.speed_range.SetValue(4.2f, 1e9);
        r.speed_range.SetValue(98.f, 1e9 + 1);
        publishSpeed(r, 6);
        QCOMPARE(dial->getTopValue(), 120.f);
        // 4.2 kn is 2.1 minor steps up the scale, 98 kn 49 steps.
        QTRY_VERIFY_WITH_TIMEOUT(near(arcAt(grab(), 2.5)), ovtest::kHangMs);
        const QImage image = grab();
        for (double k : {10.5, 30.5, 48.5})
            QVERIFY2(near(arcAt(image, k)), qPrintable(QString("no arc %1 steps up").arg(k)));
        for (double k : {0.5, 1.5, 49.5, 55.5})
            QVERIFY2(!near(arcAt(image, k)), qPrintable(QString("arc %1 steps up").arg(k)));
    }

    // The true wind dial's ring follows the start line's sailing axis: as
    // the dial is made, and when the line changes.
    void ringFollowsTheSailingAxis()
    {
        const float before = theStartLine.axis;
        theStartLine.axis = 120;
        auto settings = settingsOf<CItemTrueWindDial::CSettings>(99);
        std::unique_ptr<CDisplayView::CItem> item(settings->CreateItem(*m_page));
        auto *dial = qobject_cast<CWindDial *>(dynamic_cast<QObject *>(item->window));
        QVERIFY(dial);
        QCOMPARE(dial->getAxis(), 120.f);
        QSignalSpy turned(dial, &CWindDial::axisChanged);
        theStartLine.axis = 200;
        Listener<CDataStartLine>::Publish(theStartLine);
        QCOMPARE(dial->getAxis(), 200.f);
        QCOMPARE(turned.count(), 1);
        theStartLine.axis = before;
        Listener<CDataStartLine>::Publish(theStartLine);
    }

    // The averaged wind's swing as an arc at 0.95 R, from its low to its
    // high direction turned by the axis; none while the range is empty.
    void rangeArc()
    {
        auto settings = settingsOf<CItemTrueWindDial::CSettings>(99);
        std::unique_ptr<CDisplayView::CItem> item(settings->CreateItem(*m_page));
        auto *dial = qobject_cast<CWindDial *>(dynamic_cast<QObject *>(item->window));
        QVERIFY(dial);
        place(item.get(), 20, 20, 400);
        const QColor accent = dial->property("needleColour").value<QColor>();
        auto near = [&](const QColor &a) {
            return std::abs(a.red() - accent.red()) + std::abs(a.green() - accent.green()) +
                       std::abs(a.blue() - accent.blue()) < 40;
        };
        auto arcAt = [&](const QImage &image, double angle) {
            const double a = angle * M_PI / 180;
            return image.pixelColor(int(std::lround(220 + 0.95 * 200 * std::sin(a))),
                                    int(std::lround(220 - 0.95 * 200 * std::cos(a))));
        };
        // No range yet: no arc.
        QVERIFY(!near(arcAt(grab(), 35)));
        // The averaged wind swings 220-250 degrees true; the axis is 200.
        CDataTrueWind &average = CDataTrueWind::theAverageTrueWind;
        average.direction_range.reset();
        average.direction_range.SetValue(220, 1e9);
        average.direction_range.SetValue(250, 1e9 + 1);
        dial->axis = 200;
        Q_EMIT dial->axisChanged();
        CDataTrueWind wind(10, 600);
        wind.damping.Set(235, 12, 1e9);
        Listener<CDataTrueWind>::Publish(wind);
        QCOMPARE(dial->getRangeMin(), (220.f - 200 - 90) * 0.017453292f);
        QCOMPARE(dial->getRangeMax(), (250.f - 200 - 90) * 0.017453292f);
        QCOMPARE(dial->getValue(), 235.f);
        QTRY_VERIFY_WITH_TIMEOUT(near(arcAt(grab(), 35)), ovtest::kHangMs);
        const QImage image = grab();
        QVERIFY(near(arcAt(image, 22)));
        QVERIFY(near(arcAt(image, 48)));
        QVERIFY(!near(arcAt(image, 15)));
        QVERIFY(!near(arcAt(image, 55)));
        // The marks stay on top of the arc: the major mark of 230 degrees
        // (0.94-1.0 R) shows in the tick colour where it crosses it.
        const double mark = -200 + 230 * 360 / 359.99;
        const double m = mark * M_PI / 180;
        const QColor tick = image.pixelColor(int(std::lround(220 + 0.97 * 200 * std::sin(m))),
                                             int(std::lround(220 - 0.97 * 200 * std::cos(m))));
        QVERIFY2(tick.red() > 180 && tick.green() > 180 && tick.blue() > 180, qPrintable(tick.name()));
        // The dial's face (disc, arc and marks) is painted again only for a
        // new range: another reading within the same swing leaves it, a
        // wider swing repaints it.
        auto *face = dial->findChild<QQuickItem *>("marks");
        QVERIFY(face);
        QSignalSpy painted(face, SIGNAL(painted()));
        wind.damping.Set(240, 12, 1e9 + 2);
        Listener<CDataTrueWind>::Publish(wind);
        grab();
        QCOMPARE(painted.size(), 0);
        average.direction_range.SetValue(260, 1e9 + 2);
        Listener<CDataTrueWind>::Publish(wind);
        QTRY_VERIFY_WITH_TIMEOUT(painted.size() >= 1, ovtest::kHangMs);
        QTRY_VERIFY_WITH_TIMEOUT(near(arcAt(grab(), 58)), ovtest::kHangMs);
        average.direction_range.reset();
    }
    // On the page over the window's colour a dial's face is drawn opaque
    // over that colour: the dial's own items under the face do not count.
    // A dial moved onto another leaves the colour under the upper one
    // unknown until it moves away again.
    void faceOverThePage()
    {
        auto speedSettings = settingsOf<CItemGPSSpeedometer::CSettings>(102);
        auto windSettings = settingsOf<CItemAppWindDial::CSettings>(100);
        std::unique_ptr<CDisplayView::CItem> speed(speedSettings->CreateItem(*m_page));
        std::unique_ptr<CDisplayView::CItem> wind(windSettings->CreateItem(*m_page));
        place(speed.get(), 0, 0, 200);
        place(wind.get(), 300, 0, 200);
        const auto faceOf = [](CDisplayView::CItem *item) {
            return dynamic_cast<QObject *>(item->window)->findChild<QQuickItem *>("marks");
        };
        QQuickItem *speedFace = faceOf(speed.get());
        QQuickItem *windFace = faceOf(wind.get());
        QVERIFY(speedFace && windFace);
        const auto backdrop = [](QQuickItem *face) { return face->property("backdrop").value<QColor>(); };
        const QColor black(Qt::black), transparent(Qt::transparent);
        QTRY_COMPARE_WITH_TIMEOUT(backdrop(speedFace), black, ovtest::kHangMs);
        QTRY_COMPARE_WITH_TIMEOUT(backdrop(windFace), black, ovtest::kHangMs);
        place(wind.get(), 100, 50, 200);
        QTRY_VERIFY_WITH_TIMEOUT((backdrop(speedFace) == transparent) != (backdrop(windFace) == transparent),
                                 ovtest::kHangMs);
        place(wind.get(), 300, 0, 200);
        QTRY_COMPARE_WITH_TIMEOUT(backdrop(speedFace), black, ovtest::kHangMs);
        QTRY_COMPARE_WITH_TIMEOUT(backdrop(windFace), black, ovtest::kHangMs);
    }
};

QTEST_MAIN(tst_Dials)
#include "tst_Dials.moc"
