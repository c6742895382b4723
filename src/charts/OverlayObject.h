#pragma once
// COverlayObject: the base of every map object (marks, routes, track
// sections, AIS targets, the own ship). The chart view keeps one CMapping per
// shown object, ordered by the object's key, and drives mapping, drawing and
// input through the virtual operations here. Objects publish their changes
// on the data bus (Listener<COverlayObject>). COverlayManager is the base of
// every manager that owns map objects.
// GUI thread only.
#include "core/OV_HWND.h"
#include "core/DataSource.h"
#include "core/Geometry.h"

#include <QTransform>

#include <cstdint>
#include <functional>
#include <vector>

class CPolynomialProjection;
class CZentileView;
class QPainter;

class COverlayObject
{
public:
    enum object_type : int32_t { MARK = 0, ROUTE = 1, TRACK_SECTION = 2, AIS_TARGET = 3, GPS_POSITION = 4, ROUTE_WAYPOINT = 5 };
    enum update_action : int32_t { NONE = 0, ADDED_OR_MOVED = 1, APPEARANCE = 2, DELETED = 3, ALL_CLEARED = 4 };
    // Key prefixes of the kinds, in the top 4 bits of the key: the view draws
    // in ascending key order and hit-tests in descending order.
    enum : unsigned { ROUTE_PREFIX = 2, TRACK_SECTION_PREFIX = 4, MARK_PREFIX = 6, AIS_PREFIX = 10, GPS_PREFIX = 12 };

    // The map view's transform between chart image and screen.
    struct CViewParams
    {
        int32_t level = 0;
        double scale = 1;    // screen pixels per image pixel
        double offset_x = 0; // image point at the screen origin
        double offset_y = 0;
        FRect visible;       // image rectangle covered by the screen
        uint64_t moves = 0;  // counts the view's moves: screen points mapped before the last are stale

        void ImageToScreen(double x, double y, double &sx, double &sy) const
        {
            sx = (x - offset_x) * scale;
            sy = (y - offset_y) * scale;
        }
        void ImageToScreen(const FRect &image, FRect &screen) const;
        void ScreenToImage(double sx, double sy, double &x, double &y) const
        {
            x = sx / scale + offset_x;
            y = sy / scale + offset_y;
        }
        void ScreenToImage(const FRect &screen, FRect &image) const;
        // Moves the view by a screen delta; leaves the delta actually applied.
        void ApplyDelta(double &dx, double &dy);
        // Puts image point (x, y) under screen point (sx, sy).
        void AdjustOffset(double sx, double sy, double x, double y);
    };

    // One object's cached image and screen points in one view.
    struct CMapping
    {
        enum : int32_t { HIT_NONE = 0, HIT_POINTS = 1, HIT_POLYLINE = 2, HIT_ALWAYS = 4 };

        const COverlayObject *object = nullptr;
        FRect bounds{2147483647.0, 2147483647.0, 2147483647.0, 2147483647.0};
        std::vector<FPoint> image;
        std::vector<FPoint> screen;
        int32_t kind = HIT_NONE;
        int32_t count = 0;
        uint64_t screen_moves = 0; // the view's `moves` when `screen` was mapped
        // The object's drawnExtent() when it was mapped, if it had one.
        FRect extent{0, 0, 0, 0};
        bool has_extent = false;
        // The object's drawnReach() when it was mapped.
        double reach = 0;

        void clear();
        void set_bounds();
        void move_screen() { screen.clear(); }
        // Whether the object lies in the image rectangle `clip`.
        bool overlaps(const FRect &clip) const { return !image.empty() && bounds.IsOverlapping(clip); }
        // Whether to draw the object in a view of `clip`: what map_to_screen
        // answers, told without mapping.
        bool shows_in(const FRect &clip) const { return showsIn(kind == HIT_ALWAYS, !image.empty(), bounds, clip); }
        // The rule of shows_in, for a mapping told by its parts: drawn
        // wherever the view is, or it has points and their image `bounds`
        // meet `clip`.
        static bool showsIn(bool always, bool hasPoints, const FRect &bounds, const FRect &clip)
        {
            return always || (hasPoints && bounds.IsOverlapping(clip));
        }
        // Whether to draw the object; fills the screen points when needed.
        bool map_to_screen(const CViewParams &view);
        bool map_to_screen(const FRect &clip, const QTransform &imageToDevice);
        // `tolerance` is a squared distance in screen pixels.
        bool HitTest_mapped(float x, float y, double tolerance) const;
    };

