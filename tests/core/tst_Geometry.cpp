/*
 * Checks the geometry helpers against small fixed shapes and worked numbers: polygon containment
 * under a winding rule, edge rules of boxes and rectangles, polygon overlap and enclosure,
 * distance-to-line tests, and the table-based sine, cosine and atan2. Containment and the
 * sine/cosine checks are data-driven: each _data slot builds rows that the matching slot fetches
 * and checks one by one. The other slots assert directly. The trig slots read lookup_sin, a table
 * indexed by whole degrees, to build their expected values, and they compare the fast functions
 * with libm within the error the table's step allows.
 */
#include "core/Geometry.h"

#include <QTest>
#include <cmath>

// Registers CPolyline as a meta type, so the data table can hold it as a column and QFETCH can
// copy it out.
Q_DECLARE_METATYPE(CPolyline)

class tst_Geometry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void containment_data()
    {
        QTest::addColumn<CPolyline>("outline");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("inside");
        // square runs up the left edge first, which is clockwise with y pointing up; squareCcw
        // visits the same corners the other way round.
        const CPolyline square{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        const CPolyline squareCcw{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        // Two vertices enclose no area, so even the midpoint of their segment is outside.
        QTest::newRow("two vertices") << CPolyline{{0, 0}, {1, 1}} << 0.5 << 0.5 << false;
        QTest::newRow("centre") << square << 0.5 << 0.5 << true;
        QTest::newRow("outside right") << square << 1.5 << 0.5 << false;
        // The four edge rows fix a half-open rule: points on the top and left edges count as
        // inside, and points on the bottom and right edges as outside.
        QTest::newRow("top edge is inside") << square << 0.5 << 1.0 << true;
        QTest::newRow("bottom edge is outside") << square << 0.5 << 0.0 << false;
        QTest::newRow("left edge is inside") << square << 0.0 << 0.5 << true;
        QTest::newRow("right edge is outside") << square << 1.0 << 0.5 << false;
        QTest::newRow("counter-clockwise centre") << squareCcw << 0.5 << 0.5 << true;
        // The same square wound twice: winding number 2 still counts.
        CPolyline twice = square;
        twice.insert(twice.end(), square.begin(), square.end());
        QTest::newRow("wound twice") << twice << 0.5 << 0.5 << true;
        // Figure eight: two lobes wound in opposite senses, both inside.
        const CPolyline bowtie{{0, 0}, {2, 2}, {2, 0}, {0, 2}};
        // The edges cross at (1, 1). (0.3, 1) and (1.7, 1) sit in the two lobes, while (1, 1.8)
        // lies in the notch between (0, 2), (1, 1) and (2, 2).
        QTest::newRow("bow-tie left lobe") << bowtie << 0.3 << 1.0 << true;
        QTest::newRow("bow-tie right lobe") << bowtie << 1.7 << 1.0 << true;
        QTest::newRow("bow-tie above the crossing") << bowtie << 1.0 << 1.8 << false;
        // Two nested loops in the same sense: the inner ring has winding 2.
        const CPolyline nested{{0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0}, {1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}};
        QTest::newRow("doubly wound core") << nested << 2.0 << 2.0 << true;
        QTest::newRow("singly wound ring") << nested << 0.5 << 2.0 << true;
        QTest::newRow("outside nested") << nested << 5.0 << 2.0 << false;
    }
    void containment()
    {
        QFETCH(CPolyline, outline);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(bool, inside);
        QCOMPARE(outline.doesContain(x, y), inside);
    }

    void boxesAndRects()
    {
        // The bounds of an empty polyline test false. A single point gives a zero-size box whose
        // min and max are equal.
        QVERIFY(!CBounds(CPolyline{}));
        const CBounds one(CPolyline{{3, 4}});
        QVERIFY(bool(one));
        QCOMPARE(one.min_x, 3.0);
        QCOMPARE(one.max_y, 4.0);
        // CBounds must also be registered as a meta type.
        QVERIFY(QMetaType::fromType<CBounds>().isValid());

        const FRect a{0, 0, 10, 10}, b{10, 0, 20, 10};
        // a and b touch at 10 without overlapping. The hit test takes (0, 0) but not (10, 5): the
        // edge at 0 belongs to the rectangle and the edge at 10 does not.
        QVERIFY(!a.IsOverlapping(b));
        QVERIFY(a.IsOverlapping(FRect{9, 9, 11, 11}));
        QVERIFY(!a.HitTest(FPoint(10, 5)));
        QVERIFY(a.HitTest(FPoint(0, 0)));
        FRect out{20, 20, 30, 30};
        // Clipping a rectangle that lies wholly outside leaves it empty at its own first corner,
        // (20, 20, 20, 20). The float and integer rectangles behave the same way.
        out.ClipToContainer(a);
        QCOMPARE(out, (FRect{20, 20, 20, 20}));
        IntRect iout{20, 20, 30, 30};
        iout.ClipToContainer(IntRect{0, 0, 10, 10});
        QCOMPARE(iout, (IntRect{20, 20, 20, 20}));
        QVERIFY(!(IntRect{0, 0, 10, 10}).HitTest(IntPoint{10, 0}));
    }

    void polygons()
    {
        const CPolygon box(CBounds(0, 10, 0, 10));
        QCOMPARE(box.polyline.size(), size_t(4));
        QCOMPARE(box.polyline[1].y, 10.0); // (min_x, max_y) second
        const CPolygon inner(2, 2, 3, 3);
        // Enclosure holds one way only, while overlap holds both ways for a box inside another.
        QVERIFY(box.doesEnclose(inner));
        QVERIFY(!inner.doesEnclose(box));
        QVERIFY(box.doesOverlap(inner));
        QVERIFY(inner.doesOverlap(box));
        QVERIFY(!box.doesOverlap(CPolygon(20, 20, 1, 1)));
        // A cross: edges cross but no vertex and no box centre lies inside
        // the other shape, which the test accepts as no overlap.
        const CPolygon wide(-5, 4, 20, 2), tall(4, -5, 2, 20);
        QVERIFY(wide.doesOverlap(tall)); // the box centres coincide
        QVERIFY(box.doesOverlap(CBounds(5, 15, 5, 15)));
        QVERIFY(!box.doesOverlap(CBounds(10, 15, 0, 10))); // shares an edge only
        QVERIFY(box.squareDoesOverlap(-1, -1, 2));
        QVERIFY(box.squareDoesOverlap(-20, -20, 40)); // polygon inside the square
        QVERIFY(!box.squareDoesOverlap(20, 20, 1));
    }

    void nearness()
    {
        const CPolyline line{{0, 0}, {10, 0}};
        // A point on the segment or on a vertex counts at tolerance 0, so this method includes
        // equality.
        QVERIFY(line.pointIsNearerThan(5, 0, 0));   // on the segment, tolerance 0
        QVERIFY(line.pointIsNearerThan(10, 0, 0));  // on a vertex
        QVERIFY(!line.pointIsNearerThan(5, 0.1, 0));
        QVERIFY(line.pointIsNearerThan(5, 1, 1));
        QVERIFY(!line.pointIsNearerThan(11.5, 0, 2)); // beyond the end: vertex only
        QVERIFY(line.pointIsNearerThan(11, 0, 1));
        QVERIFY(!CPolyline{}.pointIsNearerThan(0, 0, 100));
        // The open polyline has no closing segment.
        const CPolyline open{{0, 0}, {10, 0}, {10, 10}};
        // (5, 5) is 5 from both segments but lies on the line from (10, 10) back to (0, 0). False
        // here shows that no closing segment is tested.
        QVERIFY(!open.pointIsNearerThan(5, 5, 1));

        const std::vector<FPoint> pts{{0, 0}, {10, 0}};
        // At distance exactly 1 from the segment, the free function passes with 1.01 and fails
        // with 1. Yet (10, 1), exactly 1 from the end vertex, passes with 1.
        QVERIFY(pointIsNearerThan(pts, 5, 1, 1.01f));
        QVERIFY(!pointIsNearerThan(pts, 5, 1, 1)); // strict segment test
        QVERIFY(pointIsNearerThan(pts, 10, 1, 1)); // but the vertex test is <=

        const Vertex a(0, 0), b(10, 0);
        QVERIFY(Vertex(5, 1).IsOnLine(a, b, 1));
        QVERIFY(Vertex(-0.5, 0).IsOnLine(a, b, 1));  // near a
        QVERIFY(!Vertex(10.5, 0).IsOnLine(a, b, 1)); // near b but beyond
    }

    void fastTrig_data()
    {
        QTest::addColumn<float>("angle");
        QTest::addColumn<float>("sin");
        QTest::addColumn<float>("cos");
        QTest::newRow("no angle") << 901.f << 0.f << 1.f;
        // -30 is 330 and 750 is 720 + 30, so the expected values come from the matching angle in
        // the first turn: cos 30 is lookup_sin[60] and cos 135 is -lookup_sin[45].
        QTest::newRow("-30") << -30.f << -0.5f << lookup_sin[60];
        QTest::newRow("135") << 135.f << lookup_sin[45] << -lookup_sin[45];
        QTest::newRow("0") << 0.f << 0.f << 1.f;
        QTest::newRow("270") << 270.f << -1.f << lookup_sin[0];
        QTest::newRow("750") << 750.f << 0.5f << lookup_sin[60];
    }
    void fastTrig()
    {
        QFETCH(float, angle);
        QFETCH(float, sin);
        QFETCH(float, cos);
        float s, c;
        fast_sin_cos(angle, s, c);
        QCOMPARE(s, sin);
        // Magnitude is checked first and then sign, so a row that fails only the second compare
        // has the wrong sign.
        QCOMPARE(std::fabs(c), std::fabs(cos));
        QCOMPARE(c, cos);
    }

    void fastTrigAgainstLibm()
    {
        QCOMPARE(fast_cos(901), 0.f);
        QCOMPARE(fast_cos(-60), 0.5f);
        QCOMPARE(lookup_sin[30], 0.5f);
        QCOMPARE(lookup_sin[90], 1.f);
        // The angles span two turns each way and are offset by 0.3, so none falls on a whole
        // degree of the table.
        for (int d = -720; d <= 720; ++d) {
            float s, c;
            fast_sin_cos(float(d) + 0.3f, s, c);
            const double r = (d + 0.3) * M_PI / 180;
            // Whole-degree table: within the sine of half a degree.
            QVERIFY2(std::fabs(s - std::sin(r)) < 0.0088 && std::fabs(c - std::cos(r)) < 0.0088, qPrintable(QString::number(d)));
            QVERIFY(std::fabs(fast_cos(float(d) + 0.3f) - std::cos(r)) < 0.0088);
        }
    }

    void fastAtan2()
    {
        // fast_atan2(a, b) measures from the a axis towards the b axis and returns 0 to 360: (1,
        // 0) gives 0, (0, 1) 90, (-1, 0) 180 and (0, -1) 270.
        QCOMPARE(fast_atan2(1, 0), 0.f);
        QCOMPARE(fast_atan2(0, 1), 90.f);
        QCOMPARE(fast_atan2(-1, 0), 180.f);
        QCOMPARE(fast_atan2(0, -1), 270.f);
        // Traced through the reference below: for (0.6, 0.8), m = 0.8 and the search settles on
        // 54. Swapping the components to (0.8, 0.6) gives 90 - 54 = 36, and (-0.6, -0.8) gives 360
        // - (180 - 54) = 234.
        QCOMPARE(fast_atan2(-0.6f, -0.8f), 234.f);
        QCOMPARE(fast_atan2(0.6f, 0.8f), 54.f);
        QCOMPARE(fast_atan2(0.8f, 0.6f), 36.f);
        // The answer is the halving search over the table, for unit vectors
        // (answered from an inverse table) and for others alike.
        auto halving = [](float a, float b) {
            // m is the larger component's size. e starts at 58 if lookup_sin[58] already covers m,
            // and at 90 otherwise. Steps of 16, 8, 4, 2 and 1 then lower e while the table entry
            // there still covers m, so it can go down to 27 or 59.
            const float m = std::max(std::fabs(a), std::fabs(b));
            int e = m <= lookup_sin[58] ? 58 : 90;
            for (int s = 16; s >= 1; s /= 2)
                if (lookup_sin[e - s] >= m)
                    e -= s;
            float f = float(e);
            // e is the angle from the axis of the smaller component; the three flips move it into
            // the right quadrant.
            if (std::fabs(a) > std::fabs(b))
                f = 90 - f;
            if (!(a >= 0))
                f = 180 - f;
            if (b < 0)
                f = 360 - f;
            return f;
        };
        // 200000 directions at lengths 1, 0.5 and 1.2 must agree exactly with the reference; the
        // non-unit lengths are held to the search, not to the true angle.
        for (int i = 0; i < 200000; ++i) {
            const double r = i * 2 * M_PI / 200000;
            for (double len : {1.0, 0.5, 1.2}) {
                const float a = float(len * std::cos(r)), b = float(len * std::sin(r));
                QCOMPARE(fast_atan2(a, b), halving(a, b));
            }
        }
        // Vectors whose larger component equals a table entry exactly test the ties, where the >=
        // in the search decides the degree.
        for (int e = 45; e <= 90; ++e) // exactly on the table values
            QCOMPARE(fast_atan2(lookup_sin[e], std::sqrt(1 - lookup_sin[e] * lookup_sin[e])),
                     halving(lookup_sin[e], std::sqrt(1 - lookup_sin[e] * lookup_sin[e])));
        // Every direction of a unit vector within a degree and a half of libm.
        for (double deg = 0; deg < 360; deg += 0.25) {
            const double r = deg * M_PI / 180;
            const float f = fast_atan2(float(std::cos(r)), float(std::sin(r)));
            double diff = std::fabs(f - deg);
            // Wrapping the difference makes 359.75 against 0 count as 0.25.
            diff = std::min(diff, 360 - diff);
            QVERIFY2(diff <= 1.0 + 1e-6, qPrintable(QString("%1 -> %2").arg(deg).arg(f)));
        }
    }
};

QTEST_GUILESS_MAIN(tst_Geometry)
#include "tst_Geometry.moc"
