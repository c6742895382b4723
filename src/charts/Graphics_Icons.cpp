/*
 * Loads icon images and tints them. loadImage looks for a name in the user's Icons folder, then as
 * a path, then in the resources, and turns opaque white bmp pixels transparent. LoadColorizedImage
 * first tries an SVG whose marker colours are replaced by shades of the wanted colour. It then
 * tries @3x, @2x and plain raster variants, chosen by screen resolution, and recolours a "_c" mask
 * with ColorizeImage before drawing it over the plain image. New images come from AllocImage,
 * whose buffer the QImage frees itself.
 */
#include "charts/Graphics_Draw.h"

#include "charts/Graphics.h"
#include "core/GraphicsResolution.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"

#include <QColor>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

bool isFile(const std::string &path)
{
    struct stat st;
    // Only regular files count, so a folder with the icon's name is passed over.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The user's icon folder first, then the name as a path, then the resources.
QString iconFile(const std::string &name)
{
    const std::string user = getAppDirectory() + "/Icons/" + name;
    if (isFile(user))
        return QString::fromStdString(user);
    if (isFile(name))
        return QString::fromStdString(name);
    // The resource path is the last resort and is returned even when no such resource exists;
    // reading it then yields a null image.
    return QStringLiteral(":/") + QString::fromStdString(name);
}

std::string hexColour(const QColor &c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red(), c.green(), c.blue());
    return text;
}

