// The map object base: keys, publication on the data bus, the view
// transform's rounding, the screen-point cache and hit tests, and the replay
// of every manager's objects.
#include "charts/OverlayObject.h"

#include "support/TestSupport.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

// A minimal overlay object that counts its MapToScreen calls, so the screen-point cache can be
// seen at work.
class TestObject : public COverlayObject
{
public:
    TestObject(unsigned prefix = MARK_PREFIX, object_type type = MARK) : COverlayObject(prefix, type) {}
    void Map(CMapping &, const CPolynomialProjection &) const override {}
    void Draw(QPainter *, CMapping &) const override {}
    void MapToScreen(CMapping &m) const override { ++mapToScreenCalls; }
    mutable int mapToScreenCalls = 0;
};

// Records each published object's key and last action. The tests expect it to receive updates as
// soon as it is constructed, with no explicit subscription call.
struct Recorder : Listener<COverlayObject>
{
    std::vector<std::pair<uint32_t, int>> seen;
    void OnUpdate(COverlayObject &o) override { seen.emplace_back(o.GetKey(), int(o.lastAction())); }
};

class TestManager : public COverlayManager
{
public:
    std::vector<COverlayObject *> objects;
    // Hands only visible objects to the callback.
    void forEachVisibleOverlay(const std::function<void(COverlayObject &)> &fn) override
    {
        for (COverlayObject *o : objects)
            if (o->isVisible())
                fn(*o);
    }
};

// Builds view parameters with scale 2^-level, so level 1 halves and level -2 gives 4. The default
// visible rectangle covers everything.
COverlayObject::CViewParams view(int level, double ox, double oy, FRect visible = {-1e9, -1e9, 1e9, 1e9})
{
    COverlayObject::CViewParams v;
    v.level = level;
    v.scale = std::ldexp(1.0, -level);
    v.offset_x = ox;
    v.offset_y = oy;
    v.visible = visible;
    return v;
}

} // namespace

