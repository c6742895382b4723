#include "overlays/OverlayMark.h"

#include "charts/Graphics_Draw.h"
#include "charts/OverlayTool.h"
#include "charts/PolynomialProjection.h"
#include "charts/ZentileView.h"
#include "core/GraphicsResolution.h"
#include "core/SimpleGrid.h"
#include "core/Units.h"
#include "core/utils.h"
#include "overlays/IconManager.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayServices.h"
#include "core/Heartbeat.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <unordered_map>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define OV_BLEND_AVX2 1
#endif

bool COverlayMark::creating_route = false;

namespace {

struct MarkType : CSerializable::Type
{
    MarkType() : Type(COverlayMark::kTypeId) {}
    CSerializable *Create() override { return new COverlayMark; }
};
MarkType s_markType;

} // namespace

COverlayMark::COverlayMark() : COverlayObject(MARK_PREFIX, MARK)
{
    const COverlayMark *waypointTemplate = g_mark_manager.defaultWaypoint();
    if (waypointTemplate && this != waypointTemplate && this != &g_mark_manager.default_mark)
        copyTemplate(creating_route ? *waypointTemplate : g_mark_manager.default_mark);
}

COverlayMark::COverlayMark(const COverlayMark &source) : COverlayObject(source), CSyncable()
{
    copyTemplate(source);
    name = g_mark_manager.DefaultMarkName(source.name);
    category = source.category;
    ExpandDateAndTime(category, 0);
}

void COverlayMark::copyTemplate(const COverlayMark &from)
{
    link = from.link;
    color = from.color;
    icon = from.icon;
    anchor_radius = from.anchor_radius;
    proximity_radius = from.proximity_radius;
    locked = from.locked;
    do_not_sync = from.do_not_sync;
}

COverlayMark::~COverlayMark()
{
    if (COverlayRoute::WP_created_on_MouseDown == this)
        COverlayRoute::WP_created_on_MouseDown = nullptr;
    ClearData();
    if (lastAction() != DELETED)
        COverlayObject::Dispatch(DELETED);
}

void COverlayMark::setRoute(COverlayRoute *owner)
{
    route = owner;
    setType(owner ? ROUTE_WAYPOINT : MARK);
}

bool COverlayMark::Serialize(IOStream &stream)
{
    Section section(stream);
    const bool reading = stream.isReading();
    double fieldTime = created_time;
    // Navigation is this device's own: a cloud record carries the flag
    // cleared, and one read from the cloud leaves the mark's flag alone.
    uint8_t gotoFlag = exchanging && !reading ? 0 : goto_target;
    const bool chain = section.declare(name) && section.declare_fblock(&lat, 8) && section.declare_fblock(&lon, 8) &&
                       section.declare_fblock(&fieldTime, 8) && section.declare(link) &&
                       section.declare(description) && declareFlag(section, gotoFlag, 1) &&
                       declareFlag(section, locked, 2) && section.declare(icon) && section.declarecolor(color) &&
                       section.declare_fblock(&anchor_radius, 4) && section.declare_fblock(&proximity_radius, 4);
    if (reading) {
        if (!creating_route && stream.position() < section.end())
            SerializeSyncable(stream);
    } else if (!route) {
        SerializeSyncable(stream);
    }
    section.declare(category);
    if (reading && !exchanging)
        goto_target = is_template ? 0 : gotoFlag;
    if (reading) {
        if (fieldTime != 0 && fieldTime < created_time)
            created_time = fieldTime;
        icon = CIconManager::to_file_name(icon);
        icon_cache = nullptr;
        if (goto_target && !exchanging)
            g_mark_manager.SetGoto(this);
        if (proximity_radius > 0)
            CMarkManager::enable_alarm_notifications = true;
    }
    return chain;
}

bool COverlayMark::getLonLatBounds(CBounds &bounds) const
{
    bounds.min_x = std::min(bounds.min_x, lon - 0.001);
    bounds.max_x = std::max(bounds.max_x, lon + 0.001);
    bounds.min_y = std::min(bounds.min_y, lat - 0.001);
    bounds.max_y = std::max(bounds.max_y, lat + 0.001);
    return true;
}

