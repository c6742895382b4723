/*
 * Keeps each live object's number unique, tells listeners what happened to an object, and batches
 * drawing of neighbouring mappings that share a run key. It also converts between image and screen
 * coordinates so offsets stay on whole pixels, maps a mapping's points to the screen only when
 * needed, and hit-tests them. Managers link themselves into one global list, walked to replay
 * updates to a listener.
 */
#include "charts/OverlayObject.h"

#include <cmath>
#include <unordered_set>

namespace {
// Numbers of the live objects; keys are unique among them.
std::unordered_set<uint32_t> &liveNumbers()
{
    static std::unordered_set<uint32_t> s;
    return s;
}
uint32_t nextNumber = 1;
} // namespace

uint32_t COverlayObject::allocateNumber()
{
    auto &live = liveNumbers();
    // Skips numbers in use and zero; the mask keeps numbers in the low 28 bits, below the key
    // prefix shifted up by 28, and wraps 0x0FFFFFFF round to 0, which is then skipped.
    while (live.count(nextNumber) || nextNumber == 0)
        nextNumber = (nextNumber + 1) & 0x0FFFFFFFu;
    const uint32_t n = nextNumber;
    live.insert(n);
    nextNumber = (nextNumber + 1) & 0x0FFFFFFFu;
    return n;
}

void COverlayObject::releaseNumber(uint32_t number)
{
    liveNumbers().erase(number);
}

COverlayObject::COverlayObject(unsigned keyPrefix, object_type type)
    : m_type(type), m_keyPrefix(keyPrefix << 28), m_number(allocateNumber())
{
}

// A copy gets a number of its own and starts with no action, so it neither shares the original's
// number nor inherits a DELETED state.
COverlayObject::COverlayObject(const COverlayObject &other)
    : m_type(other.m_type), m_lastAction(NONE), m_keyPrefix(other.m_keyPrefix), m_number(allocateNumber())
{
}

COverlayObject::~COverlayObject()
{
    // Listeners hear DELETED once: not again if it was already dispatched.
    if (m_lastAction != DELETED)
        Dispatch(DELETED);
    releaseNumber(m_number);
}

void COverlayObject::Dispatch(update_action action)
{
    // Once DELETED has gone out, later actions are dropped and nothing more is published.
    if (m_lastAction == DELETED)
        return;
    m_lastAction = action;
    Listener<COverlayObject>::Publish(*this);
}

// ---- Drawing in runs ------------------------------------------------------------

void COverlayObject::DrawRun(QPainter *painter, CMapping *const *run, size_t n) const
{
    for (size_t i = 0; i < n; ++i)
        run[i]->object->Draw(painter, *run[i]);
}

void COverlayDrawQueue::draw(COverlayObject::CMapping &mapping)
{
    // Consecutive mappings with the same non-null run key gather into one run; a new key, a null
    // key or a missing object flushes the run first, so objects still draw in queue order.
    const void *key = mapping.object ? mapping.object->runKey() : nullptr;
    if (!key || key != m_key)
        flush();
    if (!mapping.object)
        return;
    if (!key) {
        mapping.object->Draw(m_painter, mapping);
        return;
    }
    m_key = key;
    m_run.push_back(&mapping);
}

void COverlayDrawQueue::flush()
{
    // The run's first object draws the whole run; the default DrawRun draws each mapping in turn.
    if (!m_run.empty())
        m_run.front()->object->DrawRun(m_painter, m_run.data(), m_run.size());
    m_run.clear();
    m_key = nullptr;
}

// ---- View transform ----------------------------------------------------------

void COverlayObject::CViewParams::ImageToScreen(const FRect &image, FRect &screen) const
{
    ImageToScreen(image.left, image.top, screen.left, screen.top);
    ImageToScreen(image.right, image.bottom, screen.right, screen.bottom);
}

void COverlayObject::CViewParams::ScreenToImage(const FRect &screen, FRect &image) const
{
    ScreenToImage(screen.left, screen.top, image.left, image.top);
    ScreenToImage(screen.right, screen.bottom, image.right, image.bottom);
}

// The offset stays on whole pixels of the coarser grid: image pixels when
// magnified or at level 0, screen pixels when reduced.
void COverlayObject::CViewParams::ApplyDelta(double &dx, double &dy)
{
    const double ox = offset_x, oy = offset_y;
    // dx and dy are rewritten to the delta actually applied. Magnified at scale 2 with offset 10
    // and dx 3.4, round(20 - 3.4) / 2 gives an offset of 8.5 and dx becomes 3. At level 0 or
    // below, scale 0.5 and dx 3.4, round(10 - 6.8) gives 3 and dx becomes 3.5.
    if (level > 0) {
        offset_x = std::round(ox * scale - dx) / scale;
        offset_y = std::round(oy * scale - dy) / scale;
    } else {
        offset_x = std::round(ox - dx / scale);
        offset_y = std::round(oy - dy / scale);
    }
    dx = (ox - offset_x) * scale;
    dy = (oy - offset_y) * scale;
}

