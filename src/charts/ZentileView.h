#pragma once
// CZentileView: the 2D moving-map view. One open chart drawn through the
// cached renderer, the map objects of every overlay manager drawn over it
// (one cached mapping per shown object, kept current by the overlay data
// bus), the transform between screen, chart image and latitude/longitude,
// and the answers to the pointer: drags, flings, pinches, taps on map
// objects and animated zoom steps that step to the next chart at the ends of
// the chart's levels. The item that shows the view converts its input to
// screen (device) pixels, calls the operations here and calls onTimer on
// every 100 ms tick.
//
// Also the view settings shared by every view (section "CZentileView") and
// the colour adjustment of chart palettes that they drive; the adjustment is
// read when a chart opens, so a change shows when the chart is next opened.
// GUI thread only (AdjustMapRGB only reads the settings).
#include "charts/CachedZentile.h"
#include "charts/OverlayIndex.h"
#include "charts/OverlayLayer.h"
#include "charts/OverlayObject.h"
#include "charts/PolynomialProjection.h"
#include "core/DataRecords.h"
#include "core/GraphicsColor.h"
#include "core/PersistantData.h"
#include "core/Serializable.h"

#include <set>

#include <QObject>

#include <functional>
#include <map>
#include <set>
#include <string>

class QPrinter;