bool COverlayMark::isVisible() const
{
    if (route)
        return route->isVisible();
    return visible != 0;
}

bool COverlayMark::isLocked() const { return locked || (route && route->locked); }

void COverlayMark::SetIcon(const std::string &iconName, const GraphicsColor &iconColor)
{
    icon = iconName;
    color = iconColor;
    icon_cache = nullptr;
    SetModifiedNow();
    Dispatch(APPEARANCE);
}

void COverlayMark::ClearData()
{
    proximity_radius = 0;
    lat = 999;
    lon = 999;
    if (COverlayTool::the_tool && COverlayTool::the_tool->GetSelectedMark() == this)
        COverlayTool::Deselect();
    name.clear();
    description.clear();
    link.clear();
    category.clear();
}

void COverlayMark::Map(CMapping &mapping, const CPolynomialProjection &projection) const
{
    mapping.clear();
    mapping.object = this;
    FPoint pixel;
    if (projection.latlong_to_xy(lat, lon, pixel)) {
        mapping.image.push_back(pixel);
        mapping.count = 1;
        mapping.kind = CMapping::HIT_POINTS;
    }
    mapping.set_bounds();
}

void COverlayMark::LoadIcon() const
{
    if (icon_cache)
        return;
    FPoint hot{0, 0};
    QPixmap *image = CIconManager::GetIcon(icon, color, hot);
    if (!image)
        image = CIconManager::GetIcon(route ? CIconManager::default_wp_icon_name : CIconManager::default_mark_icon_name,
                                      color, hot);
    if (!image)
        image = CIconManager::GetIcon("Flag", color, hot);
    icon_cache = image;
    icon_hotspot = hot;
}

namespace {

// An icon with its fully transparent margins cut away, and the place of the
// cut image within the icon. Drawn there, unscaled, it changes exactly the
// pixels the whole icon would (a transparent pixel leaves what is under it
// untouched) with far fewer rows and columns to blend; with thousands of
// marks on screen that blending is most of the frame.
struct TrimmedIcon
{
    QImage image; // null when the icon has no visible pixel
    // The same in the byte order of the scene graph's painted pictures,
    // made when first drawn on one: a layout of its own would have each
    // pixel converted on the way.
    QImage rgba;
    int dx = 0;
    int dy = 0;

    const QImage &imageFor(const QPainter *painter)
    {
        const QPaintDevice *device = painter->device();
        if (device && device->devType() == QInternal::Image &&
            static_cast<const QImage *>(device)->format() == QImage::Format_RGBA8888_Premultiplied) {
            if (rgba.isNull() && !image.isNull())
                rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
            return rgba;
        }
        return image;
    }
};

// Trimmed icons by the icon's cache key, which changes whenever an icon's
// pixels do; there is one icon per icon name and colour in use. The
// returned entry lasts until the next call.
std::unordered_map<qint64, TrimmedIcon> &trimmedIcons()
{
    static std::unordered_map<qint64, TrimmedIcon> trimmed;
    return trimmed;
}

// Whether the next trimmedIcon() call may drop every entry (icons dropped
// from the icon cache leave theirs behind), and with them the pixels of
// those returned before.
bool trimmedIconsFull()
{
    return trimmedIcons().size() >= 4096;
}

TrimmedIcon &trimmedIcon(const QPixmap &icon)
{
    auto &trimmed = trimmedIcons();
    if (trimmedIconsFull())
        trimmed.clear();
    auto [it, fresh] = trimmed.try_emplace(icon.cacheKey());
    if (!fresh)
        return it->second;
    const QImage image = icon.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right >= 0) {
        it->second.image = image.copy(left, top, right - left + 1, bottom - top + 1);
        it->second.dx = left;
        it->second.dy = top;
    }
    return it->second;
}

