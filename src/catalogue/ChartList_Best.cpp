// Which chart to show: the charts at a position, the best one for a wanted
// scale and the next one in or out. Every query walks the list in its order,
// most detailed first.
#include "catalogue/ChartList.h"

namespace {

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
    double bestR = 0;
    auto consider = [&](const CChartOutline &o) {
        if (o.scale == 0)
            return;
        const double r = closeness(scale, o.scale);
        if (r > bestR) {
            bestR = r;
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
    while (it != m_charts.begin()) {
        --it;
        if (it->doesContain(lat, lon) && it->typeIsSelected())
            return &*it;
    }
    return nullptr;
}

const CChartOutline *CChartList::ScaleOut(double lat, double lon, double scale) const
{
    for (auto it = m_charts.upper_bound(scaleKey(scale * 1.03)); it != m_charts.end(); ++it)
        if (it->doesContain(lat, lon) && it->typeIsSelected())
            return &*it;
    return nullptr;
}
