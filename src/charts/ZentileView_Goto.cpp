// Which chart the view opens for a position: the best installed chart for a
// position and scale (or the best free map from the map shop), an area,
// following the own ship with a chart change when it leaves the open chart,
// and stepping to the next chart in or out.
#include "charts/ZentileView.h"

#include "charts/ChartChooser.h"
#include "core/AppShell.h"
#include "core/SimpleGrid.h"
#include "core/GraphicsResolution.h"

#include <QPointer>

#include <cmath>

namespace {
constexpr const char *kNoChartMessage = "No chart for this position";
constexpr double kFallbackScale = 0.18274;
// Nautical miles per metre, times one and a half.
constexpr double kAreaScaleFactor = 0.0008099352051835853;
} // namespace

// Saves the view before Close, since the position and scale are read through the open chart's
// projection. When only an open is pending, it reopens the path that is waiting in m_pending_path.
void CZentileView::CloseAndReOpenCurrentMap()
{
    if (!chartValid() && !m_opening)
        return;
    // Copied into a local string before Close, which ends the chart that the path belongs to.
    const std::string path = chartValid() ? chart()->path() : m_pending_path;
    GetCurrentMapView();
    CCachedZentile::Close();
    Open(m_window, path.c_str(), [](bool) {});
}

// Acts only when no chart is open or opening and a remembered position exists. A latitude of 90 or
// more is how the view marks "no position".
void CZentileView::RestoreCurrentMapView()
{
    if (!chartValid() && !m_opening && m_remembered_lat < 90)
        GotoBestMap(m_window, m_remembered_lat, m_remembered_lon, m_remembered_scale, [](bool) {});
}

void CZentileView::GotoBestMap(OV_HWND window, double lat, double lon, double scale,
                               const std::function<void(bool)> &done)
{
    // Exactly (0, 0) is treated as no position. Longitudes are accepted up to 400 either way,
    // beyond a single turn.
    if (lat < -90 || lat > 90 || lon < -400 || lon > 400 || (lat == 0 && lon == 0))
        return;
    if (!window)
        window = m_window;
    // With no chooser, or no installed chart for the position, this is empty and the free-map
    // download takes over.
    const std::string best = chartChooser() ? chartChooser()->bestChartPath(lat, lon, scale) : std::string();
    // Stored before either branch, so that SetCurrentMapView, run once whichever chart opens,
    // centres on this position at this scale.
    m_remembered_lat = lat;
    m_remembered_lon = lon;
    m_remembered_scale = scale;
    if (best.empty()) {
        DownloadBestFreeMap(lat, lon, done);
        return;
    }
    // Cleared so that a later position without a chart reports it again.
    m_told_no_chart = false;
    onOpen(window, best.c_str(), false, done);
}

// Fits a latitude/longitude box to the window in device pixels. m is the larger of the metres per
// pixel that the box's height and width need. Example: a box 0.1° tall on a 1000 px high window,
// at about 111000 m per degree, gives 11.1 m/px. 11.1 × kAreaScaleFactor ≈ 0.009 is passed as the
// scale. With no window, w and h stay 0 and the scale is 0.
void CZentileView::GotoLocation(const CBounds &box)
{
    double w = 0, h = 0;
    if (m_window) {
        w = std::trunc(m_window->width() * graphicsResolution);
        h = std::trunc(m_window->height() * graphicsResolution);
    }
    setScreenRect(0, 0, w, h);
    m_view_x = w / 2;
    m_view_y = h / 2;
    const double lat = (box.min_y + box.max_y) / 2, lon = (box.min_x + box.max_x) / 2;
    CSimpleGrid grid;
    grid.SetOrigin(lat, lon);
    double m = 0;
    if (h > 0)
        m = (box.max_y - box.min_y) * grid.metres_per_deg_lat / h;
    if (w > 0)
        m = std::max(m, (box.max_x - box.min_x) * grid.metres_per_deg_lon / w);
    // Lock off first: otherwise the next GPS fix's GotoLocation would pull the view away from the
    // box.
    LockOnToGPS(OV_HWND(), false);
    GotoBestMap(m_window, lat, lon, m * kAreaScaleFactor, [](bool) {});
}

