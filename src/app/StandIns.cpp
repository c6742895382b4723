#include "app/StandIns.h"

#include <algorithm>

CChartList *p_chart_list = nullptr;
CChartList::CChartList() = default;

CMarkManager g_mark_manager;
void CMarkManager::LoadFromFile() {}
void CMarkManager::SaveIfNeeded() {}

CTrackManager g_track_manager;
void CTrackManager::LoadFromFile() {}
void CTrackManager::SaveIfNeeded() {}

COverlayGPSPosition COverlayGPSPosition::theLatestPosition;
bool COverlayGPSPosition::ReadFile(const std::string &) { return false; }
bool COverlayGPSPosition::WriteFile(const std::string &) { return false; }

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
