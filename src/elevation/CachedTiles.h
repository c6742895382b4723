#pragma once
// The two kinds of cached terrain tile, their decoders and their factories
// (the downloaders of the height and the normal tile sets, one class). A tile is a slot
// of a least-recently-used cache (core/LRUcache.h): loaded under its write
// lock on the thread that asks for it, read under its read lock.
//
// Tile images are 256 pixels wide; a shorter image leaves its missing rows
// at 0. Heights use the Terrarium encoding: (R * 256 + G - 32768) + B / 256
// metres, with R of 120 or less (below -1792 m, the no-data value among them)
// read as 0. Normals: each of R, G, B minus 128, divided by 128.
#include "core/LRUcache.h"
#include "elevation/TileDownloader.h"
#include "elevation/gridGoogle.h"

#include <QImage>

#include <functional>
#include <string>

namespace elevation_tiles {
constexpr int kSide = 256;
constexpr int kSamples = kSide * kSide;
constexpr int kNotLoaded = 1;
constexpr int kLoaded = 0;
constexpr int kUnreadable = 3;
// Images taller than this are not tiles and are refused before decoding.
constexpr int kMaxRows = 1024;

// Opens a tile file: the image (format from its content) cut to at most 256
// rows, as 32-bit pixels whose fully transparent ones read as 0; null when
// the file is not an image 256 pixels wide. The size comes from the header
// before anything is decoded.
QImage readTileImage(const std::string &path);
QImage decodeTileImage(const QByteArray &bytes);
// The decoders, over a 256-wide image as readTileImage gives it; rows past
// the image's height are 0.
void decodeHeights(const QImage &image, float *heights);
void decodeNormals(const QImage &image, float *normals);
inline float terrariumHeight(int r, int g, int b)
{
    return r > 120 ? float(r * 256 + g - 32768) + float(b) / 256 : 0.0f;
}
} // namespace elevation_tiles

// The downloader of one tile set: its tiles' paths from a format of level,
// column and row, and one arrival notice (`publish`, on the context's
// thread) 250 ms after the first tile of a burst.
class TileSetFactory : public TileDownloader
{
public:
    TileSetFactory(const std::string &root, QObject *context, const char *format, std::function<void()> publish);
    std::string getDownloadPath(int level, int row, int column) const override;

protected:
    void dispatchTilesChanged(TileKey key) override;

private:
    Google_Tiles m_format;
    std::function<void()> m_publish;
    bool m_noticePending = false; // context thread
};

class CachedHeightTile : public CLRUcacheEntry<TileKey>
{
public:
    class Factory : public TileSetFactory
    {
    public:
        Factory(const std::string &root, QObject *context, std::function<void()> publish)
            : TileSetFactory(root, context, "/terrarium/%d/%d/%d.png", std::move(publish))
        {
        }
    };

    // The cache's hooks (core/LRUcache.h); the request data points to the
    // caller's permission to download a missing tile (null: none).
    void request(const bool *&) {}
    bool needsLoad() const { return state != elevation_tiles::kLoaded; }
    void markNotLoaded() { state = elevation_tiles::kNotLoaded; }
    void load(Factory *factory, const bool *&download) { Load(factory, download); }

    void Load(Factory *factory, const bool *download);
    bool readTile(const std::string &path);

    int state = elevation_tiles::kNotLoaded;
    float heights[elevation_tiles::kSamples] = {};
};

class CachedNormalTile : public CLRUcacheEntry<TileKey>
{
public:
    class Factory : public TileSetFactory
    {
    public:
        Factory(const std::string &root, QObject *context, std::function<void()> publish)
            : TileSetFactory(root, context, "/normal/%d/%d/%d.png", std::move(publish))
        {
        }
    };

    void request(const bool *&) {}
    bool needsLoad() const { return state != elevation_tiles::kLoaded; }
    void markNotLoaded() { state = elevation_tiles::kNotLoaded; }
    void load(Factory *factory, const bool *&download) { Load(factory, download); }

    void Load(Factory *factory, const bool *download);

    int state = elevation_tiles::kNotLoaded;
    float normals[3 * elevation_tiles::kSamples] = {};
};
