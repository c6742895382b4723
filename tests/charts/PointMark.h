#pragma once
// A map object for the map view tests and benchmarks: one chart pixel drawn
// as a small red square, remembering where and how often it was drawn, and a
// manager that shows a list of them.
#include "charts/OverlayObject.h"

#include <QPainter>
#include <QPointF>

#include <functional>
#include <vector>

namespace mvtest {

class PointMark : public COverlayObject
{
public:
    PointMark(double x, double y) : COverlayObject(MARK_PREFIX, MARK), x(x), y(y) {}
    void Map(CMapping &m, const CPolynomialProjection &) const override
    {
        m.image = {FPoint(x, y)};
        m.kind = CMapping::HIT_POINTS;
        m.count = 1;
        m.set_bounds();
    }
    void Draw(QPainter *p, CMapping &m) const override
    {
        drawnAt = QPointF(m.screen[0].x, m.screen[0].y);
        p->fillRect(QRectF(m.screen[0].x - 3, m.screen[0].y - 3, 7, 7), Qt::red);
        ++draws;
    }
    double x, y;
    mutable QPointF drawnAt;
    mutable int draws = 0;
};

class PointMarks : public COverlayManager
{
public:
    std::vector<PointMark *> marks;
    void forEachVisibleOverlay(const std::function<void(COverlayObject &)> &fn) override
    {
        for (PointMark *m : marks)
            fn(*m);
    }
};

} // namespace mvtest
