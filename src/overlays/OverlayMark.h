#pragma once
// COverlayMark: a named point shown with an icon; a free mark (type 0, owned
// by the mark manager) or a route waypoint (type 5, owned by its route).
// Record (one section): name, lat, lon, created time, link, description,
// goto flag, locked, icon, colour (4 floats), anchor radius, proximity
// radius (a chain), then the sync block (free marks only) and the category.
// GUI thread only.
#include "charts/OverlayObject.h"
#include "core/GraphicsColor.h"
#include "overlays/Syncable.h"

#include <QPointer>

class COverlayRoute;
class QPixmap;

class COverlayMark : public COverlayObject, public CSyncable
{
public:
    enum : int { kTypeId = 20 };

    // Empty mark at (0, 0) with the template values of the default mark (or,
    // while `creating_route` is set, of the default waypoint).
    COverlayMark();
    // A new mark made like `source`: its link, colour, icon, radii, lock and
    // do-not-sync; a fresh sync part, a name numbered from the marks in use.
    COverlayMark(const COverlayMark &source);
    ~COverlayMark() override;

    bool Serialize(IOStream &stream) override;
    int GetTypeId() const override { return kTypeId; }
    bool getLonLatBounds(CBounds &bounds) const override;
    bool WriteGPX(FILE *file) const override;
    // The children of a "wpt" or "rtept" element.
    void WriteGPXContents(FILE *file) const;

    void Map(CMapping &mapping, const CPolynomialProjection &projection) const override;
    void Draw(QPainter *painter, CMapping &mapping) const override;
    // Marks next to one another in the drawing order draw as one run: their
    // icons are laid over the picture together.
    const void *runKey() const override;
    void DrawRun(QPainter *painter, CMapping *const *run, size_t n) const override;
    bool drawnBounds(const CMapping &mapping, FRect &bounds) const override;
    bool drawnExtent(FRect &extent) const override;
    // A label mark's box may reach further than an icon.
    double drawnReach() const override;
    bool isVisible() const override;
    bool onTap(CZentileView *view, const FPoint &screen, const DblPoint &position) override;
    bool onMouseDown(CZentileView *view, const FPoint &screen, const DblPoint &position) override;
    // The menu: a right click remembers the view (true: the view then asks
    // for the menu), onMenuDown builds and shows it at `anchor`.
    bool onRightClick(CZentileView *view, const FPoint &screen, const DblPoint &position) override;
    void onMenuDown(OV_HWND anchor) override;
    // Names that the program made: 'P' and an ASCII digit.
    static bool looksAutomatic(const std::string &name);
    // The view of the last tap or right click on a mark, for its menu (null
    // once that view is gone), and the anchor of the last menu shown.
    static QPointer<CZentileView> mark_menu_ztv;
    static OV_HWND mark_menu_parent_view;

    void SetIcon(const std::string &iconName, const GraphicsColor &iconColor);
    // Makes sure `icon_cache` and `icon_hotspot` are set: the mark's icon,
    // else the default icon, else "Flag".
    void LoadIcon() const;
    // The same sync data (free marks only) and a position within 1.7e-5
    // degrees in latitude and in longitude.
    bool sameData(const COverlayMark &other) const;
    std::string getSubText(const CSimpleGrid &grid) const override;
    bool isLocked() const;
    // This mark is the one navigation steers to.
    bool isNavigatingToMark() const;
    void ClearData();
    // Becomes a waypoint of `owner` (type 5), or a free mark again (null).
    void setRoute(COverlayRoute *owner);

    double lat = 0;
    double lon = 0;
    std::string link;
    COverlayRoute *route = nullptr;
    uint8_t goto_target = 0;
    uint8_t alarm_shown = 0;
    GraphicsColor color;
    std::string icon;
    float anchor_radius = 0;
    float proximity_radius = 0;
    mutable QPixmap *icon_cache = nullptr;
    mutable FPoint icon_hotspot{0, 0};
    // Run time only: a template that items keep (a drop-mark button's). A
    // goto flag read into it is dropped: a template is never navigated to.
    bool is_template = false;

    // While set, new marks take the default-waypoint template and mark
    // records read are waypoint records (no sync block).
    static bool creating_route;

private:
    class IconBatch;
    void copyTemplate(const COverlayMark &from);
    // Gathers the mark's icon into `batch` (or draws it there with the
    // painter, having flushed the batch) where it goes on the picture pixel
    // for pixel; true when nothing is left to draw, false when the painter
    // must draw the mark.
    bool batchIcon(QPainter *painter, const CMapping &mapping, IconBatch &batch) const;
    // The mark drawn by the painter: its icon scaled, or its text label.
    void drawWithPainter(QPainter *painter, const CMapping &mapping) const;
};
