#pragma once
// The profile item (kind 133): graphs stacked from the bottom up of the
// terrain elevation along a route, the altitude along a track and the speed
// along a track, added from the route and track menus. Pressing or dragging
// on a graph puts a marker line and a label bubble on the sample under the
// pointer and highlights that position on the map views; the selection
// tools move the marker from the map side (IProfileMarker). The graph of the
// followed route shows a red line at the progress along it. Graphs are
// rebuilt on additions, object changes, tile arrivals and at most once per
// 100 ms burst of size changes; drawing only paints the stored polygons.
// Nothing of the graphs is saved with the layout.
// GUI thread only.
#include "views/DisplayView.h"
#include "views/ViewAdaptors.h"

#include "charts/OverlayObject.h"
#include "core/DataSource.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayTrack.h"

#include <QPointF>
#include <QPointer>

#include <vector>

class CDataGotoMark;
class CDisplayProfileItem;
class GXElevationData;

// The window of a profile item ("qrc:/QT/DVI_Profile.qml").
class CDVI_ProfileWindow : public CPaintAdaptor_q
{
    Q_OBJECT
    Q_PROPERTY(bool interactive READ interactive NOTIFY interactiveChanged)
    Q_PROPERTY(bool showMenu READ showMenu WRITE setShowMenu NOTIFY menuChanged)
    Q_PROPERTY(double clicked_x READ clickedX WRITE setClickedX NOTIFY xChanged)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
public:
    explicit CDVI_ProfileWindow(QQuickItem *parent = nullptr) : CPaintAdaptor_q(parent) {}
    ~CDVI_ProfileWindow() override;

    void Destroy() override;

    bool interactive() const;
    bool showMenu() const { return m_showMenu; }
    void setShowMenu(bool show);
    double clickedX() const { return clicked_x; }
    void setClickedX(double x);
    QString label() const { return m_label; }
    void setLabel(const QString &text);

    CDisplayProfileItem *owner = nullptr;
    int graphIndex = -1;
    double clicked_x = -1;
    double navigation_x = -1;

public Q_SLOTS:
    void menuButtonClicked(QQuickItem *button);
    void onMouseDragged(double mouse_x, double mouse_y);
    bool onPressed(int button, double mouse_x, double mouse_y) override;

Q_SIGNALS:
    void interactiveChanged();
    void menuChanged();
    void xChanged();
    void labelChanged();

private:
    QString m_label;
    bool m_showMenu = false;
};

// The graph of one object in a band of the item.
class COverlayProfile
{
public:
    COverlayProfile(CDisplayProfileItem *owner, COverlayObject *object) : object(object), owner(owner) {}
    virtual ~COverlayProfile() = default;
    COverlayProfile(const COverlayProfile &) = delete;
    COverlayProfile &operator=(const COverlayProfile &) = delete;

    // Rebuilds the samples and the polygon for a band of width x height.
    virtual void onUpdate(double width, double height) = 0;
    // Highlights sample `index` on the map and labels it.
    virtual void updateHighlight(int index) = 0;
    virtual bool objectValid() = 0;
    // Whether a published change of `changed` concerns this graph.
    virtual bool concerns(const COverlayObject &changed) const { return &changed == object; }

    void onDraw(QPainter *painter, double bottom, double width, double bandHeight);
    int xToDataIndex(double x);
    double dataIndexToX(int index) const;

    COverlayObject *object;
    std::vector<QPointF> polygon;
    int hint = 0;

protected:
    CDisplayProfileItem *owner;
};

class CRouteElevationProfile : public COverlayProfile, public Listener<GXElevationData>
{
public:
    CRouteElevationProfile(CDisplayProfileItem *owner, COverlayRoute *route);
    // Finds (or makes) the profile item of the current page of `pages` and
    // adds the route's graph to it; nothing when none can be had.
    static void showRouteProfile(COverlayRoute *route, CDisplayViewPageSet *pages);

