/*
 * Reads elevation tiles from image files or downloaded bytes, checks their size, and decodes their
 * pixels into arrays of heights or surface normals, one sample per pixel on a kSide by kSide grid.
 * Height and normal tiles load through the factory's accessFile, with a callback that decodes the
 * file and sets the tile's state. TileSetFactory names each file from its format, and it gathers
 * the arrival notices of a burst of tiles into a single delayed publish.
 */
#include "elevation/CachedTiles.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(lcElevationTiles, "ov.elevation.tiles")

namespace elevation_tiles {

namespace {

constexpr int kNoticeDelayMs = 250;

QImage readFrom(QImageReader &reader)
{
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    // The size comes from the header before any pixels are decoded, so a wrong width or too many
    // rows is refused cheaply. Heights up to kMaxRows pass and are cut to a square below.
    if (!size.isValid() || size.width() != kSide || size.height() <= 0 || size.height() > kMaxRows) {
        qCDebug(lcElevationTiles) << "not a tile image:" << size << reader.errorString();
        return {};
    }
    QImage image;
    if (!reader.read(&image) || image.width() != kSide || image.height() <= 0) {
        qCDebug(lcElevationTiles) << "tile image unreadable:" << reader.errorString();
        return {};
    }
    if (image.height() > kSide)
        image = image.copy(0, 0, kSide, kSide);
    // Other formats are converted so that each scan line can be read as 32-bit QRgb values.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image.convertTo(QImage::Format_ARGB32);
    return image;
}

// The pixel as drawn onto a transparent black canvas: fully transparent
// pixels give 0.
inline QRgb canvasPixel(QRgb p, bool alpha) { return alpha && qAlpha(p) == 0 ? 0 : p; }

} // namespace

QImage readTileImage(const std::string &path)
{
    QImageReader reader(QString::fromStdString(path));
    return readFrom(reader);
}

QImage decodeTileImage(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    // The buffer must be open before the reader can read from it.
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readFrom(reader);
}

void decodeHeights(const QImage &image, float *heights)
{
    // A short image leaves its missing rows to the fill below, so heights needs room for kSamples
    // floats.
    const int rows = std::min(image.height(), kSide);
    const bool alpha = image.hasAlphaChannel();
    for (int y = 0; y < rows; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        float *out = heights + y * kSide;
        for (int x = 0; x < kSide; ++x) {
            const QRgb p = canvasPixel(line[x], alpha);
            out[x] = terrariumHeight(qRed(p), qGreen(p), qBlue(p));
        }
    }
    std::fill(heights + rows * kSide, heights + kSamples, 0.0f);
}

void decodeNormals(const QImage &image, float *normals)
{
    const int rows = std::min(image.height(), kSide);
    const bool alpha = image.hasAlphaChannel();
    // Rows past the image read as pixel 0, so each component becomes (0 - 128) / 128 = -1. A byte
    // of 128 maps to 0, and 255 maps to about 0.992.
    for (int y = 0; y < kSide; ++y) {
        const auto *line = y < rows ? reinterpret_cast<const QRgb *>(image.constScanLine(y)) : nullptr;
        float *out = normals + 3 * y * kSide;
        for (int x = 0; x < kSide; ++x) {
            const QRgb p = line ? canvasPixel(line[x], alpha) : 0;
            out[3 * x] = float(qRed(p) - 128) / 128;
            out[3 * x + 1] = float(qGreen(p) - 128) / 128;
            out[3 * x + 2] = float(qBlue(p) - 128) / 128;
        }
    }
}

} // namespace elevation_tiles

using namespace elevation_tiles;

namespace {
// Starts the arrival notice of a tile set: one per burst, 250 ms after its
// first tile.
void scheduleNotice(bool &pending, QObject *context, const std::function<void()> &publish)
{
    // While a notice is pending, further tiles add nothing, so one burst gives one publish.
    if (pending)
        return;
    pending = true;
    // `pending` is captured by reference, so it must outlive the timer. If `context` is destroyed
    // first, Qt drops the callback.
    QTimer::singleShot(kNoticeDelayMs, context, [&pending, publish] {
        pending = false;
        if (publish)
            publish();
    });
}
} // namespace

TileSetFactory::TileSetFactory(const std::string &root, QObject *context, const char *format,
                               std::function<void()> publish)
    : TileDownloader(root, context), m_format(format), m_publish(std::move(publish))
{
}

std::string TileSetFactory::getDownloadPath(int level, int row, int column) const
{
    return m_format.filename(level, row, column);
}

void TileSetFactory::dispatchTilesChanged(TileKey)
{
    // The key is ignored: any arriving tile schedules the same notice.
    scheduleNotice(m_noticePending, context(), m_publish);
}

void CachedHeightTile::Load(Factory *factory, const bool *download)
{
    int level, row, column;
    key().components(level, row, column);
    // A download is allowed only when the flag pointer is non-null and true.
    factory->accessFile(key(), factory->getDownloadPath(level, row, column), download && *download,
                        [this](const std::string &path) { return readTile(path); });
}

bool CachedHeightTile::readTile(const std::string &path)
{
    const QImage image = readTileImage(path);
    // An unreadable file marks the tile kUnreadable and reports false to accessFile.
    if (image.isNull()) {
        state = kUnreadable;
        return false;
    }
    decodeHeights(image, heights);
    state = kLoaded;
    return true;
}

void CachedNormalTile::Load(Factory *factory, const bool *download)
{
    int level, row, column;
    key().components(level, row, column);
    factory->accessFile(key(), factory->getDownloadPath(level, row, column), download && *download,
                        [this](const std::string &path) {
                            const QImage image = readTileImage(path);
                            if (image.isNull()) {
                                state = kUnreadable;
                                return false;
                            }
                            decodeNormals(image, normals);
                            state = kLoaded;
                            return true;
                        });
}
