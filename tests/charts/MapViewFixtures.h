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

// Draws frames with `draw` until the renderer has nothing more to deliver
// and nothing is queued; the last frame.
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
        const bool waiting = renderer.TimerCallback() ||
                             (renderer.worker() && renderer.worker()->queuedCount() > 0) || renderer.grid().rows == 0;
        if (!waiting) {
            // One more frame: squares still being decoded leave no trace in
            // the queue.
            QThread::msleep(20);
            if (!renderer.TimerCallback())
                break;
        }
        if (timer.elapsed() > 20000)
            break;
        QThread::msleep(2);
    }
    frame.fill(kBlank);
    QPainter p(&frame);
    draw(p);
    return frame;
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

} // namespace mvtest
