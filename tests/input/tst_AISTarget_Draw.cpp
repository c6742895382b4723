// The AIS target symbol drawn offscreen on a plain north-up chart: sizes by
// class and heading, the aid's upright triangle, the selected outline, and
// the banner text of a tap.
#include "input/AISTargetManager.h"

#include "charts/PolynomialProjection.h"
#include "core/GraphicsResolution.h"
#include "support/TestShell.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

constexpr double kPixelsPerDegree = 20000;

CPolynomialProjection chart(double lat0, double lon0)
{
    double forward[2][10] = {}, inverse[2][10] = {};
    forward[0][0] = -lon0 * kPixelsPerDegree;
    forward[0][2] = kPixelsPerDegree;
    forward[1][0] = lat0 * kPixelsPerDegree;
    forward[1][1] = -kPixelsPerDegree;
    inverse[0][0] = lat0;
    inverse[0][2] = -1 / kPixelsPerDegree;
    inverse[1][0] = lon0;
    inverse[1][1] = 1 / kPixelsPerDegree;
    CPolynomialProjection p;
    p.init(forward, inverse, 100000, 100000, 0, 0);
    return p;
}

// A target at 50°N 5°W with the given class, speed, course and heading.
void place(CAISTarget &t, const char *label, float speed, float course, float heading)
{
    t.class_label = label;
    t.latitude = 50;
    t.longitude = -5;
    t.gps_speed = speed;
    t.gps_course = course;
    t.compass.heading = heading;
    t.color = GraphicsColor(0, 220 / 255.f, 0, 1);
    t.OnUpdatedPosition();
}

// The box of the pixels that are not white.
QRect inked(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

class tst_AISTarget_Draw : public QObject
{
    Q_OBJECT
    CPolynomialProjection m_chart = chart(50.01, -5.01);

    // Draws `t` with its position at (100, 100) of a 200 x 200 image.
    QImage draw(CAISTarget &t)
    {
        COverlayObject::CMapping m;
        t.Map(m, m_chart);
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        if (m.image.empty())
            return image;
        const QTransform tr = QTransform::fromTranslate(100 - m.image[0].x, 100 - m.image[0].y);
        m.object = &t;
        if (m.map_to_screen(FRect{-1e9, -1e9, 1e9, 1e9}, tr)) {
            t.MapToScreen(m);
            QPainter p(&image);
            t.Draw(&p, m);
        }
        return image;
    }

private Q_SLOTS:
    void initTestCase()
    {
        graphicsResolution = 1;
        COverlayMovingTarget::show_vector = false;
    }

    void sizes()
    {
        CAISTarget a, b;
        place(a, "Class A", 0, 999, 999);
        place(b, "Class B", 0, 999, 999);
        const QRect boxA = inked(draw(a)), boxB = inked(draw(b));
        // Without a heading: upright, class B a fifth smaller.
        QVERIFY2(std::abs(boxA.width() - 17) <= 1 && std::abs(boxA.height() - 15) <= 1,
                 qPrintable(QString("%1x%2").arg(boxA.width()).arg(boxA.height())));
        QVERIFY2(std::abs(boxB.width() - 0.8 * 16 - 1) <= 2 && boxB.width() < boxA.width() - 2 && boxB.height() < boxA.height() - 1,
                 qPrintable(QString("%1x%2").arg(boxB.width()).arg(boxB.height())));
        QVERIFY(boxA.center().y() < 102 && boxA.top() < 92);
        // With a heading both are the same size: pointing east, the tip 11.2
        // pixels ahead and the base 8.4 behind.
        place(a, "Class A", 5, 90, 90);
        place(b, "Class B", 5, 90, 90);
        const QRect eastA = inked(draw(a)), eastB = inked(draw(b));
        QCOMPARE(eastA.size(), eastB.size());
        QVERIFY2(std::abs(eastA.right() - 111) <= 1 && std::abs(eastA.left() - 91) <= 1,
                 qPrintable(QString("%1..%2").arg(eastA.left()).arg(eastA.right())));
    }

    void aidToNavigation()
    {
        CAISTarget aid;
        place(aid, "Aid to Navigation", 0, 999, 999);
        COverlayMovingTarget::show_vector = true;
        const QRect box = inked(draw(aid));
        COverlayMovingTarget::show_vector = false;
        QVERIFY2(std::abs(box.width() - 17) <= 1 && std::abs(box.height() - 15) <= 1,
                 qPrintable(QString("%1x%2").arg(box.width()).arg(box.height())));
    }

    void selectedOutline()
    {
        CAISTarget t;
        place(t, "Class A", 0, 999, 999);
        const QRect plain = inked(draw(t));
        CAISTarget::selected_target = &t;
        const QRect thick = inked(draw(t));
        CAISTarget::selected_target = nullptr;
        QVERIFY(thick.width() >= plain.width() + 2);
    }

    void tap()
    {
        ovtest::TestShell shell;
        CAISTarget t;
        place(t, "Class A", 5.25f, 90, 90);
        t.mmsi = 244000001;
        t.status_text = "Under way using engine";
        QVERIFY(t.onTap(nullptr, FPoint(0, 0), DblPoint{-5, 50}));
        QCOMPARE(CAISTarget::selected_target, &t);
        QCOMPARE(shell.statusMessage(), QString("MMSI:244000001, Class A\nSpeed:5.2 kts, Under way using engine"));
        t.details = "\"<b>x</b>\" Type:Sailing LOA:12m";
        t.onTap(nullptr, FPoint(0, 0), DblPoint{-5, 50});
        QCOMPARE(shell.statusMessage(), QString("\"<b>x</b>\" Type:Sailing LOA:12m, Speed:5.2 kts"));
        // A tap that no target takes ends the selection and its text.
        CAISTarget::OnChartTap(&t);
        QCOMPARE(CAISTarget::selected_target, &t);
        CAISTarget::OnChartTap(nullptr);
        QCOMPARE(CAISTarget::selected_target, nullptr);
        QCOMPARE(shell.statusMessage(), QString());
        t.onTap(nullptr, FPoint(0, 0), DblPoint{-5, 50});
        // A removed target is no longer selected.
        {
            CAISTarget gone;
            gone.onTap(nullptr, FPoint(0, 0), DblPoint{-5, 50});
        }
        QCOMPARE(CAISTarget::selected_target, nullptr);
    }
};

QTEST_MAIN(tst_AISTarget_Draw)
#include "tst_AISTarget_Draw.moc"