void COverlayObject::CViewParams::AdjustOffset(double sx, double sy, double x, double y)
{
    // Puts image point (x, y) at screen point (sx, sy), rounded on the same grid as ApplyDelta.
    if (level > 0) {
        offset_x = std::round(x * scale - sx) / scale;
        offset_y = std::round(y * scale - sy) / scale;
    } else {
        offset_x = std::round(x - sx / scale);
        offset_y = std::round(y - sy / scale);
    }
}

// ---- Mapping -------------------------------------------------------------------

void COverlayObject::CMapping::clear()
{
    image.clear();
    screen.clear();
    kind = HIT_NONE;
    count = 0;
    bounds = FRect{2147483647.0, 2147483647.0, 2147483647.0, 2147483647.0};
    has_extent = false;
}

// Points at exactly (0, 0) stand for "no position" and are left out.
void COverlayObject::CMapping::set_bounds()
{
    // Starts inverted so the first usable point sets all four sides; with none, left stays above
    // right.
    FRect b{2147483647.0, 2147483647.0, -2147483648.0, -2147483648.0};
    for (const FPoint &p : image) {
        if (p.x == 0 && p.y == 0)
            continue;
        b.left = std::min(b.left, p.x);
        b.top = std::min(b.top, p.y);
        b.right = std::max(b.right, p.x);
        b.bottom = std::max(b.bottom, p.y);
    }
    bounds = b;
}

bool COverlayObject::CMapping::map_to_screen(const CViewParams &view)
{
    // Outside the visible area only an always-drawn mapping counts as drawable, and its screen
    // points are left as they were.
    if (!overlaps(view.visible))
        return kind == HIT_ALWAYS;
    // The screen points are reused while their count matches and the view has not moved since;
    // otherwise they are mapped again and the object may adjust them.
    if (screen.size() == image.size() && screen_moves == view.moves)
        return true;
    screen_moves = view.moves;
    screen.resize(image.size());
    for (size_t i = 0; i < image.size(); ++i)
        view.ImageToScreen(image[i].x, image[i].y, screen[i].x, screen[i].y);
    if (object)
        object->MapToScreen(*this);
    return true;
}

bool COverlayObject::CMapping::map_to_screen(const FRect &clip, const QTransform &imageToDevice)
{
    if (!overlaps(clip))
        return kind == HIT_ALWAYS;
    // This path redoes the mapping only when the point count differs.
    if (screen.size() == image.size())
        return true;
    screen.resize(image.size());
    for (size_t i = 0; i < image.size(); ++i)
        imageToDevice.map(image[i].x, image[i].y, &screen[i].x, &screen[i].y);
    if (object)
        object->MapToScreen(*this);
    return true;
}

bool COverlayObject::CMapping::HitTest_mapped(float x, float y, double tolerance) const
{
    switch (kind) {
    case HIT_POINTS: {
        // At most `count` points are tested, a negative count as none; `tolerance` is compared
        // with the squared distance.
        const size_t n = std::min(size_t(std::max(count, 0)), screen.size());
        for (size_t i = 0; i < n; ++i) {
            const float dx = x - float(screen[i].x), dy = y - float(screen[i].y);
            if (dx * dx + dy * dy < tolerance)
                return true;
        }
        // An object drawn as an icon at its one point is hit anywhere on the
        // icon, not only at its point (the foot of a mark's pole).
        if (has_extent && n == 1) {
            const float dx = x - float(screen[0].x), dy = y - float(screen[0].y);
            return dx >= extent.left && dx <= extent.right && dy >= extent.top && dy <= extent.bottom;
        }
        return false;
    }
    case HIT_POLYLINE:
        return pointIsNearerThan(screen, x, y, float(tolerance));
    case HIT_ALWAYS:
        return true;
    default:
        return false;
    }
}

// ---- Managers ------------------------------------------------------------------

COverlayManager *COverlayManager::first = nullptr;

// Each manager adds itself at the head; the destructor unlinks it through a pointer to the link.
COverlayManager::COverlayManager() : m_next(first)
{
    first = this;
}

COverlayManager::~COverlayManager()
{
    for (COverlayManager **p = &first; *p; p = &(*p)->m_next) {
        if (*p == this) {
            *p = m_next;
            break;
        }
    }
}

void COverlayManager::GetUpdatesForAll(COverlayObject::update_action action, Listener<COverlayObject> &listener)
{
    for (COverlayManager *m = first; m; m = m->m_next) {
        m->forEachVisibleOverlay([&](COverlayObject &object) {
            // The action is set directly, not through Dispatch, so only `listener` hears it and
            // the DELETED guard does not apply.
            object.m_lastAction = action;
            listener.OnUpdate(object);
        });
    }
}
