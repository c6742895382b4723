// Which chart to show: the charts at a position, the best one for a wanted
// scale and the next one in or out. Every query walks the list in its order,
// most detailed first. Of charts of about the same scale that hold the
// position, the one that holds it furthest from its east and west edges is
// chosen: near the 180th meridian the chart about it rather than the chart of
// the whole world, whose edges lie there.
#include "catalogue/ChartList.h"

#include <algorithm>
#include <cmath>

namespace {

// Scales this close count as the same.
constexpr double kSameScale = 1e-3;

bool aboutEqual(double a, double b) { return std::fabs(a - b) <= kSameScale * std::max(a, b); }

// How far the longitude lies inside the chart's east and west edges.
double depthIn(const CChartOutline &o, double lon)
{
    lon = o.longitudeWithin(lon);
    return std::min(lon - o.bounds.min_x, o.bounds.max_x - lon);
}

// 1 for an exact match, towards 0 the further the scales lie apart.
double closeness(double wanted, double scale)
{
    const double r = wanted / scale;
    return r > 1 ? 1 / r : r;
}

CChartOutline scaleKey(double scale)
{
    CChartOutline key;
    key.scale = scale;
    return key;
}

} // namespace

bool CChartList::NextHit(double lat, double lon, std::multiset<CChartOutline>::const_iterator &it) const
{
    it = it == m_charts.end() ? m_charts.begin() : std::next(it);
    for (; it != m_charts.end(); ++it)
        if (it->doesContain(lat, lon))
            return true;
    return false;
}

void CChartList::ChartsAt(double lat, double lon, std::list<const CChartOutline *> &out) const
{
    auto it = m_charts.end();
    while (NextHit(lat, lon, it))
        out.push_back(&*it);
}

const CChartOutline *CChartList::FindBestChart(double lat, double lon, double scale, bool any_type) const
{
    if (scale == 0)
        scale = 1e-8;
    const CChartOutline *best = nullptr;
    double bestR = 0, bestDepth = 0;
    auto consider = [&](const CChartOutline &o) {
        if (o.scale == 0)
            return;
        const double r = closeness(scale, o.scale);
        const double depth = depthIn(o, lon);
        if (best && aboutEqual(o.scale, best->scale) ? depth > bestDepth : r > bestR) {
            bestR = r;
            bestDepth = depth;
            best = &o;
        }
    };
    if (lat > 90 || lat < -90) {
        for (const CChartOutline &o : m_charts)
            consider(o);
        return best;
    }
    auto it = m_charts.end();
    while (NextHit(lat, lon, it))
        if (any_type || it->typeIsSelected())
            consider(*it);
    if (!best && !any_type)
        return FindBestChart(lat, lon, scale, true);
    return best;
}

const CChartOutline *CChartList::ScaleIn(double lat, double lon, double scale) const
{
    auto it = m_charts.lower_bound(scaleKey(scale * 0.97));
    if (it == m_charts.end())
        return nullptr;
    const CChartOutline *found = nullptr;
    while (it != m_charts.begin()) {
        --it;
        if (found && !aboutEqual(it->scale, found->scale))
            break;
        if (it->doesContain(lat, lon) && it->typeIsSelected() && (!found || depthIn(*it, lon) > depthIn(*found, lon)))
            found = &*it;
    }
    return found;
}

const CChartOutline *CChartList::ScaleOut(double lat, double lon, double scale) const
{
    const CChartOutline *found = nullptr;
    for (auto it = m_charts.upper_bound(scaleKey(scale * 1.03)); it != m_charts.end(); ++it) {
        if (found && !aboutEqual(it->scale, found->scale))
            break;
        if (it->doesContain(lat, lon) && it->typeIsSelected() && (!found || depthIn(*it, lon) > depthIn(*found, lon)))
            found = &*it;
    }
    return found;
}

std::string CChartList::deeperChartPath(double lat, double lon, const std::string &currentPath) const
{
    const CChartOutline *current = nullptr;
    for (const CChartOutline &o : m_charts)
        if (o.path == currentPath) {
            current = &o;
            break;
        }
    if (!current || current->scale == 0)
        return {};
    const CChartOutline *found = current;
    double foundDepth = depthIn(*current, lon);
    // The list is ordered by scale: from the first chart of about the same
    // scale to the last.
    for (auto it = m_charts.lower_bound(scaleKey(current->scale * (1 - kSameScale)));
         it != m_charts.end() && aboutEqual(it->scale, current->scale); ++it) {
        if (&*it == current || !it->typeIsSelected() || !it->doesContain(lat, lon))
            continue;
        const double depth = depthIn(*it, lon);
        if (depth > foundDepth) {
            found = &*it;
            foundDepth = depth;
        }
    }
    return found == current ? std::string() : found->path;
}
