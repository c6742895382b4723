// Icon look-up and tinting: variants by screen ratio, "_c" colour masks,
// white made transparent in BMP icons, and the SVG marker colours.
#include "charts/Graphics_Draw.h"

#include "core/GraphicsResolution.h"
#include "core/platform_utils.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

// Icons are looked up in the Icons folder under the application directory, so every fixture is
// written there.
QString iconDir()
{
    return QString::fromStdString(getAppDirectory()) + "/Icons";
}

// Writes a square of one colour, using the format given or, when that is null, the one implied by
// the file's suffix.
void writeImage(const QString &name, QColor colour, int size = 8, const char *format = nullptr)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(colour);
    QVERIFY(img.save(iconDir() + "/" + name, format));
}

void writeText(const QString &name, const QByteArray &text)
{
    QFile f(iconDir() + "/" + name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// This is a 10 by 10 marker whose top half and bottom half use two different fills.
// svgMarkerColours checks how each fill is recoloured.
const QByteArray kSvg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10' width='10' height='10'>"
                        "<rect x='0' y='0' width='10' height='5' fill='#f20000'/>"
                        "<rect x='0' y='5' width='10' height='5' fill='#ff7a65'/></svg>";

using Pix = std::unique_ptr<QPixmap, void (*)(QPixmap *)>;
// Takes ownership of the returned pixmap and frees it through CGImageRelease. A null result gives
// an empty Pix, which tests as false.
Pix load(const char *name, const GraphicsColor &c, bool &tinted)
{
    return Pix(LoadColorizedImage(name, c, tinted), &CGImageRelease);
}

} // namespace

class tst_Graphics_Icons : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        QDir().mkpath(iconDir());
        // flag has an @2x variant with twice the pixels and a different colour, while pin has
        // none. The ratio rows rely on both cases.
        writeImage("flag.png", Qt::red, 8);
        writeImage("flag@2x.png", Qt::green, 16);
        writeImage("pin.png", Qt::blue, 8);
        writeText("star.svg", kSvg);
        writeText("plain.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 2'>"
                              "<rect width='4' height='2' fill='#123456'/></svg>");
        // This SVG has a viewBox of zero size, which is used to check that a file with nothing to
        // render yields no pixmap.
        writeText("empty.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 0 0'></svg>");
        // Both of these are white, one as BMP and one as PNG, so the tests can show that only BMP
        // white turns transparent.
        writeImage("boat.bmp", Qt::white, 4, "BMP");
        writeImage("white.png", Qt::white, 4);
        // A mask alone: mid grey on a transparent corner.
        QImage mask(4, 4, QImage::Format_ARGB32);
        mask.fill(QColor(128, 128, 128));
        // The pixel value 0 is fully transparent black, which gives the mask its transparent
        // corner.
        mask.setPixel(0, 0, 0);
        QVERIFY(mask.save(iconDir() + "/buoy_c.png"));
    }
    // graphicsResolution is global. Putting it back after each test stops one row's ratio from
    // reaching the next.
    void cleanup() { graphicsResolution = 1.0; }

    void variantsByRatio_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<double>("dpr");
        // In every row the logical width (pixels divided by dpr) equals the base size times the
        // ratio. At 1.5, 16 / (2 / 1.5) = 12 = 8 × 1.5. For pin at 2.0, 8 / 0.5 = 16. The SVG is
        // rendered at 20 pixels from its width of 10.
        QTest::newRow("1.0: plain") << 1.0 << "flag" << 8 << 1.0;
        QTest::newRow("2.0: @2x") << 2.0 << "flag" << 16 << 1.0;
        QTest::newRow("1.5: @2x") << 1.5 << "flag" << 16 << 2.0 / 1.5;
        QTest::newRow("3.0: no @3x, @2x") << 3.0 << "flag" << 16 << 2.0 / 3.0;
        QTest::newRow("2.0: no @2x, plain") << 2.0 << "pin" << 8 << 0.5;
        QTest::newRow("2.0: SVG first") << 2.0 << "star" << 20 << 1.0;
    }
    void variantsByRatio()
    {
        QFETCH(double, ratio);
        QFETCH(QString, name);
        graphicsResolution = ratio;
        bool tinted = true;
        const QByteArray n = name.toUtf8();
        Pix p = load(n.constData(), GraphicsColor(0, 0, 1), tinted);
        QVERIFY(p);
        QTEST(p->width(), "pixels");
        QFETCH(double, dpr);
        // The comparison uses a tolerance because 2 / 1.5 and 2 / 3 are not exact in binary.
        QVERIFY(std::fabs(p->devicePixelRatio() - dpr) < 1e-9);
    }

    void missingIcon()
    {
        bool tinted = true;
        QVERIFY(!load("nothing-here", GraphicsColor(1, 0, 0), tinted));
        // A null name is refused in the same way as a missing file.
        QVERIFY(!load(nullptr, GraphicsColor(1, 0, 0), tinted));
        QVERIFY(loadImage("nothing-here").isNull());
    }

    void maskAloneIsTinted()
    {
        // tinted starts false, so the check below shows that the mask really set it.
        bool tinted = false;
        // Only buoy_c.png exists, so the colour mask alone must be enough to produce an icon.
        Pix p = load("buoy", GraphicsColor(1, 0, 0), tinted);
        QVERIFY(p);
        QVERIFY(tinted);
        const QImage img = p->toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        // Grey 128 keeps its lightness (126 of 252) with red's hue and full
        // saturation: pure red.
        QCOMPARE(img.pixel(2, 2), qRgba(255, 0, 0, 255));
    }

    void colorizeKeepsAlpha()
    {
        QImage img(2, 1, QImage::Format_ARGB32);
        img.setPixel(0, 0, qRgba(10, 20, 30, 0));
        img.setPixel(1, 0, qRgba(255, 255, 255, 100));
        std::unique_ptr<QImage> out(ColorizeImage(img, GraphicsColor(0, 0, 1)));
        // A fully transparent pixel comes back unchanged, including its colour bits.
        QCOMPARE(out->pixel(0, 0), img.pixel(0, 0));
        QCOMPARE(qAlpha(out->pixel(1, 0)), 100);
        QCOMPARE(out->pixel(1, 0) & 0xFFFFFF, 0xFFFFFFu); // white stays white
        std::unique_ptr<QImage> a(AllocImage(5, 3));
        // Five pixels of four bytes are laid out in a row of eight pixels (32 bytes), and the new
        // image starts zeroed.
        QCOMPARE(a->bytesPerLine(), 8 * 4);
        QCOMPARE(a->pixel(4, 2), 0u);
    }

    void bmpWhiteIsTransparent()
    {
        const QImage bmp = loadImage("boat.bmp");
        // White in a BMP is turned into the fully transparent zero pixel.
        QCOMPARE(bmp.pixel(1, 1), 0u);
        const QImage bmp2 = loadImage("boat"); // no ".": .png, then .bmp
        QCOMPARE(bmp2.pixel(1, 1), 0u);
        const QImage png = loadImage("white.png");
        // White in a PNG stays opaque white.
        QCOMPARE(png.pixel(1, 1), 0xFFFFFFFFu);
    }

    void svgMarkerColours()
    {
        bool tinted = false;
        const GraphicsColor want(0.0f, 0.5f, 1.0f);
        std::unique_ptr<QPixmap> p(LoadColorizedSVGImage("star", want, tinted));
        QVERIFY(p);
        QVERIFY(tinted);
        const QImage img = p->toImage();
        const QColor c = want.toQColor();
        // The top fill becomes the wanted hue and saturation at lightness 0.47, and the bottom
        // fill becomes the same at lightness 0.7.
        const QColor mid = QColor::fromHslF(c.hslHueF(), c.hslSaturationF(), 0.47f);
        const QColor light = QColor::fromHslF(c.hslHueF(), c.hslSaturationF(), 0.7f);
        QCOMPARE(QColor(img.pixel(5, 2)).name(), mid.name());
        QCOMPARE(QColor(img.pixel(5, 7)).name(), light.name());

        tinted = true;
        std::unique_ptr<QPixmap> plain(LoadColorizedSVGImage("plain", want, tinted));
        QVERIFY(plain);
        // plain.svg uses neither of the marker's fills, so it is drawn unchanged and reports no
        // tinting.
        QVERIFY(!tinted);
        // The width of 4 comes from the viewBox, because the file gives no width attribute.
        QCOMPARE(plain->width(), 4);
        QCOMPARE(QColor(plain->toImage().pixel(1, 1)).name(), QString("#123456"));

        QVERIFY(!LoadColorizedSVGImage("empty", want, tinted));
        tinted = true;
        QVERIFY(!LoadColorizedSVGImage("absent", want, tinted));
        QVERIFY(tinted); // untouched when the file cannot be read
    }
};

QTEST_MAIN(tst_Graphics_Icons)
#include "tst_Graphics_Icons.moc"