class CZentileView : public CCachedZentile,
                     public Listener<COverlayObject>,
                     public Listener<CDataGPSPosition>,
                     public QObject
{
public:
    static bool full_screen;
    static bool change_scale_by_zooming;
    static bool show_scale_bar;
    static GraphicsColor scale_bar_color;
    static bool automatic_download;
    static std::string app_name;
    static std::string app_icon;
    static std::string app_website;
    // The maker's name in the ownership notice.
    static std::string app_maker;
    static std::set<std::string> ovs_hide;
    static double timeOfLastZoomHint;
    static int maxPrintDPI;
    static bool muteMapColors;
    static bool enhanceMapColors;
    static bool invertMapColors;
    static double app_default_lat;
    static double app_default_lon;
    static constexpr int32_t kStateMagic = int32_t(0x8E5672CE);

    struct Persistant : PersistantData
    {
        Persistant() : PersistantData("CZentileView") {}
        void DeclareData() override;
    };
    static Persistant persistor;

    using CMapping = COverlayObject::CMapping;
    using CViewParams = COverlayObject::CViewParams;
    // How far (screen pixels) the drawing of a map object may reach beyond
    // its points: icons, pens, short labels. Objects are mapped this far off
    // screen, or as far as the farthest-reaching object's drawnReach().
    static constexpr double kDrawingReach = 256;
    double drawingReach() const { return m_reach; }

    explicit CZentileView(OV_HWND window);
    ~CZentileView() override;

    // ---- Transform and drawing ----
    void setScreenRect(double x, double y, double w, double h);
    void onDraw(QPainter *painter, double x, double y, double w, double h);
    bool ScreenTolatlong(double sx, double sy, double &lat, double &lon) const;
    bool LatLongToScreen(double lat, double lon, double &sx, double &sy) const;
    double getDisplayedScale() const;
    bool GetCenterLatLon(double &lat, double &lon) const;
    bool GetCenterAreaOfView(CBounds &bounds) const;
    bool GetLatestGPSLatLon(double &lat, double &lon) const;
    bool HitTest(CMapping &mapping, double x, double y, double tolerance);
    void moved_screen();
    void changed_projection();
    void OnUpdate(COverlayObject &object) override;
    // The map objects of a frame, drawn over whatever `painter` holds
    // (onDraw calls it after the chart) through the view's overlay layer:
    // while the view pans only the uncovered strips are drawn again.
    void drawOverlays(QPainter *painter);
    // Makes the next frame draw every object again; for changes to how
    // objects draw that no object publishes (a theme, an icon set).
    void invalidateOverlayLayer()
    {
        m_layer.invalidate();
        m_index.invalidateGrid();
    }
    const COverlayLayer &overlayLayer() const { return m_layer; }

    // ---- Input (screen pixels) ----
    void onMouseDown(double x, double y);
    void onMouseDragged(double x, double y);
    void onMouseUp();
    void centerMouseDown(double x, double y);
    void centerMouseUp();
    void rightMouseUp();
    void onSingleTouchDown(double x, double y);
    void onSingleTouchMove(double x, double y);
    void onSingleTouchUp();
    void onPinchBegin(double cx, double cy, double d2);
    void onPinchMove(double cx, double cy, double d2);
    void onPinchEnd();
    bool onTap(double x, double y, double tolerance);
    // Told after every tap on the chart with the object that took it (null
    // when none did); installed at start-up.
    static std::function<void(COverlayObject *taken)> tap_observer;
    void DoScroll(double &dx, double &dy);
    void DoZoom(int n);
    void SmoothZoom(int n);
    void SmoothZoomAtPoint(int n, double x, double y);
    void onTimer();

    // ---- Charts ----
    void onOpen(OV_HWND window, const char *path, bool keep, const std::function<void(bool)> &done);
    void open_ztl_callback(bool ok, const std::function<void(bool)> &done);
    void GetCurrentMapView();
    void SetCurrentMapView();
    // Shows lat/lon in the middle of the window at the given chart scale.
    void ShowAtCentre(double lat, double lon, double scale);
    void GotoLocation(OV_HWND window, double lat, double lon, bool flag);
    void ShowZoomHintIfAppropriate();
    void CloseAndReOpenCurrentMap();
    // With no chart open, opens the best chart for the remembered view.
    void RestoreCurrentMapView();
    void GotoBestMap(OV_HWND window, double lat, double lon, double scale, const std::function<void(bool)> &done);
    // Shows an area (west, east, south, north) on the best chart for it.
    void GotoLocation(const CBounds &box);
    // Fetches and opens the best free map from the map shop; when there is
    // none (or no map shop), the status banner says that no chart covers
    // the position, once until a chart covers the view's position again.
    void DownloadBestFreeMap(double lat, double lon, const std::function<void(bool)> &done);
    void LockOnToGPS(OV_HWND window, bool on);
    // The own-ship position: the first fix opens a chart; while locked the
    // ship stays at the lock point and a ship leaving the chart changes it.
    void OnUpdate(CDataGPSPosition &position) override;
    // Opens the next less (n > 0) or more (n < 0) detailed chart at the
    // screen centre; false when there is none.
    bool ChangeMapScale(int n);

    // ---- Saved state and menus ----
    // Reads or writes the saved view state (one section); true when every
    // field went through.
    bool Serialize(CSerializable::IOStream &stream);
    // The context menu: an object's own menu, else "Maps at cursor".
    void rightMouseDown(double x, double y);
    void CreateNewMark();
    void CreateNewRoute();
    // The open chart's associated data file of a kind (extension).
    void GetAssocFile(OV_HWND window, const std::string &kind, const std::function<void(const std::string &)> &done);
    // Where menus anchor in the view's item (item units).
    FPoint menuAnchor() const { return m_menu_anchor; }

    // Printing: the print dialog, then one page with the visible chart area,
    // its map objects and a header line (ZentileViewPrinting.cpp).
    void onClickedPrint(OV_HWND anchor);
    void printWithSizeOK(QPrinter &printer);
    // The page orientation the print action chooses for the view.
    bool printsLandscape() const;

    // ---- State read by the item and the tests ----
    // The window the view draws in: the anchor of what it shows the user.
    OV_HWND anchor() const { return m_window; }
    const CViewParams &viewParams() const { return m_view; }
    const FRect &screenRect() const { return m_screen; }
    const std::map<uint32_t, CMapping> &mappings() const { return m_mappings; }
    // Changing the mappings directly makes the next frame draw them all.
    std::map<uint32_t, CMapping> &mappings()
    {
        m_layer.invalidate();
        m_order_stale = true;
        return m_mappings;
    }
    const CPolynomialProjection &projection() const { return m_projection; }
    double displayFactor() const { return m_display_factor; }
    int level() const { return m_view.level; }
    int maximumLevel() const { return m_max_level; }
    bool isOpening() const { return m_opening; }
    bool isEasing() const { return m_easing; }
    bool isPressed() const { return m_pressed; }
    bool isDragging() const { return m_dragging; }
    bool gpsLock() const { return m_gps_lock; }
    FPoint velocity() const { return {m_vx, m_vy}; }
    FPoint lastPoint() const { return {m_last_x, m_last_y}; }
    FPoint lockPoint() const { return {m_lock_x, m_lock_y}; }
    COverlayObject *grabbedObject() const { return m_grabbed; }
    int repaintRequests() const { return m_repaints; }

    // Placing the view directly (saved state, tests).
    void setView(int level, double offset_x, double offset_y);
    void setGpsLock(bool on, double lock_x, double lock_y);
    void setLatestGPS(double lat, double lon)
    {
        m_gps_lat = lat;
        m_gps_lon = lon;
    }
    double rememberedLat() const { return m_remembered_lat; }
    double rememberedLon() const { return m_remembered_lon; }
    double rememberedScale() const { return m_remembered_scale; }
    FPoint viewPoint() const { return {m_view_x, m_view_y}; }
    void setRememberedView(double lat, double lon, double scale)
    {
        m_remembered_lat = lat;
        m_remembered_lon = lon;
        m_remembered_scale = scale;
    }

    // The clock of presses and flings, seconds; replaceable for tests.
    std::function<double()> now;

protected:
    // Squares decoded since the last draw are shown at once, not at the
    // next tick.
    void OutputArrived() override;

private:
    void repaint();
    DblPoint positionAt(double x, double y) const;
    // Draws the mapped objects that may touch `exposed` (device pixels;
    // every object when null) and sets `drew` when it drew any; false when
    // the cap on objects left some out.
    bool drawObjects(QPainter *painter, const QRegion *exposed, bool *drew = nullptr);
    bool chartValid() const { return chart() != nullptr; }
    // Once a chart has opened and the view has its size, before the first
    // draw: the visible squares are queued for decoding.
    void prefetchFirstFrame();
    // Asks the catalogue for the next chart out (n > 0) or in (n < 0) and
    // opens it; false when there is none.
    bool stepChart(int n);

    std::string m_second_file;
    bool m_easing = false;
    double m_remembered_lat = 999, m_remembered_lon = 999, m_remembered_scale = 0;
    double m_last_x = 0, m_last_y = 0;
    double m_press_x = 0, m_press_y = 0;
    double m_display_factor = 1;
    double m_pinch_base = 1;
    int32_t m_pinch_start = 0;
    bool m_opening = false;
    // A chart opened and not drawn yet: its first frame's squares are not queued.
    bool m_prefetch = false;
    bool m_told_no_chart = false;
    bool m_pressed = false;
    bool m_dragging = false;
    double m_press_time = 0;
    double m_vx = 0, m_vy = 0;
    double m_gps_lat = 999, m_gps_lon = 999;
    CPolynomialProjection m_projection;
    std::map<uint32_t, CMapping> m_mappings;
    COverlayObject *m_grabbed = nullptr;
    CViewParams m_view;
    FRect m_screen{0, 0, 2, 2};
    double m_view_x = -1, m_view_y = -1;
    double m_lock_x = -1, m_lock_y = -1;
    std::string m_pending_path;
    int32_t m_max_level = 3;
    bool m_gps_lock = false;
    int m_repaints = 0;
    FPoint m_menu_anchor;
    COverlayLayer m_layer;
    // The mappings in drawing order, made again when they change.
    COverlayIndex m_index;
    bool m_order_stale = true;
    // The index's answer for the part of a frame being drawn.
    std::vector<uint32_t> m_candidates;
    // kDrawingReach or the largest reach of a mapped object, whichever is
    // more; made again with the order.
    double m_reach = kDrawingReach;
    // The image rectangle of the objects to map: the screen's, grown by the
    // reach.
    void setVisibleArea();
    // Places to draw again in the kept layer: an image point and the screen
    // rectangle around it that an object drew or will draw there. Marks the
    // object's place as mapped; false when that cannot be told (the layer
    // must then be drawn whole).
    bool markDrawnAgain(const COverlayObject &object);
    static constexpr size_t kMaxDirty = 64;
    std::vector<std::pair<FPoint, FRect>> m_dirty;
};

// Mutes, enhances or (in the dark theme) inverts one 0xRRGGBB colour; the
// result is opaque.
unsigned AdjustMapRGB(unsigned rgb);