    void onUpdate(double width, double height) override;
    void updateHighlight(int index) override;
    bool objectValid() override;
    void OnUpdate(GXElevationData &) override;

    // The polygon of samples for a band W x H: empty unless there are two
    // samples, W and H are 2 or more and the heights differ.
    void setPolygonForWindow(double W, double H);

    std::vector<COverlayRoute::ProfilePointData> samples;
};

// A graph of a track, keyed on the track: its object is the track's last
// section (which the recording extends), and it is dropped when the track is
// deleted or no longer holds that section.
class CTrackProfile : public COverlayProfile, public Listener<COverlayTrack>
{
public:
    CTrackProfile(CDisplayProfileItem *owner, COverlayTrack *track);
    void updateHighlight(int index) override;
    bool objectValid() override;
    bool concerns(const COverlayObject &changed) const override;
    void OnUpdate(COverlayTrack &track) override;

    COverlayTrack *track;
    std::vector<COverlayTrack::ProfilePointData> samples;

protected:
    // The polygon of the samples over [d_0 or 0, d_last] for width x height.
    void buildPolygon(double width, double height, bool fromFirst);
    // Whether `section` is still one of the track's.
    bool holds(const CTrackSection *section) const;
};

class CTrackAltitudeProfile : public CTrackProfile
{
public:
    using CTrackProfile::CTrackProfile;
    static void showTrackAltitudeProfile(COverlayTrack *track, CDisplayViewPageSet *pages);
    void onUpdate(double width, double height) override;
};

class CTrackSpeedProfile : public CTrackProfile
{
public:
    using CTrackProfile::CTrackProfile;
    static void showProfile(COverlayTrack *track, CDisplayViewPageSet *pages);
    void onUpdate(double width, double height) override;
};

class CDisplayProfileItem : public CDisplayView::CItemDraw,
                            public Listener<COverlayObject>,
                            public Listener<CDataGotoMark>
{
public:
    static constexpr int kTypeId = 133;

    class CSettings : public CDisplayView::CItemSettings
    {
    public:
        using CItemSettings::CItemSettings;
        CDisplayView::CItem *CreateItem(CDisplayView::IWindow &window) override;
    };

    CDisplayProfileItem(CSettings &settings, CDisplayView::IWindow &pageWindow);
    ~CDisplayProfileItem() override;

    // The item that the marker entry points address.
    static CDisplayProfileItem *clickedItem;
    static CDisplayProfileItem *findProfileItemToUse(CDisplayViewPageSet *pages);
    // The point `along` metres of `total` on `object`'s graph is marked; a
    // total that is not positive marks nothing.
    static void highlightProfilePoint(const COverlayObject *object, double along, double total);
    static void clearTheClickPoint();

    void addProfile(COverlayProfile *profile);
    void removeClickedProfile();
    void removeAll();
    void updateAll();
    double heightOfEachProfile() const;
    void Invalidate();
    void clearClickPoint();
    void updateHighlight();

    void addMenus(CActionSheetMenu &menu, OV_HWND anchor) override;
    void onDraw(QPainter *painter, double width, double height) override;
    void OnUpdate(COverlayObject &object) override;
    void OnUpdate(CDataGotoMark &data) override;

    CDVI_ProfileWindow *profileWindow() const { return m_window; }
    const std::vector<COverlayProfile *> &profiles() const { return m_profiles; }
    double lastWidth() const { return m_lastWidth; }
    // A rebuild for a new size is waiting for its 100 ms.
    bool refreshPending() const { return m_refreshPending; }

    COverlayObject *clickedObject = nullptr;

private:
    friend class CDVI_ProfileWindow;
    void deleteProfileAt(size_t index);

    std::vector<COverlayProfile *> m_profiles;
    QPointer<CDVI_ProfileWindow> m_window;
    double m_lastWidth = 0;
    double m_lastHeight = 0;
    bool m_refreshPending = false;
};

// Installs kind 133's settings and the profile marker of the selection tools.
void installProfileKind();