// Whether `icon` goes on the device pixel for pixel (no scaling on either
// side) and blended over what is there, so that its trimmed form may stand
// in for it. A painter scaled by 1 / ratio on a device of that pixel ratio
// draws device pixel for device pixel too. The smoothing hint (the scene
// graph's pictures have it) changes nothing there: the raster engine puts
// an unscaled picture on the nearest whole pixels all the same.
bool drawsUnscaled(const QPainter *painter, const QPixmap *icon)
{
    return icon->devicePixelRatio() == 1 && painter->deviceTransform().type() <= QTransform::TxTranslate &&
           painter->compositionMode() == QPainter::CompositionMode_SourceOver;
}

// The font of a label mark's text, made at the resolution of the first
// label drawn.
const QFont &labelFont()
{
    static QFont *font = nullptr;
    if (!font)
        font = new QFont("Arial", int(12 * graphicsResolution));
    return *font;
}

// The text a label mark shows instead of an icon; null when none.
const std::string *labelText(const COverlayMark &mark)
{
    const std::string *text = mark.icon == "Name" ? &mark.name : mark.icon == "Notes" ? &mark.description : nullptr;
    return text && !text->empty() ? text : nullptr;
}

// A label's rounded box around its text's rectangle.
QRectF labelBox(const QRectF &textRect)
{
    const double m = 5 * graphicsResolution;
    QRectF box = textRect.adjusted(-m, -m, m, m);
    if (box.height() > box.width()) {
        const QPointF centre = box.center();
        box.setWidth(box.height());
        box.moveCenter(centre);
    }
    return box;
}

// One byte times a / 255, rounded as the raster engine rounds it.
inline quint32 byteMul(quint32 c, quint32 a)
{
    const quint32 t = c * a;
    return (t + (t >> 8) + 0x80) >> 8;
}

// Premultiplied pixels of `src` laid over `dst` (source over), with the
// raster engine's own arithmetic: a transparent pixel leaves `dst`, an
// opaque one replaces it, any other adds `dst` times its remaining
// transparency. Alpha is the top byte in either byte order of the pixels.
inline void blendRow(quint32 *dst, const quint32 *src, int n)
{
    int x = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128(), alphaMask = _mm_set1_epi32(int(0xFF000000u));
    const __m128i half = _mm_set1_epi16(0x80), full = _mm_set1_epi32(255);
    for (; x + 4 <= n; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x));
        const __m128i sa = _mm_and_si128(s, alphaMask);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, zero)) == 0xFFFF)
            continue;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, alphaMask)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), s);
            continue;
        }
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + x));
        const __m128i ia = _mm_sub_epi32(full, _mm_srli_epi32(s, 24));
        const __m128i ia2 = _mm_or_si128(ia, _mm_slli_epi32(ia, 16));
        __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(ia2, ia2));
        __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(ia2, ia2));
        lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), half), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), half), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_add_epi8(s, _mm_packus_epi16(lo, hi)));
    }
#endif
    for (; x < n; ++x) {
        const quint32 s = src[x], a = s >> 24;
        if (a == 255) {
            dst[x] = s;
        } else if (a != 0) {
            const quint32 d = dst[x], ia = 255 - a;
            dst[x] = s + (byteMul(d & 0xFF, ia) | byteMul((d >> 8) & 0xFF, ia) << 8 |
                          byteMul((d >> 16) & 0xFF, ia) << 16 | byteMul(d >> 24, ia) << 24);
        }
    }
}

