// Which chart the map view shows and where: opening a chart while keeping
// the place on screen, and the remembered view carried from one chart to the
// next.
#include "charts/ZentileView.h"

#include "charts/ChartChooser.h"

#include "core/MessageBox.h"
#include "charts/ChartsLog.h"
#include "charts/ZentileHeader.h"
#include "core/PersistantData.h"

#include <QPointer>

#include <cmath>

void CZentileView::onOpen(OV_HWND window, const char *path, bool keep, const std::function<void(bool)> &done)
{
    if (!window)
        window = m_window;
    const std::string wanted = path ? path : "";
    if (chart() && chart()->path() == wanted) {
        SetCurrentMapView();
        repaint();
        done(true);
        return;
    }
    if (keep)
        GetCurrentMapView();
    CCachedZentile::Close();
    m_opening = true;
    m_pending_path = wanted;
    m_pressed = false;
    m_easing = false;
    m_display_factor = 1;
    QPointer<QObject> guard(this);
    Open(window, wanted.c_str(), [this, guard, done](bool ok) {
        if (guard)
            open_ztl_callback(ok, done);
    });
}

// A chart that fails to open is reported and left where it is, even in the
// map shop folder: the failure may be transient (a mapping that failed) or a
// newer format, and the file may be a paid chart.
void CZentileView::open_ztl_callback(bool ok, const std::function<void(bool)> &done)
{
    if (!ok || !chart()) {
        qCWarning(lcCharts).noquote() << "chart could not be opened, kept:" << m_pending_path.c_str();
        m_opening = false;
        done(false);
        return;
    }
    qCDebug(lcCharts).noquote() << "chart opened in a map view:" << chart()->path().c_str();
    const Geo_ref_coeff_t *g = chart()->georeference();
    m_projection.init(g->forward, g->inverse, imageWidth(), imageHeight(), chart()->latitudeShift(),
                      chart()->longitudeShift());
    changed_projection();
    m_max_level = (chart()->headerWord(ZentileHeader::Flags) & 0x40) ? 2 : 3;
    SetCurrentMapView();
    repaint();
    if (m_gps_lock && m_gps_lat < 90 && !CurrentChartDoesContain(m_gps_lat, m_gps_lon))
        m_gps_lock = false;
    done(true);
    m_opening = false;
    m_prefetch = true;
    prefetchFirstFrame();
}

void CZentileView::GetCurrentMapView()
{
    if (!chartValid() && !m_opening)
        return;
    double x, y;
    m_view.ScreenToImage(m_view_x, m_view_y, x, y);
    m_projection.xy_to_latlong(x, y, m_remembered_lat, m_remembered_lon);
    m_remembered_scale = std::ldexp(m_projection.get_scale(x, y), m_view.level);
}

void CZentileView::SetCurrentMapView()
{
    if (!chartValid() && !m_opening)
        return;
    POINT p;
    if (m_remembered_lat < 90 && m_projection.latlong_to_xy_clipped(m_remembered_lat, m_remembered_lon, p)) {
        m_view.level = 0;
        if (m_remembered_scale != 0) {
            m_vx = m_vy = 0;
            double d = getScaleAt(p.x, p.y) / m_remembered_scale;
            if (d > 1.5) {
                d /= 2;
                m_view.level = -1;
                if (d > 1.5)
                    m_view.level = -2;
            } else {
                while (d < 0.75 && m_view.level < m_max_level) {
                    d *= 2;
                    ++m_view.level;
                }
            }
        }
        m_view.scale = std::ldexp(1.0, -m_view.level);
        m_view.AdjustOffset(m_view_x, m_view_y, p.x, p.y);
    } else {
        m_view.level = m_max_level - 1;
        m_view.scale = std::ldexp(1.0, -m_view.level);
        m_view_x = (m_screen.left + m_screen.right) / 2;
        m_view_y = (m_screen.top + m_screen.bottom) / 2;
        m_view.AdjustOffset(m_view_x, m_view_y, imageWidth() / 2, imageHeight() / 2);
    }
    moved_screen();
}

void CZentileView::ShowAtCentre(double lat, double lon, double scale)
{
    m_view_x = (m_screen.left + m_screen.right) / 2;
    m_view_y = (m_screen.top + m_screen.bottom) / 2;
    setRememberedView(lat, lon, scale);
    SetCurrentMapView();
}

void CZentileView::GotoLocation(OV_HWND window, double lat, double lon, bool)
{
    if (m_opening || lat > 90)
        return;
    if (chartValid() && CurrentChartDoesContain(lat, lon)) {
        m_told_no_chart = false;
        double x, y;
        m_projection.latlong_to_xy(lat, lon, x, y);
        // The chart's east or west edge would show beside the position: a
        // chart of the same scale that holds it further inside (across the
        // 180th meridian, the chart about it) takes over.
        const bool edgeShows = m_lock_x - x * m_view.scale > m_screen.left ||
                               m_lock_x + (imageWidth() - x) * m_view.scale < m_screen.right;
        if (edgeShows && chartChooser()) {
            const std::string best = chartChooser()->deeperChartPath(lat, lon, chart()->path());
            if (!best.empty()) {
                GetCurrentMapView();
                m_remembered_lat = lat;
                m_remembered_lon = lon;
                onOpen(window, best.c_str(), false, [](bool) {});
                return;
            }
        }
        m_view.AdjustOffset(m_lock_x, m_lock_y, x, y);
        moved_screen();
        return;
    }
    // Off the open chart: the best chart there at the displayed scale.
    GetCurrentMapView();
    GotoBestMap(window, lat, lon, m_remembered_scale, [](bool) {});
}

void CZentileView::ShowZoomHintIfAppropriate()
{
    const double t = now();
    if (t - timeOfLastZoomHint <= 172800)
        return;
    timeOfLastZoomHint = t;
    persistor.modified = true;
    PersistantData::SaveAll();
    MessageBoxHint(m_window, "To view additional maps, tap the Maps button, then \"Tavrindel\".\n\n"
                             "Sign-in or Create an Account when prompted.");
}
