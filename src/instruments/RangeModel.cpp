/*
 * Keeps a value in [minimum, maximum] and a position mapped linearly onto [positionAtMinimum,
 * positionAtMaximum], with the ends swapped when inverted. The raw value and position are stored
 * unsnapped. Each is snapped to the step and range only when read, and each setter updates the
 * other through the linear map. announce emits valueChanged and positionChanged only when the
 * snapped readings really move. Until componentComplete runs, it only records that they moved, and
 * the signals are sent at completion.
 */
#include "instruments/RangeModel.h"

#include <algorithm>
#include <cmath>

namespace {

// Equal within twelve significant digits; 0 equals only 0.
bool fuzzyEqual(double a, double b) { return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b)); }

} // namespace

struct QQuickRangeModel1::State
{
    double minimum = 0;
    double maximum = 99;
    double stepSize = 0;
    double value = 0;
    // This is the raw position; position() returns it snapped by publicPosition.
    double position = 0;
    double posAtMin = 0;
    double posAtMax = 0;
    bool inverted = false;
    bool complete = false;
    // These two flags record moves that happened before completion, so componentComplete can
    // signal them.
    bool valueChanged = false;
    bool positionChanged = false;

    double effectiveStart() const { return inverted ? posAtMax : posAtMin; }
    double effectiveEnd() const { return inverted ? posAtMin : posAtMax; }

    // Snaps to the nearest step counted from minimum, capped at maximum, with ties going down.
    // Example: minimum 0, maximum 10, step 3. Then 7.4 gives k 2, left 6, right 9 and midpoint
    // 7.5, so 6. 9.8 lies between 9 and 10, so 10. Anything past maximum gives maximum.
    double publicValue(double v) const
    {
        if (stepSize == 0)
            return std::clamp(v, minimum, std::max(minimum, maximum));
        const double k = std::trunc((v - minimum) / stepSize);
        if (k < 0)
            return minimum;
        const double left = std::min(maximum, minimum + k * stepSize);
        const double right = std::min(maximum, minimum + (k + 1) * stepSize);
        return v <= (left + right) / 2 ? left : right;
    }

    double publicPosition(double p) const
    {
        const double start = effectiveStart();
        const double end = effectiveEnd();
        // The value step expressed in position units. It is negative when the ends are swapped.
        const double posStep = maximum == minimum ? 0 : stepSize * (end - start) / (maximum - minimum);
        if (posStep == 0)
            return std::clamp(p, std::min(start, end), std::max(start, end));
        const double k = std::trunc((p - start) / posStep);
        if (k < 0)
            return start;
        // limit caps toward end from either direction, so an inverted range is limited with max
        // instead of min.
        const auto limit = [&](double x) { return start < end ? std::min(x, end) : std::max(x, end); };
        const double left = limit(start + k * posStep);
        const double right = limit(start + (k + 1) * posStep);
        // Example: value range 0–10, step 2, positions 100 down to 0, so posStep is −20. p = 47
        // gives k 2, left 60 and right 40; 40 is the nearer one.
        return std::fabs(left - p) <= std::fabs(right - p) ? left : right;
    }

    double positionOf(double x) const
    {
        if (maximum == minimum)
            return effectiveStart();
        // Example: value range 0–10 and positions 0–100 map x = 2.5 to 25.
        return (x - minimum) * (effectiveEnd() - effectiveStart()) / (maximum - minimum) + effectiveStart();
    }

    double valueOf(double y) const
    {
        const double start = effectiveStart();
        const double end = effectiveEnd();
        if (end == start)
            return minimum;
        const double scale = (maximum - minimum) / (end - start);
        // From the nearer end, so that both ends come out exact.
        if (y < (start + end) / 2)
            return minimum + (y - start) * scale;
        return maximum - (end - y) * scale;
    }
};

QQuickRangeModel1::QQuickRangeModel1(QObject *parent) : QObject(parent), d(std::make_unique<State>()) {}

QQuickRangeModel1::~QQuickRangeModel1() = default;

// Only the reading is snapped; d->value keeps what was set.
double QQuickRangeModel1::value() const { return d->publicValue(d->value); }
double QQuickRangeModel1::minimum() const { return d->minimum; }
double QQuickRangeModel1::maximum() const { return d->maximum; }
double QQuickRangeModel1::stepSize() const { return d->stepSize; }
double QQuickRangeModel1::position() const { return d->publicPosition(d->position); }
double QQuickRangeModel1::positionAtMinimum() const { return d->posAtMin; }
double QQuickRangeModel1::positionAtMaximum() const { return d->posAtMax; }
bool QQuickRangeModel1::inverted() const { return d->inverted; }

void QQuickRangeModel1::announce(double oldValue, double oldPosition)
{
    // Both sides of each comparison are snapped readings, so a raw change that snaps to the same
    // step emits nothing.
    const double newValue = value();
    const double newPosition = position();
    const bool valueMoved = !fuzzyEqual(oldValue, newValue);
    const bool positionMoved = !fuzzyEqual(oldPosition, newPosition);
    if (!d->complete) {
        d->valueChanged = d->valueChanged || valueMoved;
        d->positionChanged = d->positionChanged || positionMoved;
        return;
    }
    if (valueMoved)
        Q_EMIT valueChanged(newValue);
    if (positionMoved)
        Q_EMIT positionChanged(newPosition);
}

