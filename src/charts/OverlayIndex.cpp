#include "charts/OverlayIndex.h"

#include <algorithm>
#include <cmath>

namespace {

// Cells of this many screen pixels: a strip a few pixels wide looks at a
// row or column of them.
constexpr double kCellPixels = 256;
// At most this many cells across and down, whatever the objects' spread.
constexpr int kMaxCellsAcross = 512;
// An object over more cells than this is looked at on every query.
constexpr double kMaxCellsPerObject = 256;

bool normal(const FRect &r)
{
    constexpr double kFar = 1e15;
    return r.left <= r.right && r.top <= r.bottom && r.left > -kFar && r.right < kFar && r.top > -kFar &&
           r.bottom < kFar;
}

// Whether two rectangles meet, edges included: the grid's answer may hold
// more objects than draw, never fewer.
bool meet(const FRect &a, const FRect &b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

} // namespace

void COverlayIndex::rebuild(std::map<uint32_t, CMapping> &mappings)
{
    m_mappings.clear();
    m_bounds.clear();
    m_always.clear();
    for (auto &[key, mapping] : mappings) {
        if (!mapping.object)
            continue;
        const bool always = mapping.kind == CMapping::HIT_ALWAYS;
        if (!always && mapping.image.empty())
            continue; // shows nowhere
        m_mappings.push_back(&mapping);
        m_bounds.push_back(mapping.bounds);
        m_always.push_back(always ? 1 : 0);
    }
    m_scale = 0;
    m_gridded = false;
    m_cap = -1;
}

void COverlayIndex::prepare(double scale, double reach, double resolution)
{
    if (scale == m_scale && reach == m_reach && resolution == m_resolution)
        return;
    m_scale = scale;
    m_reach = reach;
    m_resolution = resolution;
    m_starts.clear();
    m_items.clear();
    m_everywhere.clear();
    m_columns = m_rows = 0;
    const size_t n = m_mappings.size();
    m_boxes.assign(n, FRect{1, 1, 0, 0});
    const bool usable = std::isfinite(scale) && scale > 0 && std::isfinite(reach) && reach >= 0;
    // Two pixels more than the drawing reaches, for rounding.
    const double grow = (reach + 2) / scale, pad = 2 / scale;
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    std::vector<uint8_t> filed(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const FRect &b = m_bounds[i];
        if (!usable || m_always[i] || !normal(b)) {
            m_everywhere.push_back(uint32_t(i));
            continue;
        }
        // Asked afresh, not taken from the mapping: the icon may have
        // changed since it was mapped (another drawing resolution).
        FRect e{1, 1, 0, 0};
        const CMapping &mapping = *m_mappings[i];
        if (mapping.image.size() != 1 || !mapping.object->drawnExtent(e) || !normal(e))
            e = FRect{1, 1, 0, 0};
        FRect box;
        if (e.left <= e.right) {
            box = FRect{b.left + e.left / scale - pad, b.top + e.top / scale - pad, b.left + e.right / scale + pad,
                        b.top + e.bottom / scale + pad};
        } else {
            // The object's own reach where it tells one (a track's pen),
            // else the view's.
            const double own = mapping.object->drawnReach();
            const double g = std::isfinite(own) && own > 0 ? (own + 2) / scale : grow;
            box = FRect{b.left - g, b.top - g, b.right + g, b.bottom + g};
        }
        // Filed where its points are too, whatever it draws: the grid also
        // bounds how many objects show in a view (capEnd).
        box = FRect{std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
                    std::max(box.bottom, b.bottom)};
        if (!normal(box)) {
            m_everywhere.push_back(uint32_t(i));
            continue;
        }
        m_boxes[i] = box;
        filed[i] = 1;
        left = std::min(left, box.left);
        top = std::min(top, box.top);
        right = std::max(right, box.right);
        bottom = std::max(bottom, box.bottom);
    }
    m_gridded = true;
    if (left > right)
        return;
    m_x0 = left;
    m_y0 = top;
    m_cell = std::max({kCellPixels / scale, (right - left) / kMaxCellsAcross, (bottom - top) / kMaxCellsAcross});
    if (!(m_cell > 0) || !std::isfinite(m_cell))
        m_cell = 1;
    m_columns = std::clamp(int((right - left) / m_cell) + 1, 1, kMaxCellsAcross + 1);
    m_rows = std::clamp(int((bottom - top) / m_cell) + 1, 1, kMaxCellsAcross + 1);
    const auto column = [this](double x) { return std::clamp(int((x - m_x0) / m_cell), 0, m_columns - 1); };
    const auto row = [this](double y) { return std::clamp(int((y - m_y0) / m_cell), 0, m_rows - 1); };
    // Counted, then filed: each cell's objects in one run of m_items, in
    // drawing order.
    m_starts.assign(size_t(m_columns) * size_t(m_rows) + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        if (!filed[i])
            continue;
        const FRect &box = m_boxes[i];
        const int c0 = column(box.left), c1 = column(box.right), r0 = row(box.top), r1 = row(box.bottom);
        if (double(c1 - c0 + 1) * double(r1 - r0 + 1) > kMaxCellsPerObject) {
            filed[i] = 0;
            m_everywhere.push_back(uint32_t(i));
            continue;
        }
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                ++m_starts[size_t(r) * size_t(m_columns) + size_t(c) + 1];
    }
    for (size_t c = 1; c < m_starts.size(); ++c)
        m_starts[c] += m_starts[c - 1];
    m_items.resize(m_starts.back());
    std::vector<uint32_t> next(m_starts.begin(), m_starts.end() - 1);
    for (size_t i = 0; i < n; ++i) {
        if (!filed[i])
            continue;
        const FRect &box = m_boxes[i];
        const int c0 = column(box.left), c1 = column(box.right), r0 = row(box.top), r1 = row(box.bottom);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                m_items[next[size_t(r) * size_t(m_columns) + size_t(c)]++] = uint32_t(i);
    }
    std::sort(m_everywhere.begin(), m_everywhere.end());
}

bool COverlayIndex::cells(const FRect &area, int &c0, int &c1, int &r0, int &r1) const
{
    if (m_columns == 0 || !(area.left <= area.right && area.top <= area.bottom))
        return false;
    // Outside the grid on a side: nothing filed there.
    if (area.right < m_x0 || area.bottom < m_y0 || area.left > m_x0 + m_columns * m_cell ||
        area.top > m_y0 + m_rows * m_cell)
        return false;
    const auto column = [this](double x) {
        return int(std::clamp(std::floor((x - m_x0) / m_cell), 0.0, double(m_columns - 1)));
    };
    const auto row = [this](double y) {
        return int(std::clamp(std::floor((y - m_y0) / m_cell), 0.0, double(m_rows - 1)));
    };
    c0 = column(area.left);
    c1 = column(area.right);
    r0 = row(area.top);
    r1 = row(area.bottom);
    return true;
}

void COverlayIndex::query(const FRect &area, std::vector<uint32_t> &out) const
{
    out.insert(out.end(), m_everywhere.begin(), m_everywhere.end());
    int c0, c1, r0, r1;
    if (!cells(area, c0, c1, r0, r1))
        return;
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const size_t cell = size_t(r) * size_t(m_columns) + size_t(c);
            for (uint32_t k = m_starts[cell]; k < m_starts[cell + 1]; ++k) {
                const uint32_t i = m_items[k];
                if (meet(m_boxes[i], area))
                    out.push_back(i);
            }
        }
    }
}

