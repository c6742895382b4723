#pragma once
// Thinning of a line of points (route waypoints, track points) on a local
// grid: a point is dropped when it lies within the tolerance of the line
// between its neighbours. Tolerances are squared distances in square metres.
// Pure functions; any thread.
#include "core/Geometry.h"

#include <cstdint>

struct VertexI
{
    double x = 0; // metres east on a grid
    double y = 0; // metres north
    int32_t index = 0; // the point it stands for
};

// One pass: for k = 0, 2, 4, ... while k <= n - 3, in[k] is written and
// in[k + 1] dropped when it is on the line in[k]..in[k + 2]; the remaining
// tail is written unchanged. First and last always stay. Returns the number
// written to `out` (which has room for n).
int do_compact(const VertexI *in, VertexI *out, int n, double tolerance);
