#pragma once
// The on-chart selection tools: tapping a mark, a route waypoint or a track
// makes one tool for it, with a bubble above the object ("OverlayTool.qml")
// showing its label (name, distance and bearing, position, elevation) and,
// on touch screens, a menu button and a move handle. Pressing and dragging
// a mark moves it; dragging a selected track slides the bubble along it.
// The route drawing tool (no bubble) adds waypoints along a freehand drag.
// `CSelectionTools` serves the overlays' selection seam; start-up installs
// it. GUI thread only.
#include "charts/OverlayTool.h"
#include "core/DataRecords.h"
#include "core/DataSource.h"
#include "core/Geometry.h"
#include "core/SimpleGrid.h"
#include "overlays/OverlayServices.h"

#include <QPointer>
#include <QQuickItem>

#include <string>

class COverlayMark;
class COverlayRoute;
class COverlayToolItem;
class CTrackSection;
class GXElevationData;
class QPixmap;

// A tool with a bubble: places it on the object's anchor at every redraw and
// scroll, builds its label when the object changes.
class CBubbleTool : public COverlayTool, public Listener<COverlayObject>
{
public:
    // `withBubble` false: a tool without one (route drawing).
    CBubbleTool(CZentileView *view, COverlayObject *mark, COverlayObject *route, bool withBubble);
    ~CBubbleTool() override;

    void OnUpdate(COverlayObject &object) override;
    void onScroll(double dx, double dy) override;
    // The shared part of onDraw: the anchor follows point `index` of the
    // mapping while the bubble is not dragged; deselects when the object has
    // no such point any more.
    void onDrawLocked(QPainter *painter, COverlayObject::CMapping &mapping, bool locked, int index);

    COverlayToolItem *bubble() const { return m_bubble; }
    // Where the bubble was last placed (screen pixels).
    double last_x = -1000;
    double last_y = -1000;

protected:
    // Puts the bubble on the anchor and shows the lock. GUI thread.
    void placeBubble(bool locked);
    // The label shown; reports user activity when it changed.
    void showLabel(const std::string &text);
    QPointer<COverlayToolItem> m_bubble;
    CSimpleGrid m_grid;
};

class CMarkTool : public CBubbleTool, public Listener<CDataGPSPosition>, public Listener<GXElevationData>
{
public:
    CMarkTool(CZentileView *view, COverlayMark *mark);
    ~CMarkTool() override;

    void OnUpdate(COverlayObject &object) override { CBubbleTool::OnUpdate(object); }
    void OnUpdate(CDataGPSPosition &position) override;
    void OnUpdate(GXElevationData &) override { SetLabel(); }
    void OnMenu() override;
    void onDraw(QPainter *painter, COverlayObject::CMapping &mapping) override;
    void SetLabel() override;
    void Move(double dx, double dy) override;

    // Names longer than this many bytes are cut once the distance line shows.
    static constexpr size_t kLongName = 30;
    static constexpr size_t kCutName = 28;

private:
    COverlayMark *mark() const;
    // A waypoint's reference is its neighbour on the route; sets the grid on it.
    void referToNeighbour();

    double m_refX = 0, m_refY = 0;
    double m_markX = 0, m_markY = 0;
    bool m_reverse = false;
};

class CTrackTool : public CBubbleTool
{
public:
    // `tapped`: x longitude, y latitude.
    CTrackTool(CZentileView *view, CTrackSection *section, const DblPoint &tapped);
    ~CTrackTool() override;

    void OnMenu() override;
    void onDraw(QPainter *painter, COverlayObject::CMapping &mapping) override;
    void SetLabel() override;
    void Move(double dx, double dy) override;
    void onRelease() override;
    COverlayObject *GetSelectedMark() override { return nullptr; }
    COverlayObject *GetSelectedTrackSection(COverlayObject **track) override;

    CTrackSection *section() const { return m_section; }
    int index() const { return m_index; }

private:
    CTrackSection *m_section;
    int m_index = -1;
    QPixmap *m_marker = nullptr;
    double m_markerHalf = 0;
};

// Freehand route drawing: every step longer than the click precision adds a
// shaping point (no name, no icon) at the pointer.
class CRouteDrawingTool : public CBubbleTool
{
public:
    CRouteDrawingTool(CZentileView *view, COverlayRoute *route, const FPoint &start);
    void Move(double dx, double dy) override;
    COverlayObject *GetSelectedMark() override { return nullptr; }
};

// The bubble item; its QML file is "OverlayTool.qml".
class COverlayToolItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool dragging READ dragging WRITE setDragging NOTIFY changed)
    Q_PROPERTY(bool showButtons READ showButtons CONSTANT)

public:
    explicit COverlayToolItem(QQuickItem *parent = nullptr);

    QString label() const { return m_label; }
    bool locked() const { return m_locked; }
    bool dragging() const { return m_dragging; }
    void setDragging(bool on);
    bool showButtons() const { return m_showButtons; }

    void setLabel(const QString &text);
    void setLocked(bool on);
    void setShowButtons(bool on) { m_showButtons = on; }
    void setTool(CBubbleTool *tool) { m_tool = tool; }
    // Places the bubble so that `point` (device pixels) lies 38 units below
    // its top, halfway across.
    void setCenterPoint(const FPoint &point);

public Q_SLOTS:
    void onClickPopup();
    void onMoved();

Q_SIGNALS:
    void changed();

private:
    QString m_label;
    bool m_locked = false;
    bool m_dragging = false;
    bool m_showButtons = false;
    CBubbleTool *m_tool = nullptr;
    // The bubble's last position (item units).
    double m_lastX = -1000, m_lastY = -1000;
};

class CSelectionTools : public ISelectionTools
{
public:
    void SelectMark(CZentileView *view, COverlayMark *mark, bool byPress) override;
    void StartRouteDrawing(CZentileView *view, COverlayRoute *route, const FPoint &at) override;
    void RefreshLabel() override;
    void SelectTrack(CZentileView *view, CTrackSection *section, const DblPoint &position) override;
    bool SelectedTrackPoint(CTrackSection *&section, int &index) override;
    bool OnDeleteKeyPressed() override;

    // Installs the one instance.
    static void install();
};

// The first `bytes` bytes of UTF-8 `text` or fewer, never ending inside a
// character.
std::string utf8Prefix(const std::string &text, size_t bytes);