#ifdef OV_BLEND_AVX2
// The same, eight pixels at a time where the processor has the
// instructions for it (the arithmetic is the same, lane by lane).
__attribute__((target("avx2"))) void blendRowAvx2(quint32 *dst, const quint32 *src, int n)
{
    int x = 0;
    const __m256i zero = _mm256_setzero_si256(), alphaMask = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i half = _mm256_set1_epi16(0x80), full = _mm256_set1_epi32(255);
    for (; x + 8 <= n; x += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + x));
        const __m256i sa = _mm256_and_si256(s, alphaMask);
        if (uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, zero))) == 0xFFFFFFFFu)
            continue;
        if (uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, alphaMask))) == 0xFFFFFFFFu) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x), s);
            continue;
        }
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst + x));
        const __m256i ia = _mm256_sub_epi32(full, _mm256_srli_epi32(s, 24));
        const __m256i ia2 = _mm256_or_si256(ia, _mm256_slli_epi32(ia, 16));
        __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi32(ia2, ia2));
        __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi32(ia2, ia2));
        lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(lo, _mm256_srli_epi16(lo, 8)), half), 8);
        hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(hi, _mm256_srli_epi16(hi, 8)), half), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x), _mm256_add_epi8(s, _mm256_packus_epi16(lo, hi)));
    }
    blendRow(dst + x, src + x, n - x);
}
#endif

} // namespace

// Icons laid over the painter's picture without the painter, when nothing
// but the pixels themselves is in the way: an image of the icon's own pixel
// layout, no clip, full opacity. The painter's call costs more than the
// blend of a small icon, and a frame of thousands of marks makes that most
// of its time. The icons gathered are blended when flushed, band of rows by
// band of rows, each band's icons in the order they came: every pixel meets
// the same icons in the same order as drawing them one by one, while the
// rows being blended stay in the cache (the picture is far larger than the
// cache and the marks lie all over it). Whatever the painter draws after
// them waits for flush().
class COverlayMark::IconBatch
{
public:
    explicit IconBatch(QPainter *painter)
    {
        QPaintDevice *device = painter->device();
        if (!device || device->devType() != QInternal::Image || painter->hasClipping() || painter->opacity() != 1)
            return;
        auto *image = static_cast<QImage *>(device);
        if (image->depth() != 32 || image->isNull())
            return;
        m_target = image;
    }
    IconBatch(const IconBatch &) = delete;
    IconBatch &operator=(const IconBatch &) = delete;
    ~IconBatch() { flush(); }

    // Whether `icon` can go in without the painter.
    bool takes(const QImage &icon) const
    {
        return m_target && icon.depth() == 32 && icon.format() == m_target->format();
    }
    // `icon` at device pixel `at`; its pixels must stay as they are until
    // flushed.
    void add(const QPoint &at, const QImage &icon)
    {
        const QRect area = QRect(at, icon.size()).intersected(m_target->rect());
        if (area.isEmpty())
            return;
        m_icons.push_back(Icon{area, icon.constBits() + qsizetype(area.top() - at.y()) * icon.bytesPerLine() +
                                         qsizetype(area.left() - at.x()) * 4,
                               icon.bytesPerLine()});
    }
    void flush();

private:
    // Blends the icons gathered, band by band, into the target's pixels.
    template <void (*BlendRow)(quint32 *, const quint32 *, int)>
    void blendBands(uchar *bits, qsizetype stride, int height) const;
#ifdef OV_BLEND_AVX2
    void blendBandsAvx2(uchar *bits, qsizetype stride, int height) const;
#endif

    struct Icon
    {
        QRect area;         // on the target, within it
        const uchar *first; // the icon's pixel at the area's top left
        qsizetype stride;
    };
    // Rows of a band: a band of a full-width frame is a few hundred
    // kilobytes.
    static constexpr int kBand = 32;

    QImage *m_target = nullptr;
    std::vector<Icon> m_icons;
    std::vector<Icon> m_banded;
    std::vector<uint32_t> m_start, m_next;
};

