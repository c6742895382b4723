// The parts of the map view that persist or face the user outside the chart
// gestures: the saved view state, the context menu with the charts under the
// cursor, new marks and routes from the view, and a chart's associated data.
#include "charts/ZentileView.h"

#include "core/ActionSheetMenu.h"
#include "charts/ChartChooser.h"
#include "charts/OverlayCommands.h"
#include "charts/OverlayTool.h"
#include "core/AppShell.h"
#include "core/file_utils.h"
#include "core/GraphicsResolution.h"

#include <QPointer>

#include <unistd.h>

#include <list>

namespace {

bool exists(const std::string &path) { return !path.empty() && ::access(path.c_str(), F_OK) == 0; }

// A name from a chart header used as a file name beside the chart: a plain
// name only, so that it cannot lead out of the chart's folder.
bool isPlainName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

} // namespace

bool CZentileView::Serialize(CSerializable::IOStream &stream)
{
    m_view_x = (m_screen.left + m_screen.right) / 2;
    m_view_y = (m_screen.top + m_screen.bottom) / 2;
    std::string file;
    if (stream.isWriting()) {
        if (chartValid())
            file = chart()->path();
        GetCurrentMapView();
    }
    double lat = m_remembered_lat, lon = m_remembered_lon, scale = m_remembered_scale;
    uint8_t lock = m_gps_lock ? 1 : 0;
    double lock_x = m_lock_x, lock_y = m_lock_y;
    std::string second = m_second_file;
    double right = m_screen.right, bottom = m_screen.bottom;
    bool ok;
    {
        CSerializable::Section section(stream);
        // A section without even its magic is no saved state.
        ok = (stream.isWriting() || stream.position() < section.end()) && section.declaremagic(kStateMagic) &&
             section.declarefilename(file) && section.declare_fblock(&lat, 8) && section.declare_fblock(&lon, 8) &&
             section.declare_fblock(&scale, 8) && section.declare_fblock(&lock, 1) &&
             section.declare_fblock(&lock_x, 8) && section.declare_fblock(&lock_y, 8) &&
             section.declarefilename(second) && section.declare_fblock(&right, 8) &&
             section.declare_fblock(&bottom, 8);
    }
    if (!ok || stream.isWriting())
        return ok;

    m_remembered_lat = lat;
    m_remembered_lon = lon;
    m_remembered_scale = scale;
    m_gps_lock = lock != 0;
    m_lock_x = lock_x;
    m_lock_y = lock_y;
    m_second_file = second;
    m_screen.right = right;
    m_screen.bottom = bottom;
    m_view_x = (m_screen.left + m_screen.right) / 2;
    m_view_y = (m_screen.top + m_screen.bottom) / 2;
    if (exists(file)) {
        onOpen(stream.anchor, file.c_str(), false, [](bool) {});
    } else if (m_remembered_lat < 90 && chartChooser()) {
        const std::string best = chartChooser()->bestChartPath(m_remembered_lat, m_remembered_lon, m_remembered_scale);
        if (!best.empty())
            onOpen(stream.anchor, best.c_str(), false, [](bool) {});
    }
    return true;
}

void CZentileView::rightMouseDown(double x, double y)
{
    COverlayTool::UsingView(this);
    const DblPoint position = positionAt(x, y);
    m_menu_anchor = FPoint(x / graphicsResolution - 5, y / graphicsResolution - 5);
    const FPoint point(x, y);
    for (auto it = m_mappings.end(); it != m_mappings.begin();) {
        --it;
        const uint32_t key = it->first;
        auto *object = const_cast<COverlayObject *>(it->second.object);
        if (object && HitTest(it->second, x, y, graphicsClickPrecisionSq) &&
            object->onRightClick(this, point, position)) {
            object->onMenuDown(m_window);
            return;
        }
        it = m_mappings.lower_bound(key); // the object's answer may change the mappings
    }

    m_view_x = x;
    m_view_y = y;
    auto *menu = new CActionSheetMenu("Maps at cursor");
    bool anyChart = false;
    if (chartChooser() && position.y <= 90) {
        const std::string open = chartValid() ? chart()->path() : std::string();
        QPointer<QObject> guard(this);
        for (const IChartChooser::Choice &c : chartChooser()->chartsAt(position.y, position.x, open)) {
            const std::string path = c.path;
            anyChart = true;
            menu->Add(
                c.title,
                [this, guard, path] {
                    if (guard)
                        onOpen(OV_HWND(), path.c_str(), true, [](bool) {});
                },
                c.current ? 5 : 0);
        }
    }
    // The title alone is no menu: without a chart here nothing shows.
    if (!anyChart) {
        delete menu;
        return;
    }
    menu->ShowMenu(m_window);
}

void CZentileView::CreateNewMark()
{
    double lat, lon;
    if (m_gps_lock && m_lock_x == m_view_x && m_lock_y == m_view_y && m_gps_lat < 90) {
        lat = m_gps_lat;
        lon = m_gps_lon;
    } else if (!GetCenterLatLon(lat, lon)) {
        return;
    }
    if (overlayCommands())
        overlayCommands()->CreateNewMark(this, lat, lon);
}

void CZentileView::CreateNewRoute()
{
    IOverlayCommands *commands = overlayCommands();
    if (!commands)
        return;
    if (!usingTouchInterface()) {
        commands->CreateNewRoute(m_window);
        return;
    }
    double lat, lon;
    if (GetCenterLatLon(lat, lon))
        commands->CreateRouteStartingAt(lat, lon, std::string(), this);
}

void CZentileView::GetAssocFile(OV_HWND window, const std::string &kind,
                                const std::function<void(const std::string &)> &done)
{
    if (!chartValid()) {
        done(std::string());
        return;
    }
    const std::string &path = chart()->path();
    const std::string &name = chart()->associatedDataName();
    std::string result = filename_with_extension(path, kind);
    if (!exists(result)) {
        result = isPlainName(name) ? dirname(path) + "/" + name + "." + kind : std::string();
        if (!exists(result)) {
            if (chartChooser())
                chartChooser()->getAssocFile(window, name, kind, done);
            else
                done(std::string());
            return;
        }
    }
    // The kind's default redirect points at what was found, relative to the
    // map shop folder when it lies inside it.
    if (!chartChooser()) {
        done(result);
        return;
    }
    const std::string shop = chartChooser()->mapShopFolder();
    std::string stored = result;
    if (result.size() > shop.size() && result.compare(0, shop.size(), shop) == 0)
        stored = result.substr(shop.size() + 1);
    replace_file_text(shop + "/redir/" + kind + ".default.txt", stored);
    done(result);
}