void QQuickRangeModel1::setValue(double x)
{
    // This compares with the raw stored value, so setting a value that snaps to the current step
    // still updates it.
    if (fuzzyEqual(x, d->value))
        return;
    const double oldValue = value();
    const double oldPosition = position();
    d->value = x;
    // The position follows the new value through the linear map.
    d->position = d->positionOf(x);
    announce(oldValue, oldPosition);
}

void QQuickRangeModel1::setPosition(double y)
{
    if (fuzzyEqual(y, d->position))
        return;
    const double oldPosition = position();
    const double oldValue = value();
    d->position = y;
    // The value follows the new position through the inverse map.
    d->value = d->valueOf(y);
    announce(oldValue, oldPosition);
}

void QQuickRangeModel1::setRange(double min, double max)
{
    // A maximum pushed up by the new minimum changes as well, and says so:
    // a binding to it would otherwise keep the old one.
    const double newMax = std::max(min, max);
    const bool minMoves = !fuzzyEqual(min, d->minimum);
    const bool maxMoves = !fuzzyEqual(newMax, d->maximum);
    if (!minMoves && !maxMoves)
        return;
    const double oldValue = value();
    const double oldPosition = position();
    d->minimum = min;
    d->maximum = newMax;
    // The raw value is not clamped to the new range. Only the position is re-derived, and value()
    // clamps on reading.
    d->position = d->positionOf(d->value);
    // The minimum is signalled before the maximum. Each is signalled only if it moved.
    if (minMoves) {
        Q_EMIT minimumChanged(d->minimum);
        if (maxMoves)
            Q_EMIT maximumChanged(d->maximum);
    } else {
        Q_EMIT maximumChanged(d->maximum);
    }
    announce(oldValue, oldPosition);
}

void QQuickRangeModel1::setMinimum(double min) { setRange(min, d->maximum); }

// Lowering the maximum below the minimum pulls the minimum down with it. Example: from 5–10,
// setMaximum(3) becomes setRange(3, 3).
void QQuickRangeModel1::setMaximum(double max) { setRange(std::min(d->minimum, max), max); }

void QQuickRangeModel1::setPositionRange(double min, double max)
{
    // The position ends are stored as given, so posAtMin may exceed posAtMax.
    const bool minMoves = !fuzzyEqual(min, d->posAtMin);
    const bool maxMoves = !fuzzyEqual(max, d->posAtMax);
    if (!minMoves && !maxMoves)
        return;
    const double oldPosition = position();
    d->posAtMin = min;
    d->posAtMax = max;
    d->position = d->positionOf(d->value);
    if (minMoves) {
        Q_EMIT positionAtMinimumChanged(min);
        if (maxMoves)
            Q_EMIT positionAtMaximumChanged(max);
    } else {
        Q_EMIT positionAtMaximumChanged(max);
    }
    // The value does not depend on the position range, so the current value is passed and only the
    // position is compared.
    announce(value(), oldPosition);
}

void QQuickRangeModel1::setPositionAtMinimum(double min) { setPositionRange(min, d->posAtMax); }

void QQuickRangeModel1::setPositionAtMaximum(double max) { setPositionRange(d->posAtMin, max); }

void QQuickRangeModel1::setStepSize(double s)
{
    // A negative step is treated as 0, which means no snapping.
    s = std::max(0.0, s);
    if (fuzzyEqual(s, d->stepSize))
        return;
    const double oldValue = value();
    const double oldPosition = position();
    d->stepSize = s;
    Q_EMIT stepSizeChanged(s);
    announce(oldValue, oldPosition);
}

void QQuickRangeModel1::setInverted(bool inverted)
{
    if (inverted == d->inverted)
        return;
    d->inverted = inverted;
    Q_EMIT invertedChanged(inverted);
    // The value is recomputed from the new position through valueOf, so the raw value may shift
    // slightly by rounding.
    setPosition(d->positionOf(d->value));
}

// Pure conversions: neither one changes the stored value or position.
double QQuickRangeModel1::valueForPosition(double y) const { return d->publicValue(d->valueOf(y)); }

double QQuickRangeModel1::positionForValue(double x) const { return d->publicPosition(d->positionOf(x)); }

void QQuickRangeModel1::toMinimum() { setValue(d->minimum); }

void QQuickRangeModel1::toMaximum() { setValue(d->maximum); }

void QQuickRangeModel1::increaseSingleStep()
{
    // With no step set, a tenth of the range is used. Example: for the default range 0–99 that is
    // 9.9.
    if (std::fabs(d->stepSize) <= 1e-12)
        setValue(value() + (d->maximum - d->minimum) / 10);
    else
        setValue(value() + d->stepSize);
}

void QQuickRangeModel1::decreaseSingleStep()
{
    if (std::fabs(d->stepSize) <= 1e-12)
        setValue(value() - (d->maximum - d->minimum) / 10);
    else
        setValue(value() - d->stepSize);
}

// The minimum and maximum are signalled unconditionally. The value and position are signalled only
// if they moved before completion.
void QQuickRangeModel1::componentComplete()
{
    d->complete = true;
    Q_EMIT minimumChanged(d->minimum);
    Q_EMIT maximumChanged(d->maximum);
    if (d->valueChanged)
        Q_EMIT valueChanged(value());
    if (d->positionChanged)
        Q_EMIT positionChanged(position());
}
