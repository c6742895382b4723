#pragma once
// Helpers of the renderer and map view tests: the test charts, frames drawn
// until the decode pool has delivered, comparisons with the charts' source
// images, and frames kept as artifacts in the build folder.
#include "charts/CachedZentile.h"
#include "charts/ZentileView.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <functional>
#include <string>

#include "charts/OverlayCommands.h"
#include "charts/OverlayObject.h"

#include <string>

namespace mvtest {

// Never a chart colour: shows what was left unpainted.
constexpr QRgb kBlank = 0xFFFF00FFu;

inline std::string chartPath(const char *name)
{
    return (ovtest::sourceDir() + "/tests/data/charts/" + name + ".ztl").toStdString();
}

// The chart's quantised source image through the palette adjustment that
// every chart gets when it opens.
inline QImage sourceImage(const char *name)
{
    QImage image =
        QImage(ovtest::sourceDir() + "/tests/data/charts/" + name + ".png").convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<uint32_t *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = AdjustMapRGB(line[x] & 0xFFFFFF);
    }
    return image;
}

// Whether the last draw found a square of its level for every cell.
inline bool gridComplete(const CCachedZentile &renderer)
{
    const auto &g = renderer.grid();
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.columns; ++c)
            if (!g.cell(r, c))
                return false;
    return g.rows > 0;
}

// Draws frames with `draw` until one finds every cell's own square and
// nothing more waits to be delivered; that frame.
inline QImage drawSettled(CCachedZentile &renderer, int w, int h, const std::function<void(QPainter &)> &draw)
{
    QImage frame(w, h, QImage::Format_RGB32);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        frame.fill(kBlank);
        QPainter p(&frame);
        draw(p);
        p.end();
        QCoreApplication::processEvents();
        const bool complete = gridComplete(renderer);
        const bool waiting = renderer.TimerCallback() || (renderer.worker() && renderer.worker()->queuedCount() > 0);
        if ((complete && !waiting) || timer.elapsed() > ovtest::kHangMs)
            return frame;
        QThread::msleep(2);
    }
}

// Pixels of `frame` in `area` that differ from `expected` at (x + ex, y + ey).
inline int differing(const QImage &frame, const QRect &area, const QImage &expected, int ex, int ey)
{
    int bad = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((frame.pixel(x, y) | 0xFF000000u) != (expected.pixel(x + ex, y + ey) | 0xFF000000u))
                ++bad;
    return bad;
}

inline int countBlank(const QImage &frame, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (frame.pixel(x, y) == kBlank)
                ++n;
    return n;
}

// Keeps a frame for people to look at: <build>/artifacts/mapview/<name>.png.
inline void keepArtifact(const QImage &frame, const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + "/artifacts/mapview";
    QDir().mkpath(dir);
    frame.save(dir + "/" + name + ".png");
}

// Stands in for the owner of marks, routes and tracks: keeps the last request
// for a new mark or route. Installs itself for its lifetime.
struct RecordedOverlayCommands : IOverlayCommands
{
    struct Request
    {
        std::string what; // "mark", "route at", "route drawing"
        double lat = 999, lon = 999;
        CZentileView *view = nullptr;
    };
    Request last;

    RecordedOverlayCommands() : previous(setOverlayCommands(this)) {}
    ~RecordedOverlayCommands() override { setOverlayCommands(previous); }
    void CreateNewMark(CZentileView *view, double lat, double lon) override { last = {"mark", lat, lon, view}; }
    void CreateNewRoute(OV_HWND) override { last = {"route drawing", 999, 999, nullptr}; }
    void CreateRouteStartingAt(double lat, double lon, const std::string &, CZentileView *view) override
    {
        last = {"route at", lat, lon, view};
    }
    bool InsertWaypointsAfter(COverlayObject *) override { return false; }

    IOverlayCommands *previous;
};

} // namespace mvtest