template <void (*BlendRow)(quint32 *, const quint32 *, int)>
inline __attribute__((always_inline)) void COverlayMark::IconBatch::blendBands(uchar *bits, qsizetype stride,
                                                                              int height) const
{
    const int bands = int(m_start.size()) - 1;
    for (int b = 0; b < bands; ++b) {
        const int top = b * kBand, bottom = std::min(top + kBand, height);
        const uint32_t first = m_start[size_t(b)], last = m_start[size_t(b) + 1];
        // The next band's rows are asked for a little with each icon of
        // this one, so that they arrive while this one is blended.
        const uchar *ahead = bits + bottom * stride, *aheadEnd = bits + std::min(bottom + kBand, height) * stride;
        const qsizetype step = last > first ? ((aheadEnd - ahead) / (last - first) + 63) & ~qsizetype(63) : 0;
        for (uint32_t k = first; k < last; ++k) {
            const Icon &icon = m_banded[k];
            for (const uchar *end = std::min(ahead + step, aheadEnd); ahead < end; ahead += 64)
                __builtin_prefetch(ahead, 1);
            const int from = std::max(icon.area.top(), top), to = std::min(icon.area.bottom() + 1, bottom);
            for (int y = from; y < to; ++y)
                BlendRow(reinterpret_cast<quint32 *>(bits + y * stride) + icon.area.left(),
                         reinterpret_cast<const quint32 *>(icon.first + (y - icon.area.top()) * icon.stride),
                         icon.area.width());
        }
    }
}

#ifdef OV_BLEND_AVX2
__attribute__((target("avx2"))) void COverlayMark::IconBatch::blendBandsAvx2(uchar *bits, qsizetype stride,
                                                                            int height) const
{
    blendBands<blendRowAvx2>(bits, stride, height);
}
#endif

void COverlayMark::IconBatch::flush()
{
    if (m_icons.empty())
        return;
    const int height = m_target->height(), bands = (height + kBand - 1) / kBand;
    // Each icon under every band it reaches, in the order they came, laid
    // out band after band so that blending a band reads its icons straight
    // through.
    m_start.assign(size_t(bands) + 1, 0);
    for (const Icon &icon : m_icons)
        for (int b = icon.area.top() / kBand; b <= icon.area.bottom() / kBand; ++b)
            ++m_start[size_t(b) + 1];
    for (int b = 0; b < bands; ++b)
        m_start[size_t(b) + 1] += m_start[size_t(b)];
    m_next.assign(m_start.begin(), m_start.end() - 1);
    m_banded.resize(m_start.back());
    for (const Icon &icon : m_icons)
        for (int b = icon.area.top() / kBand; b <= icon.area.bottom() / kBand; ++b)
            m_banded[m_next[size_t(b)]++] = icon;
    // The painter writes straight into the image's pixels too: no detach.
    uchar *bits = const_cast<uchar *>(m_target->constBits());
#ifdef OV_BLEND_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        blendBandsAvx2(bits, m_target->bytesPerLine(), height);
    else
#endif
        blendBands<blendRow>(bits, m_target->bytesPerLine(), height);
    m_icons.clear();
}

const void *COverlayMark::runKey() const
{
    static const char marks = 0;
    return &marks;
}

void COverlayMark::Draw(QPainter *painter, CMapping &mapping) const
{
    CMapping *one = &mapping;
    DrawRun(painter, &one, 1);
}

void COverlayMark::DrawRun(QPainter *painter, CMapping *const *run, size_t n) const
{
    IconBatch batch(painter);
    for (size_t i = 0; i < n; ++i) {
        const auto *mark = static_cast<const COverlayMark *>(run[i]->object);
        if (!mark->batchIcon(painter, *run[i], batch)) {
            batch.flush();
            mark->drawWithPainter(painter, *run[i]);
        }
    }
}

