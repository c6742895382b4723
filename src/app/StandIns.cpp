#include "app/StandIns.h"

#include "app/CProgressDialogData.h"
#include "app/MessageBox.h"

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

// ---- Dialog framework ----

std::vector<COVDialog *> COVDialog::s_live;

COVDialog::~COVDialog()
{
    s_live.erase(std::remove(s_live.begin(), s_live.end(), this), s_live.end());
}

void COVDialog::closeDialog(int code)
{
    if (m_closed)
        return;
    m_closed = true;
    m_code = code;
    s_live.erase(std::remove(s_live.begin(), s_live.end(), this), s_live.end());
    onDismiss(code);
    deleteLater();
}

CDlg_progress::CDlg_progress()
{
    m_timer.setInterval(200);
    connect(&m_timer, &QTimer::timeout, this, &CDlg_progress::poll);
}

void CDlg_progress::shown()
{
    m_timer.start();
}

void CDlg_progress::poll()
{
    if (!m_data)
        return;
    if (!m_data->pendingMessage.empty()) {
        m_message = m_data->pendingMessage;
        m_data->pendingMessage.clear();
    }
    m_data->restartEstimate = false;
    const int64_t total = m_data->bytesTotal;
    if (total != 0)
        m_fraction = double(m_data->bytesDone) / double(total);
    if (!m_data->finished.load(std::memory_order_acquire))
        return;
    m_timer.stop();
    if (!m_data->errorMessage.empty()) {
        // The box counts as dismissed at once; the dialog closes after it.
        MessageBoxOK(m_data->anchor ? m_data->anchor : m_anchor, "Error", m_data->errorMessage);
        closeDialog(1);
        return;
    }
    closeDialog(m_data->cancelled ? -1 : 0);
}

void CDlg_progress::onCancel()
{
    if (!m_data)
        return;
    if (m_data->cancelAction)
        m_data->cancelAction();
    m_data->cancelled = true;
}

void CDlg_progress::onDismiss(int)
{
    m_timer.stop();
    if (m_dismiss) {
        auto dismiss = std::move(m_dismiss);
        m_dismiss = nullptr;
        dismiss(m_data);
    }
}

std::string &CDlgChooseFolder::rememberedFolder()
{
    static std::string folder;
    return folder;
}

void CDlgChooseFolder::init(const std::string &startFolder)
{
    if (!startFolder.empty())
        rememberedFolder() = startFolder;
    m_start = rememberedFolder();
}

void CDlgChooseFolder::accept(const std::string &folder)
{
    m_chosen = folder;
    if (!folder.empty())
        rememberedFolder() = folder;
    closeDialog(0);
}

void CDlgChooseFolder::reject()
{
    m_chosen.clear();
    closeDialog(1);
}

void CDlgChooseFolder::onDismiss(int code)
{
    if (!m_callback)
        return;
    auto callback = std::move(m_callback);
    m_callback = nullptr;
    callback(code == 0 ? m_chosen : std::string());
}
