#pragma once
// COverlayIndex: a view's map objects in drawing order, kept as compact
// arrays of what drawing part of a frame asks of them first (their image
// bounds, the image rectangle they may draw in) with a coarse grid over
// those rectangles. Drawing a strip of a frame then looks only at the
// objects near the strip instead of walking every mapping. Made again when
// the objects change; its rectangles and grid when the view's scale or the
// reach of drawing changes. The grid also tells, without a look at each
// object, when a view shows no more objects than a frame may draw.
// GUI thread only.
#include "charts/OverlayObject.h"

#include <cstdint>
#include <map>
#include <vector>

class COverlayIndex
{
public:
    using CMapping = COverlayObject::CMapping;

    // Takes the mappings (in key order, the drawing order) that may ever
    // draw: those with an object and either points or an always-drawn kind.
    void rebuild(std::map<uint32_t, CMapping> &mappings);
    // Sets the image rectangles the objects may draw in for a view of
    // `scale` screen pixels per image pixel where drawing reaches `reach`
    // screen pixels beyond an object's points (or the object's own extent
    // around its one point, asked afresh: it follows the drawing
    // `resolution` and the icons), and the grid over them. Nothing to do
    // when none of these changed since the last call, rebuild or
    // invalidateGrid().
    void prepare(double scale, double reach, double resolution);
    // The objects draw another way (another icon set): the next prepare()
    // asks their extents again.
    void invalidateGrid() { m_scale = 0; }

    size_t size() const { return m_mappings.size(); }
    CMapping &mapping(uint32_t i) const { return *m_mappings[i]; }
    // What CMapping::shows_in answers, from the compact arrays.
    bool shows_in(uint32_t i, const FRect &clip) const
    {
        return CMapping::showsIn(m_always[i] != 0, true, m_bounds[i], clip);
    }
    // Appends to `out` the positions of the objects that may draw in the
    // image rectangle `area` (their drawing rectangle overlaps it, or they
    // always draw), and, after every area asked, sorts them into drawing
    // order with finish().
    void query(const FRect &area, std::vector<uint32_t> &out) const;
    static void finish(std::vector<uint32_t> &out);
    // The position of the object after the first `cap` that show in `clip`,
    // or size() when no more than `cap` show.
    uint32_t capEnd(const FRect &clip, int cap);

private:
    // No fewer than the objects that show in `clip`: those filed in the
    // cells it meets (each object is filed where its points are, and
    // counted for each of its cells there) and those looked at always.
    size_t shownAtMost(const FRect &clip) const;
    // The grid cells (columns c0..c1, rows r0..r1) an area touches; false
    // when it touches none.
    bool cells(const FRect &area, int &c0, int &c1, int &r0, int &r1) const;

    std::vector<CMapping *> m_mappings;
    std::vector<FRect> m_bounds;    // each mapping's image bounds
    std::vector<uint8_t> m_always;  // drawn wherever the view is
    std::vector<FRect> m_boxes;     // where each may draw, image pixels, at m_scale and m_reach
    double m_scale = 0, m_reach = -1, m_resolution = 0;
    // The grid: m_cells columns by rows of m_cell image pixels from
    // (m_x0, m_y0); cell c holds m_items[m_starts[c] .. m_starts[c + 1]).
    double m_x0 = 0, m_y0 = 0, m_cell = 1;
    int m_columns = 0, m_rows = 0;
    std::vector<uint32_t> m_starts, m_items;
    // Drawn always, or over too many cells to file in each: looked at on
    // every query.
    std::vector<uint32_t> m_everywhere;
    // The grid files every object since the last rebuild (at whatever
    // scale).
    bool m_gridded = false;
    // The last capEnd answer and what it was asked.
    FRect m_cap_clip{1, 1, 0, 0};
    int m_cap = -1;
    uint32_t m_cap_end = 0;
};
