/*
 * Answers the map view's chart chooser from the catalogue: the best chart for a scale, the next
 * chart in or out, the charts at a position, and a free map download from the map shop. Each path
 * is empty when no chart fits.
 */
#include "catalogue/ChartList.h"

#include "catalogue/MapShop.h"

std::string CChartList::bestChartPath(double lat, double lon, double scale) const
{
    const CChartOutline *best = FindBestChart(lat, lon, scale, false);
    return best ? best->path : std::string();
}

std::string CChartList::nextChartPath(double lat, double lon, double scale, bool out) const
{
    // Out looks only past scale * 1.03 and in only below scale * 0.97, so the chart already shown
    // is not chosen again.
    const CChartOutline *next = out ? ScaleOut(lat, lon, scale) : ScaleIn(lat, lon, scale);
    return next ? next->path : std::string();
}

std::vector<IChartChooser::Choice> CChartList::chartsAt(double lat, double lon, const std::string &currentPath) const
{
    std::list<const CChartOutline *> found;
    ChartsAt(lat, lon, found);
    // FindFile may add the open chart to the list; it is listed already when
    // it covers the position.
    const CChartOutline *open =
        currentPath.empty() ? nullptr : const_cast<CChartList *>(this)->FindFile(currentPath);
    std::vector<Choice> choices;
    for (const CChartOutline *c : found) {
        // Charts of unselected map types are left out; the open chart is marked by pointer, since
        // FindFile returns the listed entry.
        if (c->typeIsSelected())
            choices.push_back({c->title, c->path, c == open});
    }
    return choices;
}

void CChartList::downloadBestFreeMap(OV_HWND window, double lat, double lon,
                                     const std::function<void(bool ok, const std::string &path)> &done)
{
    COnlineMapList::FindBestFreeMap(lat, lon, [window, done](const std::string &address) {
        // An empty address or a catalogue already gone still calls done, with false and an empty
        // path.
        if (address.empty() || !p_chart_list) {
            done(false, std::string());
            return;
        }
        p_chart_list->DownloadMap(window, address, done);
    });
}
