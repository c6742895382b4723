#pragma once
// Stand-ins for the services that start-up and shutdown call in subsystems
// that are not built yet: the chart catalogue, marks and tracks, the own-ship
// object, the data connection, the elevation service, the page layout and
// the alert displays. Each keeps the name and the calls of the real class;
// when the real class lands in its own area, its stand-in leaves this file.
// GUI thread only.
#include <string>
#include <vector>

class CChartList
{
public:
    CChartList();
};
extern CChartList *p_chart_list;

class CMarkManager
{
public:
    void LoadFromFile();
    void SaveIfNeeded();
};
extern CMarkManager g_mark_manager;

class CTrackManager
{
public:
    void LoadFromFile();
    void SaveIfNeeded();
};
extern CTrackManager g_track_manager;

// The own-ship object; its state file is "gpsdata.ovtf".
class COverlayGPSPosition
{
public:
    static constexpr int kFileMagic = 0x23592A83;
    bool ReadFile(const std::string &path);
    bool WriteFile(const std::string &path);

    int altitude_mode = 0; // 0: no altitude source

    static COverlayGPSPosition theLatestPosition;
};

class CDataConnection
{
public:
    static void AppWasResumed();
    static void AppWasPaused();
    static void AppWasDestroyed();
    static void UpdatedBackgroundSettings();
};

class GXElevationData
{
public:
    GXElevationData(const std::string &cacheFolder, int heightTileCacheSize);
    std::string cacheFolder;
    int heightTileCacheSize;
    static GXElevationData *g_elevation;
};

class CDisplayViewArrangementSet
{
public:
    void save_layout_if_changed();
};

// The user's cloud account; "%U" in name templates stands for its user name
// (empty when nobody is signed in).
class CUserAccount
{
public:
    std::string user_name;
};
extern CUserAccount g_user_account;

// The record published once at shutdown.
struct ShutDown
{
};

class CNotificationDisplay
{
public:
    virtual ~CNotificationDisplay() = default;
};

class NotificationStatusBeep : public CNotificationDisplay
{
};

class UserNotificationManager
{
public:
    ~UserNotificationManager();
    void AddInterface(CNotificationDisplay *display);
    const std::vector<CNotificationDisplay *> &interfaces() const { return m_interfaces; }

private:
    std::vector<CNotificationDisplay *> m_interfaces;
};
extern UserNotificationManager g_user_notification_manager;