void replaceAll(std::string &text, const std::string &from, const std::string &to)
{
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

QImage *AllocImage(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Rows are rounded up to a multiple of 4 pixels: width 5 gives 8 pixels, a 32-byte stride.
    const int rowPixels = (width + 3) & ~3;
    const size_t bytes = size_t(rowPixels) * 4 * size_t(height);
    // At least 4 bytes are allocated, so a zero-sized image still gets a buffer; the cleanup
    // function frees it when the image data is released.
    uchar *data = static_cast<uchar *>(std::calloc(bytes ? bytes : 4, 1));
    return new QImage(data, width, height, rowPixels * 4, QImage::Format_ARGB32, [](void *d) { std::free(d); },
                      data);
}

namespace {
// A new image of our own layout holding `image`'s pixels as they are.
QImage *copyOf(const QImage &image)
{
    QImage *out = AllocImage(image.width(), image.height());
    QPainter p(out);
    // Source mode copies pixels with their alpha instead of blending them onto the zero-filled
    // buffer.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, image);
    return out;
}
} // namespace

QImage *ColorizeImage(QImage &image, const GraphicsColor &color)
{
    const QColor c = color.toQColor();
    int h, l, s;
    RGBtoHLS(c.red(), c.green(), c.blue(), h, l, s);
    QImage *out = copyOf(image);
    for (int y = 0; y < out->height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(out->scanLine(y));
        for (int x = 0; x < out->width(); ++x) {
            const QRgb px = row[x];
            const int a = qAlpha(px);
            if (a == 0)
                continue;
            const int r = qRed(px), g = qGreen(px), b = qBlue(px);
            const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
            // Lightness uses the same rounding as RGBtoHLS. White gives 252, and HLStoRGB turns
            // lightness 252 back into 255, so white parts of a mask stay white whatever the
            // colour.
            const int lp = ((mx + mn) * 252 + 255) / 510;
            int nr, ng, nb;
            HLStoRGB(h, lp, s, nr, ng, nb);
            row[x] = qRgba(nr, ng, nb, a);
        }
    }
    return out;
}

QImage *changeWhiteToTransparent(QImage &image)
{
    QImage *out = copyOf(image);
    for (int y = 0; y < out->height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(out->scanLine(y));
        for (int x = 0; x < out->width(); ++x)
            if (row[x] == 0xFFFFFFFFu)
                row[x] = 0;
    }
    return out;
}

QImage loadImage(const std::string &name)
{
    if (name.find('.') == std::string::npos) {
        QImage png = loadImage(name + ".png");
        if (!png.isNull())
            return png;
        QImage bmp = loadImage(name + ".bmp");
        if (!bmp.isNull())
            return bmp;
    }
    QImageReader reader(iconFile(name));
    QImage image = reader.read();
    if (!image.isNull() && filename_has_extension(name.c_str(), name.size(), "bmp")) {
        std::unique_ptr<QImage> clear(changeWhiteToTransparent(image));
        // A deep copy is returned so the image outlives the converted buffer, which the unique_ptr
        // frees at the end of this block.
        image = clear->copy();
    }
    return image;
}

QPixmap *LoadColorizedImage_atsize(const std::string &name, const GraphicsColor &color, bool &tinted, int factor)
{
    const std::string base = basename(name);
    std::string plainName = base, maskName = base + "_c";
    if (factor == 3) {
        plainName = base + "@3x";
        maskName = base + "@3x_c";
    } else if (factor == 2) {
        plainName = base + "@2x";
        maskName = base + "@2x_c";
    } else {
        factor = 1;
    }
    QImage plain = loadImage(plainName);
    QImage mask = loadImage(maskName);
    tinted = false;
    QPixmap *pixmap = nullptr;
    if (mask.isNull()) {
        if (plain.isNull())
            return nullptr;
        plain.setDevicePixelRatio(1);
        pixmap = new QPixmap(QPixmap::fromImage(plain));
    } else {
        tinted = true;
        mask.setDevicePixelRatio(1);
        std::unique_ptr<QImage> tint(ColorizeImage(mask, color));
        if (plain.isNull()) {
            pixmap = new QPixmap(QPixmap::fromImage(*tint));
        } else {
            plain.setDevicePixelRatio(1);
            std::unique_ptr<QImage> both(AllocImage(plain.width(), plain.height()));
            {
                QPainter p(both.get());
                p.drawImage(0, 0, plain);
                // The tinted mask is drawn over the plain image, so its visible pixels cover the
                // plain ones.
                p.drawImage(0, 0, *tint);
            }
            pixmap = new QPixmap(QPixmap::fromImage(*both));
        }
    }
    // getIconSize divides by this ratio: a 64-pixel @2x image on a screen of resolution 2 gets
    // ratio 1 and measures 64.
    pixmap->setDevicePixelRatio(factor / graphicsResolution);
    return pixmap;
}

QPixmap *LoadColorizedSVGImage(const std::string &name, const GraphicsColor &color, bool &tinted)
{
    QFile file(iconFile(filename_with_extension(name, "svg")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return nullptr;
    const QByteArray bytes = file.readAll();
    const std::string read(bytes.constData(), size_t(bytes.size()));
    std::string text = read;

    const QColor c = color.toQColor();
    const float hue = std::max(c.hslHueF(), 0.0f);
    const float sat = c.hslSaturationF();
    replaceAll(text, "#ff7a65", hexColour(QColor::fromHslF(hue, sat, 0.7f)));
    replaceAll(text, "#661800", hexColour(QColor::fromHslF(hue, sat, 0.2f)));
    replaceAll(text, "#f20000", hexColour(QColor::fromHslF(hue, sat, 0.47f)));
    // Tinted only when at least one marker colour was found and replaced.
    tinted = text != read;

    QSvgRenderer renderer(QByteArray(text.data(), qsizetype(text.size())));
    const QRect box = renderer.viewBox();
    // Rendered at the view box size times the screen resolution; an invalid SVG or an empty box
    // gives null.
    const int w = int(box.width() * graphicsResolution);
    const int h = int(box.height() * graphicsResolution);
    if (!renderer.isValid() || w <= 0 || h <= 0)
        return nullptr;
    std::unique_ptr<QImage> image(AllocImage(w, h));
    {
        QPainter p(image.get());
        renderer.render(&p, QRectF(0, 0, w, h));
    }
    return new QPixmap(QPixmap::fromImage(*image));
}

QPixmap *LoadColorizedImage(const char *name, const GraphicsColor &color, bool &tinted)
{
    if (!name)
        return nullptr;
    if (QPixmap *svg = LoadColorizedSVGImage(name, color, tinted))
        return svg;
    // Thresholds just above 2 and 1 let a resolution of exactly 2 pick @2x, not @3x. Each factor
    // falls through to the next when neither its plain nor its mask variant exists.
    if (graphicsResolution > 2.1)
        if (QPixmap *p = LoadColorizedImage_atsize(name, color, tinted, 3))
            return p;
    if (graphicsResolution > 1.1)
        if (QPixmap *p = LoadColorizedImage_atsize(name, color, tinted, 2))
            return p;
    return LoadColorizedImage_atsize(name, color, tinted, 1);
}