// m_opening stays true for the whole download, so OnUpdate and RestoreCurrentMapView start nothing
// else meanwhile. The busy state is cleared only if the same shell is still the app's shell.
void CZentileView::DownloadBestFreeMap(double lat, double lon, const std::function<void(bool)> &done)
{
    m_opening = true;
    IAppShell *shell = appShell();
    if (shell)
        shell->setAppBusy("Downloading Best Free Map");
    auto finished = [shell](bool) {
        if (shell && shell == appShell())
            shell->clearAppBusy();
    };
    // The view may be destroyed before the download answers. Then only done(false) and finished
    // run, and no member is touched.
    QPointer<QObject> guard(this);
    OV_HWND window = m_window;
    IChartChooser *chooser = chartChooser();
    // Said once: every fix off the charts comes this way again.
    auto noChart = [this] {
        if (m_told_no_chart)
            return;
        m_told_no_chart = true;
        SetStatusMessage(kNoChartMessage);
    };
    // Without a chooser, the end is the same as a failed download: done runs before the busy state
    // is cleared.
    if (!chooser) {
        m_opening = false;
        noChart();
        done(false);
        finished(false);
        return;
    }
    chooser->downloadBestFreeMap(window, lat, lon,
                                 [this, guard, window, done, finished, noChart](bool ok, const std::string &path) {
                                     // Success clears m_told_no_chart so the message can appear
                                     // again later. Failure shows it at most once.
                                     if (guard) {
                                         m_opening = false;
                                         if (ok)
                                             m_told_no_chart = false;
                                         else
                                             noChart();
                                     }
                                     if (guard && ok)
                                         onOpen(window, path.c_str(), false, done);
                                     else
                                         done(false);
                                     finished(ok);
                                 });
}

// Turning the lock off only clears the flag. Turning it on places the lock point at the screen
// centre and stops any fling. It then goes to the last fix at once when one is known (latitude
// below 90).
void CZentileView::LockOnToGPS(OV_HWND window, bool on)
{
    m_gps_lock = on;
    if (!on)
        return;
    m_vx = m_vy = 0;
    m_view_x = m_lock_x = (m_screen.left + m_screen.right) / 2;
    m_view_y = m_lock_y = (m_screen.top + m_screen.bottom) / 2;
    if (m_gps_lat < 90)
        GotoLocation(window, m_gps_lat, m_gps_lon, false);
}

// A latitude above 90 means no fix. With no chart, the chart for the fix is chosen at scale 0, and
// a fix near (0, 0) (|lat|+|lon| < 0.001) is replaced by the app default. If nothing covers it,
// the default position at kFallbackScale is tried with the lock off, since the view then isn't at
// the ship. Otherwise a free map is downloaded.
void CZentileView::OnUpdate(CDataGPSPosition &position)
{
    m_gps_lat = position.latitude;
    m_gps_lon = position.longitude;
    if (m_gps_lat > 90)
        return;
    if (!chartValid() && !m_opening) {
        // The first fix, or a view restored without its chart.
        m_remembered_lat = m_gps_lat;
        m_remembered_lon = m_gps_lon;
        if (std::fabs(m_gps_lat) + std::fabs(m_gps_lon) < 0.001) {
            m_remembered_lat = app_default_lat;
            m_remembered_lon = app_default_lon;
        }
        m_remembered_scale = 0;
        // The app default may itself lie out of range; then no chart is sought.
        if (m_remembered_lat > 90 || m_remembered_lon > 360)
            return;
        IChartChooser *chooser = chartChooser();
        std::string best = chooser ? chooser->bestChartPath(m_remembered_lat, m_remembered_lon, 0) : std::string();
        if (best.empty() && chooser) {
            best = chooser->bestChartPath(app_default_lat, app_default_lon, kFallbackScale);
            if (!best.empty()) {
                m_gps_lock = false;
                m_remembered_scale = kFallbackScale;
                m_remembered_lat = app_default_lat;
                m_remembered_lon = app_default_lon;
            }
        }
        if (!best.empty())
            onOpen(m_window, best.c_str(), false, [](bool) {});
        else
            DownloadBestFreeMap(m_remembered_lat, m_remembered_lon, [](bool) {});
    }
    // While an open or download started above is running, m_opening makes GotoLocation return at
    // once.
    if (m_gps_lock)
        GotoLocation(m_window, m_gps_lat, m_gps_lon, false);
}

// The screen centre becomes the remembered position, which stepChart uses to look for the next
// chart. Returns false for n of 0, no chart, or no next chart.
bool CZentileView::ChangeMapScale(int n)
{
    if (n == 0 || !chartValid())
        return false;
    m_view_x = (m_screen.left + m_screen.right) / 2;
    m_view_y = (m_screen.top + m_screen.bottom) / 2;
    const DblPoint centre = positionAt(m_view_x, m_view_y);
    m_remembered_lat = centre.y;
    m_remembered_lon = centre.x;
    return stepChart(n);
}