void COverlayIndex::finish(std::vector<uint32_t> &out)
{
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

uint32_t COverlayIndex::capEnd(const FRect &clip, int cap)
{
    const uint32_t n = uint32_t(m_mappings.size());
    if (cap < 0 || n <= uint32_t(cap))
        return n;
    if (cap == m_cap && clip.left == m_cap_clip.left && clip.top == m_cap_clip.top &&
        clip.right == m_cap_clip.right && clip.bottom == m_cap_clip.bottom)
        return m_cap_end;
    uint32_t end = n;
    // The grid tells without a look at each object when no more than the
    // cap can show (a view over part of many objects).
    if (!m_gridded || shownAtMost(clip) > size_t(cap)) {
        int shown = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (!shows_in(i, clip))
                continue;
            if (shown >= cap) {
                end = i;
                break;
            }
            ++shown;
        }
    }
    m_cap = cap;
    m_cap_clip = clip;
    m_cap_end = end;
    return end;
}

size_t COverlayIndex::shownAtMost(const FRect &clip) const
{
    size_t count = m_everywhere.size();
    int c0, c1, r0, r1;
    if (!cells(clip, c0, c1, r0, r1))
        return count;
    for (int r = r0; r <= r1; ++r) {
        const size_t first = size_t(r) * size_t(m_columns);
        count += m_starts[first + size_t(c1) + 1] - m_starts[first + size_t(c0)];
    }
    return count;
}
