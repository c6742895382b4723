#pragma once
// Helpers of map printing: the transform from a chart rectangle onto a page
// rectangle and the decode level for a print resolution.
#include "core/Geometry.h"

#include <QTransform>

// Scale and translate (no rotation or shear) that maps `from` onto `to`.
QTransform rectToRectTransform(const FRect &from, const FRect &to);
// The level that puts at most `maxDPI` chart pixels on an inch of paper when
// `pixelsPerInch` would fall there at full resolution: halved per level.
int printDecodeLevel(int pixelsPerInch, int maxDPI);
