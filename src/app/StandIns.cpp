#include "app/StandIns.h"

#include <algorithm>

CChartList *p_chart_list = nullptr;
CChartList::CChartList() = default;

void CChartList::Add(const CChartOutline &outline)
{
    auto at = std::upper_bound(m_charts.begin(), m_charts.end(), outline.scale,
                               [](double s, const CChartOutline &o) { return s < o.scale; });
    m_charts.insert(at, outline);
}

const CChartOutline *CChartList::FindBestChart(double lat, double lon, double scale, bool) const
{
    if (scale == 0)
        scale = 1e-8;
    const CChartOutline *best = nullptr;
    double bestR = 0;
    const bool anywhere = lat > 90 || lat < -90;
    for (const CChartOutline &o : m_charts) {
        if (o.scale == 0 || (!anywhere && !o.doesContain(lat, lon)))
            continue;
        double r = scale / o.scale;
        if (r > 1)
            r = 1 / r;
        if (r > bestR) {
            bestR = r;
            best = &o;
        }
    }
    return best;
}

const CChartOutline *CChartList::ScaleIn(double lat, double lon, double scale) const
{
    const double threshold = scale * 0.97;
    auto it = std::lower_bound(m_charts.begin(), m_charts.end(), threshold,
                               [](const CChartOutline &o, double s) { return o.scale < s; });
    if (it == m_charts.end())
        return nullptr;
    while (it != m_charts.begin()) {
        --it;
        if (it->doesContain(lat, lon))
            return &*it;
    }
    return nullptr;
}

const CChartOutline *CChartList::ScaleOut(double lat, double lon, double scale) const
{
    const double threshold = scale * 1.03;
    auto it = std::upper_bound(m_charts.begin(), m_charts.end(), threshold,
                               [](double s, const CChartOutline &o) { return s < o.scale; });
    for (; it != m_charts.end(); ++it)
        if (it->doesContain(lat, lon))
            return &*it;
    return nullptr;
}

COverlayTool *COverlayTool::the_tool = nullptr;

COverlayTool::COverlayTool(CZentileView *view, COverlayObject *mark, COverlayObject *route)
    : m_view(view), m_mark(mark), m_route(route)
{
    delete the_tool;
    the_tool = this;
}

COverlayTool::~COverlayTool()
{
    if (the_tool == this)
        the_tool = nullptr;
}

void COverlayTool::UsingView(CZentileView *view)
{
    if (the_tool && the_tool->m_view != view)
        Deselect();
}

bool COverlayTool::isUsingView(CZentileView *view)
{
    return the_tool && the_tool->m_view == view;
}

COverlayObject *COverlayTool::GetSelectedObject()
{
    if (!the_tool)
        return nullptr;
    if (COverlayObject *mark = the_tool->GetSelectedMark())
        return mark;
    return the_tool->m_route;
}

void COverlayTool::Deselect()
{
    delete the_tool;
}

CMarkManager g_mark_manager;
void CMarkManager::LoadFromFile() {}
void CMarkManager::SaveIfNeeded() {}
void CMarkManager::DeleteMark(COverlayObject *mark)
{
    if (mark)
        mark->Dispatch(COverlayObject::DELETED);
}

CTrackManager g_track_manager;
void CTrackManager::LoadFromFile() {}
void CTrackManager::SaveIfNeeded() {}
void CTrackManager::DeleteTrack(COverlayObject *track)
{
    if (track)
        track->Dispatch(COverlayObject::DELETED);
}

COverlayGPSPosition COverlayGPSPosition::theLatestPosition;
bool COverlayGPSPosition::Serialize(CSerializable::IOStream &stream)
{
    CSerializable::Section section(stream);
    return section.declare_fblock(&altitude_mode, 4);
}

void CDataConnection::AppWasResumed() {}
void CDataConnection::AppWasPaused() {}
void CDataConnection::AppWasDestroyed() {}
void CDataConnection::UpdatedBackgroundSettings() {}

GXElevationData *GXElevationData::g_elevation = nullptr;
GXElevationData::GXElevationData(const std::string &folder, int size) : cacheFolder(folder), heightTileCacheSize(size) {}

void CDisplayViewArrangementSet::save_layout_if_changed() {}

CUserAccount g_user_account;

UserNotificationManager g_user_notification_manager;

UserNotificationManager::~UserNotificationManager()
{
    for (CNotificationDisplay *d : m_interfaces)
        delete d;
}

void UserNotificationManager::AddInterface(CNotificationDisplay *display)
{
    if (std::find(m_interfaces.begin(), m_interfaces.end(), display) == m_interfaces.end())
        m_interfaces.push_back(display);
}