class tst_OverlayObject : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ovtest::isolateUserFolders(); }

    void keys()
    {
        TestObject route(COverlayObject::ROUTE_PREFIX, COverlayObject::ROUTE);
        TestObject own(COverlayObject::GPS_PREFIX, COverlayObject::GPS_POSITION);
        // The key's top four bits hold the prefix: 2 for routes and 12 for the own position, so
        // keys of different kinds sort by prefix.
        QCOMPARE(route.GetKey() >> 28, 2u);
        QCOMPARE(own.GetKey() >> 28, 12u);
        QVERIFY(route.GetKey() < own.GetKey());
        TestObject copy(route);
        QCOMPARE(copy.GetKey() >> 28, 2u);
        // A copy gets a fresh key, not the source's, while keeping the same prefix and type.
        QVERIFY(copy.GetKey() != route.GetKey());
        QCOMPARE(copy.type(), COverlayObject::ROUTE);
    }

    void publication()
    {
        Recorder rec;
        uint32_t key;
        {
            TestObject o;
            key = o.GetKey();
            // A new object has published nothing, so its last action is 0.
            QCOMPARE(int(o.lastAction()), 0);
            o.Dispatch(COverlayObject::ADDED_OR_MOVED);
            o.Dispatch(COverlayObject::APPEARANCE);
            o.Dispatch(COverlayObject::DELETED);
            o.Dispatch(COverlayObject::APPEARANCE); // after 3: nothing
        }                                           // destructor: 3 already published
        const std::vector<std::pair<uint32_t, int>> want{{key, 1}, {key, 2}, {key, 3}};
        QCOMPARE(rec.seen, want);
        rec.seen.clear();
        {
            TestObject o;
            key = o.GetKey();
        }
        // An object destroyed without any Dispatch still publishes DELETED (3), once.
        QCOMPARE(rec.seen, (std::vector<std::pair<uint32_t, int>>{{key, 3}}));
    }

    void applyDelta_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("ox");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("applied");
        QTest::addColumn<double>("newOffset");
        // In every row, newOffset = ox − applied / scale, and both values come out whole. At level
        // -2 (scale 4), a drag of 3 moves the offset from 100 to 99, which is 4 screen pixels, so
        // 4 is applied.
        QTest::newRow("level 1, 3 px") << 1 << 0.0 << 3.0 << 3.0 << -6.0;
        // At level 1, less than half a screen pixel moves nothing.
        QTest::newRow("level 1, 0.4 px") << 1 << 0.0 << 0.4 << 0.0 << 0.0;
        QTest::newRow("level 1, -2.6 px") << 1 << 10.0 << -2.6 << -3.0 << 16.0;
        QTest::newRow("level 0, 2.5 px") << 0 << 100.0 << 2.5 << 2.0 << 98.0; // 97.5 rounds away from zero
        QTest::newRow("level -2, 3 px") << -2 << 100.0 << 3.0 << 4.0 << 99.0;
        // At scale 4 one pixel is a quarter of an image unit, which rounds to no move, so nothing
        // is applied.
        QTest::newRow("level -2, 1 px") << -2 << 100.0 << 1.0 << 0.0 << 100.0;
        QTest::newRow("level 3, 1 px") << 3 << 80.0 << 1.0 << 1.0 << 72.0;
    }
    void applyDelta()
    {
        QFETCH(int, level);
        QFETCH(double, ox);
        QFETCH(double, dx);
        QFETCH(double, applied);
        QFETCH(double, newOffset);
        auto v = view(level, ox, ox);
        double dy = dx;
        v.ApplyDelta(dx, dy);
        QCOMPARE(dx, applied);
        QCOMPARE(dy, applied);
        QCOMPARE(v.offset_x, newOffset);
    }

    void transformRoundTrip()
    {
        auto v = view(-1, 10, 20);
        double sx, sy, x, y;
        // Screen = (image − offset) × scale, so (15 − 10) × 2 = 10 and (25 − 20) × 2 = 10.
        v.ImageToScreen(15, 25, sx, sy);
        QCOMPARE(sx, 10.0);
        QCOMPARE(sy, 10.0);
        v.ScreenToImage(sx, sy, x, y);
        QCOMPARE(x, 15.0);
        QCOMPARE(y, 25.0);
        v = view(1, 0, 0);
        // At scale 0.5 the offset becomes 1000 − 100 / 0.5 = 800.
        v.AdjustOffset(100, 50, 1000, 500); // image (1000, 500) under screen (100, 50)
        v.ImageToScreen(1000, 500, sx, sy);
        QCOMPARE(sx, 100.0);
        QCOMPARE(sy, 50.0);
        v.AdjustOffset(100.3, 50, 1000, 500); // reduced: screen pixels stay whole
        QCOMPARE(v.offset_x, 800.0); // round(399.7) / 0.5
    }

    void mapToScreen()
    {
        TestObject o;
        const auto v = view(0, 0, 0, FRect{0, 0, 100, 100});
        COverlayObject::CMapping m;
        m.object = &o;

        // A single point strictly inside is drawn; one on the edge is not.
        m.image = {FPoint(50, 50)};
        m.set_bounds();
        // The first call maps the points and caches the screen points, so MapToScreen has run
        // once.
        QVERIFY(m.map_to_screen(v));
        QCOMPARE(o.mapToScreenCalls, 1);
        QVERIFY(m.map_to_screen(v)); // cached: no second mapping
        QCOMPARE(o.mapToScreenCalls, 1);
        m.move_screen();
        m.image = {FPoint(100, 50)};
        m.set_bounds();
        QVERIFY(!m.map_to_screen(v));

        // All points at (0, 0): inverted bounds, never drawn unless kind 4.
        m.image = {FPoint(0, 0), FPoint(0, 0)};
        m.set_bounds();
        // Points at (0, 0) are left out of the bounds, which keep their start values: left at the
        // int maximum and right at the int minimum, an empty box.
        QCOMPARE(m.bounds.left, 2147483647.0);
        QCOMPARE(m.bounds.right, -2147483648.0);
        QVERIFY(!m.map_to_screen(v));
        // HIT_ALWAYS is kind 4. It passes without the bounds check, even with no points at all.
        m.kind = COverlayObject::CMapping::HIT_ALWAYS;
        QVERIFY(m.map_to_screen(v));
        m.image.clear();
        QVERIFY(m.map_to_screen(v)); // kind 4 without points

        // clear() resets the kind to 0 and the bounds to their start values, so the mapping no
        // longer draws.
        m.clear();
        QCOMPARE(m.kind, 0);
        QCOMPARE(m.bounds.bottom, 2147483647.0);
        QVERIFY(!m.map_to_screen(v));
    }

    void hitTest_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("hit");
        // The screen points are (10, 10) and (50, 10). For kind 1, count limits how many of them
        // are tested.
        QTest::newRow("points, near first") << 1 << 1 << 12.0 << 10.0 << true;
        // The tolerance acts on the squared distance. At 2 px the squared distance is 4, below 9,
        // so it hits; at 3 px it is 9, which is not below 9, so it misses.
        QTest::newRow("points, 3 px with tolerance 9") << 1 << 1 << 13.0 << 10.0 << false; // strict
        QTest::newRow("points, second not counted") << 1 << 1 << 50.0 << 10.0 << false;
        QTest::newRow("points, second counted") << 1 << 5 << 50.0 << 10.0 << true;
        // Kind 2 tests the segment between the points: (30, 12) is 2 px off it and (30, 20) is 10
        // px off.
        QTest::newRow("polyline, mid segment") << 2 << 0 << 30.0 << 12.0 << true;
        QTest::newRow("polyline, far") << 2 << 0 << 30.0 << 20.0 << false;
        QTest::newRow("always") << 4 << 0 << 500.0 << 500.0 << true;
        // Kind 0 never hits, even exactly on a point.
        QTest::newRow("none") << 0 << 2 << 10.0 << 10.0 << false;
    }
    void hitTest()
    {
        QFETCH(int, kind);
        QFETCH(int, count);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(bool, hit);
        COverlayObject::CMapping m;
        m.screen = {FPoint(10, 10), FPoint(50, 10)};
        m.kind = kind;
        m.count = count;
        QCOMPARE(m.HitTest_mapped(float(x), float(y), 9.0), hit);
    }

    void printTransform()
    {
        COverlayObject::CMapping m;
        m.image = {FPoint(10, 10), FPoint(20, 30)};
        m.set_bounds();
        QTransform t;
        t.scale(2, 2);
        // Given a rectangle and a transform, the image points go through the transform, so (20,
        // 30) scaled by 2 is (40, 60).
        QVERIFY(m.map_to_screen(FRect{0, 0, 100, 100}, t));
        QCOMPARE(m.screen[1].x, 40.0);
        QCOMPARE(m.screen[1].y, 60.0);
    }

    void managersReplay()
    {
        auto a = std::make_unique<TestManager>();
        auto b = std::make_unique<TestManager>();
        // Each new manager becomes the head of the list, so the last one made is first.
        QCOMPARE(COverlayManager::first, b.get());
        TestObject o1, o2;
        a->objects = {&o1};
        b->objects = {&o2};
        Recorder rec;
        COverlayManager::GetUpdatesForAll(COverlayObject::ADDED_OR_MOVED, rec);
        // The replay walks from the head, so b's object comes before a's, each with the requested
        // action.
        QCOMPARE(rec.seen, (std::vector<std::pair<uint32_t, int>>{{o2.GetKey(), 1}, {o1.GetKey(), 1}}));
        b.reset();
        // Destroying a manager unlinks it, and once both are gone the list is empty.
        QCOMPARE(COverlayManager::first, a.get());
        a.reset();
        QCOMPARE(COverlayManager::first, nullptr);
    }
};

QTEST_GUILESS_MAIN(tst_OverlayObject)
#include "tst_OverlayObject.moc"
