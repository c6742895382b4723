/*
 * One thinning pass: each odd point that lies on the line between its even neighbours is dropped.
 */
#include "overlays/Thinning.h"

int do_compact(const VertexI *in, VertexI *out, int n, double tolerance)
{
    int written = 0;
    int k = 0;
    for (; k <= n - 3; k += 2) {
        out[written++] = in[k];
        const Vertex p{in[k + 1].x, in[k + 1].y};
        if (!p.IsOnLine(Vertex{in[k].x, in[k].y}, Vertex{in[k + 2].x, in[k + 2].y}, tolerance))
            out[written++] = in[k + 1];
    }
    // One or two tail points, so the last stays.
    for (; k < n; ++k)
        out[written++] = in[k];
    return written;
}
