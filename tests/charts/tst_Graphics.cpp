/*
 * Checks the integer conversion between RGB and an HLS scale whose channels run from 0 to 252,
 * both against hand-worked values and against Qt's own HSL hue. It also checks AdjustMapRGB, which
 * reads three process-wide flags on CZentileView and the application's theme. Because the flags
 * are global, each test that sets them puts them back to false at its end. The settings test first
 * asserts that they start off.
 */
#include "support/TestShell.h"
#include "charts/Graphics.h"
#include "charts/ZentileView.h"
#include "core/PersistantData.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "support/TestSupport.h"

#include <QColor>
#include <QTest>

class tst_Graphics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ovtest::isolateUserFolders(); }

    // The three colour settings live in the map view's section; absent keys
    // keep the defaults (all off).
    void colourSettingsFromTheSettingsFile()
    {
        QVERIFY(!CZentileView::muteMapColors && !CZentileView::enhanceMapColors && !CZentileView::invertMapColors);
        // The file is written to the application directory as tst_colours.ini and loaded by its
        // base name. Each line holds the section, a colon, the key and the value. enhanceMapColors
        // is absent from the file, so it must keep its default.
        QVERIFY(write_to_file(getAppDirectory() + "/tst_colours.ini",
                              std::string("CZentileView:invertMapColors=1\nCZentileView:muteMapColors=1\n")));
        PersistantData::LoadAll("tst_colours");
        QVERIFY(CZentileView::muteMapColors);
        QVERIFY(!CZentileView::enhanceMapColors);
        QVERIFY(CZentileView::invertMapColors);
        CZentileView::muteMapColors = CZentileView::invertMapColors = false;
    }

    // The rows show the scale. Red has hue 0 and green 84, a third of 252. Blue is 168, and the
    // greys, white and black get 168 as well. Full lightness is 252, and the middle is 126.
    void rgbToHls_data()
    {
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("l");
        QTest::addColumn<int>("s");
        QTest::newRow("red") << 255 << 0 << 0 << 0 << 126 << 252;
        QTest::newRow("grey, no hue") << 128 << 128 << 128 << 168 << 126 << 0;
        QTest::newRow("green") << 0 << 255 << 0 << 84 << 126 << 252;
        QTest::newRow("blue") << 0 << 0 << 255 << 168 << 126 << 252;
        QTest::newRow("white") << 255 << 255 << 255 << 168 << 252 << 0;
        QTest::newRow("black") << 0 << 0 << 0 << 168 << 0 << 0;
        // With a lightness of 225, above the middle, this colour takes the other branch of the
        // saturation formula, and it still comes out at the full 252.
        QTest::newRow("light, other saturation branch") << 255 << 200 << 200 << 0 << 225 << 252;
    }
    void rgbToHls()
    {
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        int h, l, s;
        RGBtoHLS(r, g, b, h, l, s);
        QTEST(h, "h");
        QTEST(l, "l");
        QTEST(s, "s");
    }

    void hlsToRgb()
    {
        int r, g, b;
        // This is the inverse of the red row: (0, 126, 252) must give back pure red exactly.
        HLStoRGB(0, 126, 252, r, g, b);
        QCOMPARE(r, 255);
        QCOMPARE(g, 0);
        QCOMPARE(b, 0);
        // With saturation 0 the hue is ignored, so every hue at lightness 126 gives the grey 127,
        // 127, 127.
        for (int h : {0, 100, 168, 251}) {
            HLStoRGB(h, 126, 0, r, g, b);
            QCOMPARE(r, 127);
            QCOMPARE(g, 127);
            QCOMPARE(b, 127);
        }
    }

    // Every colour survives the trip through the 0..252 scale within the
    // scale's rounding, and the hue agrees with Qt's own HSL hue.
    void roundTripAgainstQt()
    {
        // Steps of 15, 17 and 19 sample the colour cube instead of testing every colour. Red and
        // green reach 255, while blue stops at 247.
        for (int r = 0; r < 256; r += 15)
            for (int g = 0; g < 256; g += 17)
                for (int b = 0; b < 256; b += 19) {
                    int h, l, s, r2, g2, b2;
                    RGBtoHLS(r, g, b, h, l, s);
                    HLStoRGB(h, l, s, r2, g2, b2);
                    // A tolerance of 4 allows for the rounding of squeezing 0..255 into 0..252 and
                    // back.
                    QVERIFY2(std::abs(r - r2) <= 4 && std::abs(g - g2) <= 4 && std::abs(b - b2) <= 4,
                             qPrintable(QString("%1,%2,%3 -> %4,%5,%6").arg(r).arg(g).arg(b).arg(r2).arg(g2).arg(b2)));
                    const QColor qc(r, g, b);
                    // Hue is compared only where it means something. Qt reports -1 for an
                    // achromatic colour, and at low saturation a small rounding error shifts the
                    // hue a long way.
                    if (s > 20 && qc.hslHue() >= 0) {
                        const double qtHue = qc.hslHueF() * 252;
                        double diff = std::abs(qtHue - h);
                        // Hue wraps at 252, so 251 and 0 are 1 apart, not 251.
                        diff = std::min(diff, 252 - diff);
                        QVERIFY2(diff <= 2, qPrintable(QString("hue %1 vs %2").arg(h).arg(qtHue)));
                    }
                }
    }

    void adjustMapColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("mute");
        QTest::addColumn<bool>("enhance");
        QTest::addColumn<bool>("invert");
        QTest::addColumn<uint>("in");
        QTest::addColumn<uint>("out");
        // (h, l, s) of 0x336699 is (147, 101, 126); expected values worked by hand
        // from the integer conversion's formulas.
        QTest::newRow("defaults: the conversion alone") << false << false << false << false << 0x336699u << 0xFF33669Au;
        QTest::newRow("invert has no effect in the light theme") << false << false << false << true << 0x336699u
                                                                 << 0xFF33669Au;
        QTest::newRow("light, muted: half saturation, lighter") << false << true << false << false << 0x336699u
                                                                << 0xFF5F80A0u;
        QTest::newRow("enhanced: double saturation") << false << false << true << false << 0x336699u << 0xFF0066CCu;
        QTest::newRow("dark, inverted") << true << false << false << true << 0x336699u << 0xFF6699CBu;
        QTest::newRow("dark, muted, not inverted: darker") << true << true << false << false << 0x336699u
                                                           << 0xFF3A4D60u;
        QTest::newRow("dark, muted, inverted") << true << true << false << true << 0x336699u << 0xFF5F80A0u;
        QTest::newRow("dark, enhanced, inverted") << true << false << true << true << 0x336699u << 0xFF3399FFu;
        // The input's top byte is dropped, and the result comes back opaque.
        QTest::newRow("alpha byte ignored") << false << false << false << false << 0x7F000000u << 0xFF000000u;
    }
    void adjustMapColours()
    {
        QFETCH(bool, dark);
        QFETCH(bool, mute);
        QFETCH(bool, enhance);
        QFETCH(bool, invert);
        QFETCH(uint, in);
        // A shell is needed so that the theme can be switched, and the dark rows show that the
        // theme changes the result.
        ovtest::TestShell app;
        app.setDarkTheme(dark);
        CZentileView::muteMapColors = mute;
        CZentileView::enhanceMapColors = enhance;
        CZentileView::invertMapColors = invert;
        const uint got = AdjustMapRGB(in);
        // The flags are cleared before the comparison. A failing QCOMPARE returns at once, and the
        // flags would otherwise stay set for the following rows.
        CZentileView::muteMapColors = CZentileView::enhanceMapColors = CZentileView::invertMapColors = false;
        QFETCH(uint, out);
        // The values are compared as hex text so that a mismatch prints readable ARGB values.
        QCOMPARE(QString::number(got, 16), QString::number(out, 16));
    }
};

QTEST_GUILESS_MAIN(tst_Graphics)
#include "tst_Graphics.moc"