bool COverlayMark::batchIcon(QPainter *painter, const CMapping &mapping, IconBatch &batch) const
{
    LoadIcon();
    if (mapping.screen.empty())
        return true;
    if (!icon_cache || CIconManager::isNullIcon(icon_cache) || !drawsUnscaled(painter, icon_cache))
        return false;
    const FPoint &p = mapping.screen.front();
    const float x = float(p.x - icon_hotspot.x), y = float(p.y - icon_hotspot.y);
    const QTransform t = painter->deviceTransform();
    const double deviceX = double(x) * t.m11() + t.dx(), deviceY = double(y) * t.m22() + t.dy();
    constexpr double kFar = 1 << 24; // wherever a pixel position may be rounded to an int
    if (!(std::fabs(deviceX) < kFar && std::fabs(deviceY) < kFar))
        return false;
    // Dropping the trimmed icons would drop the pixels of those gathered.
    if (trimmedIconsFull())
        batch.flush();
    TrimmedIcon &trimmed = trimmedIcon(*icon_cache);
    const QImage &image = trimmed.imageFor(painter);
    if (image.isNull())
        return true;
    // The whole icon lands on the device pixel nearest its corner, halves
    // rounded up, which moves with the picture's origin (a strip of a pan
    // is drawn on a picture of its own; rounding halves away from zero
    // would put an icon across the strip's left or top edge a pixel off);
    // the trimmed one goes its offset further on.
    const QPoint device(int(std::floor(deviceX + 0.5)) + trimmed.dx, int(std::floor(deviceY + 0.5)) + trimmed.dy);
    if (batch.takes(image)) {
        batch.add(device, image);
        return true;
    }
    batch.flush();
    painter->drawImage(QPointF((device.x() - t.dx()) / t.m11(), (device.y() - t.dy()) / t.m22()), image);
    return true;
}

void COverlayMark::drawWithPainter(QPainter *painter, const CMapping &mapping) const
{
    if (mapping.screen.empty())
        return;
    const FPoint &p = mapping.screen.front();
    if (icon_cache && !CIconManager::isNullIcon(icon_cache)) {
        DrawIcon(painter, float(p.x - icon_hotspot.x), float(p.y - icon_hotspot.y), icon_cache);
        return;
    }
    const std::string *text = labelText(*this);
    if (!text)
        return;
    const QColor fill = color.toQColor();
    const bool dark = fill.red() + fill.green() + fill.blue() < 360;
    painter->save();
    painter->setFont(labelFont());
    const QString label = QString::fromStdString(*text);
    // Centred on a whole device pixel where the painter does not scale: the
    // text is laid out in fixed point, which rounds negative places the
    // other way, so a label across the top or left edge would come out a
    // little different at every pixel it moves.
    QPointF centre(p.x, p.y);
    const QTransform device = painter->deviceTransform();
    if (device.type() <= QTransform::TxTranslate && std::fabs(p.x) < 1e9 && std::fabs(p.y) < 1e9)
        centre = QPointF(std::round(p.x + device.dx()) - device.dx(), std::round(p.y + device.dy()) - device.dy());
    QRectF textRect = painter->boundingRect(QRectF(centre, QSizeF(0, 0)), Qt::AlignCenter, label);
    const QRectF box = labelBox(textRect);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    const double radius = std::min(14 * graphicsResolution, box.height() / 2);
    painter->drawRoundedRect(box, radius, radius);
    painter->setPen(dark ? QColor(255, 255, 255) : QColor(0, 0, 0));
    painter->drawText(textRect, Qt::AlignCenter, label);
    painter->restore();
}

// An icon covers its own rectangle (a pixel more where it is rounded to
// the pixel grid); a text label says nothing.
bool COverlayMark::drawnBounds(const CMapping &mapping, FRect &bounds) const
{
    LoadIcon();
    if (mapping.screen.empty()) {
        bounds = FRect{0, 0, 0, 0};
        return true;
    }
    if (!icon_cache || CIconManager::isNullIcon(icon_cache))
        return false;
    double w, h;
    getIconSize(icon_cache, w, h);
    const FPoint &p = mapping.screen.front();
    const double x = p.x - icon_hotspot.x, y = p.y - icon_hotspot.y;
    bounds = FRect{x - 1, y - 1, x + w + 1, y + h + 1};
    return std::isfinite(bounds.left) && std::isfinite(bounds.top) && std::isfinite(bounds.right) &&
           std::isfinite(bounds.bottom);
}