    COverlayObject(unsigned keyPrefix, object_type type);
    COverlayObject(const COverlayObject &other);
    COverlayObject &operator=(const COverlayObject &) = delete;
    virtual ~COverlayObject();

    virtual void Map(CMapping &mapping, const CPolynomialProjection &projection) const = 0;
    virtual void MapToScreen(CMapping &mapping) const {}
    virtual void Draw(QPainter *painter, CMapping &mapping) const = 0;
    // Objects that follow one another in the drawing order and give the same
    // non-null runKey() form a run, drawn by its first object's DrawRun in
    // one go with the pixels of drawing each in turn with Draw (what the
    // objects of a run share, a pen, is set up once). By default each
    // object of the run is drawn by its own Draw.
    virtual const void *runKey() const { return nullptr; }
    virtual void DrawRun(QPainter *painter, CMapping *const *run, size_t n) const;
    // The screen rectangle that Draw may touch for a mapped `mapping`, for
    // drawing only part of a frame; false when the object cannot tell, and
    // then it is drawn whenever any part of the frame is.
    virtual bool drawnBounds(const CMapping &mapping, FRect &bounds) const { return false; }
    // For an object drawn at its one image point with pixels that depend on
    // nothing but itself: the screen rectangle, relative to that point, that
    // Draw may touch. A move, hiding or removal of such an object draws the
    // layer again only where it was and where it is. False (the default)
    // when the object cannot tell; then any change draws the whole layer.
    virtual bool drawnExtent(FRect &extent) const { return false; }
    // How far (screen pixels) Draw may touch beyond the object's points, at
    // most: a long name's box, a track's pen. 0 when the object cannot tell;
    // then it stays within a view's usual reach.
    virtual double drawnReach() const { return 0; }
    virtual bool isVisible() const { return true; }
    virtual bool onTap(CZentileView *view, const FPoint &screen, const DblPoint &position) { return false; }
    virtual bool onMouseDown(CZentileView *view, const FPoint &screen, const DblPoint &position) { return false; }
    virtual bool onMouseMove(CZentileView *view, const FPoint &screen, const DblPoint &position) { return false; }
    virtual void onMouseUp(CZentileView *view) {}
    virtual void onMenuDown(OV_HWND anchor) {}
    virtual bool onRightClick(CZentileView *view, const FPoint &screen, const DblPoint &position) { return false; }

    // Publishes the object with `action`; nothing once it published 3. An
    // object that owns others (a route its waypoints) publishes them too.
    virtual void Dispatch(update_action action);
    uint32_t GetKey() const { return m_keyPrefix | m_number; }
    object_type type() const { return m_type; }
    update_action lastAction() const { return m_lastAction; }

protected:
    // A mark becomes a route waypoint (and back) without a new key.
    void setType(object_type type) { m_type = type; }

private:
    friend class COverlayManager;
    static uint32_t allocateNumber();
    static void releaseNumber(uint32_t number);

    object_type m_type;
    update_action m_lastAction = NONE;
    uint32_t m_keyPrefix;
    uint32_t m_number;
};

// Draws the visible mappings of one frame, handed over in drawing order,
// gathering runs of objects that draw together (COverlayObject::runKey).
// Whatever is drawn after the mappings waits for flush() (or the end of the
// queue), which draws the run still gathered.
class COverlayDrawQueue
{
public:
    explicit COverlayDrawQueue(QPainter *painter) : m_painter(painter) {}
    ~COverlayDrawQueue() { flush(); }
    COverlayDrawQueue(const COverlayDrawQueue &) = delete;
    COverlayDrawQueue &operator=(const COverlayDrawQueue &) = delete;

    // `mapping` must stay in place, with its screen points, until flushed.
    void draw(COverlayObject::CMapping &mapping);
    void flush();

private:
    QPainter *m_painter;
    const void *m_key = nullptr;
    std::vector<COverlayObject::CMapping *> m_run;
};

// Base of every manager of map objects. The managers form one list headed by
// `first`; a manager links itself in at construction and out at destruction.
class COverlayManager
{
public:
    COverlayManager();
    virtual ~COverlayManager();
    COverlayManager(const COverlayManager &) = delete;
    COverlayManager &operator=(const COverlayManager &) = delete;

    virtual void forEachVisibleOverlay(const std::function<void(COverlayObject &)> &fn) = 0;

    // Replays every visible object of every manager to `listener` as if it
    // had been published with `action`.
    static void GetUpdatesForAll(COverlayObject::update_action action, Listener<COverlayObject> &listener);

    static COverlayManager *first;
    COverlayManager *next() const { return m_next; }

private:
    COverlayManager *m_next = nullptr;
};
