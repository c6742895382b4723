#pragma once
// Chunked test charts: the coastal test chart's real coastline scaled up by
// nearest neighbour so that it spans several 1024-pixel chunks, written as a
// chunked ZTL chart and as the chunk server's copy of its ZT3 store.
#include "chartmaker/Zt3Writer.h"
#include "charts/ZTL_Chunk.h"
#include "charts/Zentile3.h"
#include "charts/ZentileHeader.h"

#include <QFile>
#include <QImage>
#include <QString>

#include <cstring>

namespace chunkfixture {

// Opens a chunked chart object directly (the reader of the chart's kind);
// null when it does not open.
inline CZentile3 *openChunked(const QString &path)
{
    auto *chart = new CZentile3;
    bool ok = false;
    chart->Open(OV_HWND(), path.toUtf8().constData(), [&ok](bool r) { ok = r; });
    if (!ok) {
        delete chart;
        return nullptr;
    }
    return chart;
}

struct Image
{
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    std::array<uint32_t, 128> palette{};
};

// solent_coastal.png (768 x 512) scaled by `factor`.
inline Image coastal(const QString &dataDir, int factor)
{
    Image im;
    QImage src(dataDir + "/solent_coastal.png");
    if (src.format() != QImage::Format_Indexed8 || factor < 1)
        return im;
    im.width = src.width() * factor;
    im.height = src.height() * factor;
    im.pixels.resize(size_t(im.width) * size_t(im.height));
    for (int y = 0; y < im.height; ++y) {
        const uchar *line = src.constScanLine(y / factor);
        for (int x = 0; x < im.width; ++x)
            im.pixels[size_t(y) * size_t(im.width) + size_t(x)] = line[x / factor] & 0x7F;
    }
    const QList<QRgb> table = src.colorTable();
    for (int i = 0; i < 128 && i < table.size(); ++i)
        im.palette[size_t(i)] = table[i] & 0xFFFFFF;
    return im;
}

inline bool writeBytes(const QString &path, const std::vector<unsigned char> &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

// Writes a chunked chart of `im` (width and height multiples of 64) at
// `ztlPath`, with the georeference of solent_coastal.ztl taken as it stands.
inline bool writeChart(const QString &dataDir, const Image &im, const QString &ztlPath,
                       const std::string &downloadAddress = {})
{
    chartmaker::ZtlChart chart;
    chart.widthTiles = im.width / ZentileHeader::kTileSize;
    chart.heightTiles = im.height / ZentileHeader::kTileSize;
    chart.palette = im.palette;
    chart.titleFirst = "Solent chunked";
    chart.downloadAddress = downloadAddress;
    QFile base(dataDir + "/solent_coastal.ztl");
    if (!base.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = base.read(ZentileHeader::Palette);
    if (head.size() < int(ZentileHeader::Palette))
        return false;
    std::memcpy(chart.georef, head.constData() + ZentileHeader::GeoReference, sizeof chart.georef);
    std::vector<unsigned char> bytes;
    return chartmaker::writeChunkedZtl(chart, bytes) && writeBytes(ztlPath, bytes);
}

// The stored rows of chunk (cx, cy) of an image, as a full decode gives them
// (rows in stored order, 1 beyond the image).
inline std::vector<unsigned char> storedRows(const Image &im, int cx, int cy)
{
    using CF = CZentile::CChunkFile;
    std::vector<unsigned char> out(CF::kChunkBytes, 1);
    for (int i = 0; i < CF::kChunkSide; ++i) {
        const int y = cy * CF::kChunkSide + CF::chunk_bitrev[i];
        if (y >= im.height)
            continue;
        for (int x = 0; x < CF::kChunkSide && cx * CF::kChunkSide + x < im.width; ++x)
            out[size_t(i) * CF::kChunkSide + size_t(x)] =
                im.pixels[size_t(y) * size_t(im.width) + size_t(cx * CF::kChunkSide + x)];
    }
    return out;
}

// Cuts the chunk whose header is at `position` of a store back to the words
// of `level`, as a download that got no further would have left it.
inline void keepLevelsTo(std::vector<unsigned char> &store, size_t position, int level)
{
    CZentile::CChunkFile::ChunkHeader h;
    std::memcpy(&h, store.data() + position, sizeof h);
    h.words_present = h.level_words[level];
    std::memcpy(store.data() + position, &h, sizeof h);
}

// A store of one row of `columns` chunks that all point at one copy of the
// first stored chunk of `store`: a long grid to walk that stays small on
// disk. `chunkPos` receives where that chunk lies; empty on failure.
inline std::vector<unsigned char> repeatedChunkStore(const std::vector<unsigned char> &store, int columns,
                                                     int64_t &chunkPos)
{
    using CF = CZentile::CChunkFile;
    std::vector<unsigned char> out;
    CF::FileHeader h;
    if (store.size() < sizeof h || columns < 1)
        return out;
    std::memcpy(&h, store.data(), sizeof h);
    int64_t source = 0;
    for (int i = 0; i < h.columns * h.rows && source <= 0; ++i)
        std::memcpy(&source, store.data() + 40 + 8 * size_t(i), 8);
    CF::ChunkHeader ch;
    if (source <= 0 || size_t(source) + sizeof ch > store.size())
        return out;
    std::memcpy(&ch, store.data() + source, sizeof ch);
    const size_t length = sizeof ch + 4 * size_t(ch.level_words[0]);
    if (size_t(source) + length > store.size())
        return out;
    h.columns = columns;
    h.rows = 1;
    chunkPos = 40 + 8 * int64_t(columns);
    out.assign(size_t(chunkPos) + length, 0);
    std::memcpy(out.data(), &h, sizeof h);
    for (int i = 0; i < columns; ++i)
        std::memcpy(out.data() + 40 + 8 * size_t(i), &chunkPos, 8);
    std::memcpy(out.data() + chunkPos, store.data() + source, length);
    return out;
}

} // namespace chunkfixture