// A mark on its own is its icon; a route's waypoint goes with its route's
// line, which it does not draw.
bool COverlayMark::drawnExtent(FRect &extent) const
{
    if (route)
        return false;
    LoadIcon();
    if (!icon_cache || CIconManager::isNullIcon(icon_cache))
        return false;
    double w, h;
    getIconSize(icon_cache, w, h);
    extent = FRect{-icon_hotspot.x - 1, -icon_hotspot.y - 1, w - icon_hotspot.x + 1, h - icon_hotspot.y + 1};
    return std::isfinite(extent.left) && std::isfinite(extent.top) && std::isfinite(extent.right) &&
           std::isfinite(extent.bottom);
}

// The label's box is centred on the mark's point; measured with the
// font's own metrics, with room for a device that measures text a little
// wider and for the box's smoothed edge.
double COverlayMark::drawnReach() const
{
    LoadIcon();
    if (icon_cache && !CIconManager::isNullIcon(icon_cache))
        return 0;
    const std::string *text = labelText(*this);
    if (!text)
        return 0;
    const QRectF textRect =
        QFontMetricsF(labelFont()).boundingRect(QRectF(0, 0, 0, 0), Qt::AlignCenter, QString::fromStdString(*text));
    const QRectF box = labelBox(textRect);
    return std::max(box.width(), box.height()) * 0.6 + 4;
}

bool COverlayMark::sameData(const COverlayMark &other) const
{
    if (!route && !sameSyncableData(other))
        return false;
    return std::fabs(lat - other.lat) <= 1.7e-5 && std::fabs(lon - other.lon) <= 1.7e-5;
}

std::string COverlayMark::getSubText(const CSimpleGrid &grid) const
{
    double distance, bearing;
    grid.distance_and_bearing(lat, lon, distance, bearing);
    std::string d, b;
    CUnits::Default->FormatDistance(float(distance), d);
    CUnits::Default->FormatBearing(float(bearing), b);
    return CUnits::FormatDate(created_time) + " " + d + " " + b;
}

// ---- Taps and presses -----------------------------------------------------------------------


bool COverlayMark::looksAutomatic(const std::string &name)
{
    return name.size() >= 2 && name[0] == 'P' && name[1] >= '0' && name[1] <= '9';
}

namespace {

bool isSelectedMark(const COverlayMark *mark)
{
    return COverlayTool::the_tool && COverlayTool::the_tool->GetSelectedMark() == mark;
}

void selectMark(CZentileView *view, COverlayMark *mark, bool byPress)
{
    selectionTools().SelectMark(view, mark, byPress);
    CUnits::Default->SetBearingLocation(mark->lat, mark->lon, CHeartbeat::Timestamp());
    mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
}

} // namespace

bool COverlayMark::onMouseDown(CZentileView *view, const FPoint &, const DblPoint &)
{
    COverlayRoute *drawing = g_mark_manager.drawing_route;
    if (drawing && route != drawing)
        return false;
    if (isSelectedMark(this))
        return true;
    COverlayTool::Deselect();
    selectMark(view, this, true);
    return true;
}

bool COverlayMark::onTap(CZentileView *view, const FPoint &screen, const DblPoint &)
{
    mark_menu_ztv = view;
    if (isSelectedMark(this))
        return true;
    COverlayTool::Deselect();
    COverlayRoute *drawing = g_mark_manager.drawing_route;
    if (!drawing || route == drawing) {
        selectMark(view, this, false);
        return true;
    }
    // The mark joins the route being drawn, exactly at its position.
    drawing->onTap(view, screen, DblPoint{lon, lat});
    COverlayMark *added = drawing->justAdded();
    if (added && !looksAutomatic(name)) {
        // The waypoint carries on what the user gave the mark.
        added->name = name;
        added->description = description;
        added->link = link;
        added->icon = icon;
        added->color = color;
        added->icon_cache = nullptr;
        selectionTools().RefreshLabel();
    }
    drawing->SetNameFromEndWaypoints();
    if (!locked && !route)
        g_mark_manager.DeleteMark(this);
    return true;
}
