#pragma once
// An open ZTL chart. One object per path is shared through Create/Destroy;
// the file is mapped through a first view (from offset 0, at least the header
// and tile index) and one sliding 32 MiB (+16 KiB overlap) second view.
//
// Threads: Create, Destroy, Open, Open2, Close and every completion callback
// run on the GUI thread (the registry has no lock). Tile reads run on decode
// threads and on the GUI thread; they reach file bytes beyond the first view
// only through get_addr, which returns with the mapping mutex held until the
// caller calls unlock_addr. The header, palette and blend table never move
// while the chart is open and are read without the mutex.
#include "charts/PolynomialProjection.h"
#include "charts/ZentileHeader.h"
#include "core/Geometry.h"
#include "core/OV_HWND.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CProgressDialogData;
class CWebServer_NB;
class QPainter;

class CZentile
{
public:
    class CChunkFile;

    // Per-thread read context; every decode thread owns one.
    struct ThreadDataForRead
    {
        std::function<int(void *user, CChunkFile *chunks, int chunk_row, int chunk_col, int present_level,
                          int wanted_level)>
            missing_data;
        void *user = nullptr;
        int shortfall = 0;
        std::vector<uint32_t> scratch;
        alignas(16) unsigned char tile[ZentileHeader::kTilePixels];
    };

    struct sharedZTL
    {
        CZentile *chart = nullptr;
        int count = 0;
        std::vector<std::function<void(CZentile *, bool)>> waiting;
    };

    virtual ~CZentile();

    // Sharing and lifetime (GUI thread).
    static void Create(OV_HWND anchor, const std::string &path, const std::function<void(CZentile *, bool)> &done);
    void Destroy();
    static void CreateNew(OV_HWND anchor, const std::string &path, const std::function<void(CZentile *, bool)> &done);
    void Open(OV_HWND anchor, const char *path, const std::function<void(bool)> &done);
    void Open2(const std::function<void(bool)> &done);
    void Close();

    // Reading the file.
    const unsigned char *get_addr(uint64_t offset, size_t *available = nullptr);
    void unlock_addr() { m_mapMutex.unlock(); }
    void GetHeaderString(unsigned int offset, std::string &out);
    static void GetString(int fd, unsigned int offset, std::string &out);
    std::string GetTitle();
    std::string GetCopyright();
    std::string GetMapType();

    // Coordinates (valid while open).
    void xy_to_latlong(int x, int y, double &lat, double &lon) const;
    void latlong_to_xy(double lat, double lon, double &x, double &y) const;
    bool latlong_to_xy(double lat, double lon, POINT &p) const;
    bool getBoundaryPolygon(CPolygon &out);
    bool doesContain(double lat, double lon);

    // Tiles.
    static const int bitrev[64];
    static void UnpackBlock(const unsigned char *tile, size_t length, unsigned char *out, int rows);
    static void ReadBlock_bitmap(const unsigned char *tile, size_t length, int rows, unsigned char *out);
    int ReadRectRGB(int x, int y, int w, int h, int stride, int level, unsigned int *out, ThreadDataForRead *data);
    // Decodes the chart rectangle `source` (chart pixels) afresh at `level`
    // and draws it into `target`; never starts chunk downloads. Always true.
    bool draw(QPainter *painter, FRect source, FRect target, int level);

    // Overridden by the chunked kind.
    virtual void invalidate_read_cache(uint64_t position_key) {}
    virtual void invalidate_read_cache() {}
    virtual bool is_writable() const { return false; }
    virtual void DownloadPolygon(const CPolygon *area, CProgressDialogData *progress) {}
    virtual void DownloadRoute(const CPolyline *route, double width, CProgressDialogData *progress) {}
    virtual void DownloadWholeMap(CProgressDialogData *progress) {}
    virtual bool GetNextChunkInfo(int64_t &index, Vertex *corners, bool &downloaded) { return false; }
    virtual bool appearsFullyDownloadedWithin(const CBounds &bounds) { return true; }
    virtual int ReadBlock(int col, int row, int level, unsigned char *out, ThreadDataForRead *data) = 0;
    virtual bool OnOpen() { return true; }

    // Chunk grid of a chunked chart: 16 x 16 tiles per chunk, row by row
    // from the chunk index origin. A grid of 65535 x 65535 chunks has more
    // indexes than an int holds: they are 64-bit.
    int64_t get_chunk_index(int cx, int cy) const;
    void get_chunk_xy(int64_t index, int &cx, int &cy) const;
    // The key of chunk (cx, cy) in the decoded-chunk cache and the download
    // queue: the column in the low 32 bits, the row in the high 32, so that
    // no two chunks of any grid share a key.
    static uint64_t positionKey(int cx, int cy) { return uint64_t(uint32_t(cy)) << 32 | uint32_t(cx); }
    static int keyColumn(uint64_t key) { return int(uint32_t(key)); }
    static int keyRow(uint64_t key) { return int(uint32_t(key >> 32)); }
    // Whether the chunk store of the chart at `path` looks complete; looks
    // without creating anything.
    static bool appearsFullyDownloaded(const std::string &path);
    // Whether charts of this kind byte (version word bits 24..31) are opened.
    static bool kindOpens(uint32_t kind);
    // Bytes the chart takes on disk with the slices of its chunk store.
    static int64_t getZtlFileSize(const std::string &path);

    // Where the chart's chunks are downloaded from, resolved once per chart
    // object (GUI thread): done(https, server, path); an empty server means
    // that the chart cannot be downloaded. A lookup whose connection is
    // cancelled answers its caller with an empty server but is not kept:
    // callers that waited for it look again on a connection of their own.
    using DownloadPathCallback = std::function<void(bool, const std::string &, const std::string &)>;
    void GetRedirectedDownloadPath(CWebServer_NB *connection, const DownloadPathCallback &done);
    void GetRedirectedDownloadPath(const DownloadPathCallback &done);
    void GetServerRedirect(CWebServer_NB *connection, const std::string &path, const DownloadPathCallback &done);
    void CheckDownloadMagic(CWebServer_NB *connection, bool https, const std::string &host, const std::string &path,
                            const DownloadPathCallback &done);
    // The size of the whole remote chunk file, or -1.
    void estimate_whole_map_size(const std::function<void(long)> &done);
    // The default chunk server host (the service hosts setting).
    static std::string defaultChunkServer();

    bool isOpen() const { return m_open; }
    int imageWidth() const { return m_width; }
    int imageHeight() const { return m_height; }
    int widthInTiles() const { return m_width / ZentileHeader::kTileSize; }
    int heightInTiles() const { return m_height / ZentileHeader::kTileSize; }
    const std::string &path() const { return m_path; }
    const std::string &associatedDataName() const { return m_assocName; }
    const unsigned int *palette() const { return m_palette; }
    const unsigned char *header() const { return m_header; }
    const Geo_ref_coeff_t *georeference() const { return &m_georef; }
    bool hasDatumShift() const { return m_shiftPresent; }
    double latitudeShift() const { return m_latShift; }
    double longitudeShift() const { return m_lonShift; }
    double centreLongitude() const { return m_centreLon; }
    uint32_t headerWord(uint32_t offset) const;
    uint32_t extendedWord(int index) const { return m_extended[index & 7]; }
    // String offset of the chunk server address; 0 when the chart names none
    // (also when its record is shorter than 8 bytes).
    uint32_t downloadAddressOffset() const { return m_downloadRecord[1]; }
    int64_t fileSize() const { return m_fileSize; }

    static constexpr uint64_t kWindow = 0x2000000;
    static constexpr uint64_t kViewLength = 0x2004000;

    // The registry, by path; GUI thread only.
    static std::map<std::string, sharedZTL> sharedZTLs;

protected:
    CZentile() = default;

    bool m_open = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    // 128 adjusted colours; indexes 128..255, which only a damaged tile holds,
    // repeat them so that any byte can be looked up.
    unsigned int m_palette[256] = {};
    double m_latShift = 0;
    double m_lonShift = 0;
    bool m_shiftPresent = false;
    std::string m_assocName;
    std::string m_path;
    int32_t m_fd = -1;
    int32_t m_mapFd = -1;
    const unsigned char *m_view1 = nullptr;
    const unsigned char *m_view2 = nullptr;
    int64_t m_view2Offset = -1;
    int64_t m_fileSize = 0;
    double m_centreLon = 0;
    const unsigned char *m_header = nullptr;
    uint32_t m_extended[8] = {};
    uint32_t m_downloadRecord[2] = {};
    std::mutex m_mapMutex; // guards m_view2, m_view2Offset, m_view2Length
    uint32_t m_view1Length = 0;
    uint32_t m_view2Length = 0;
    CPolygon m_boundary;
    Geo_ref_coeff_t m_georef{}; // copy of the header's 40 doubles
    int32_t m_chunkOrigin = 0;

    // Download location (GUI thread): set once resolution starts, never cleared.
    bool m_downloadResolved = false;
    bool m_downloadResolving = false;                    // a resolution is under way
    std::vector<DownloadPathCallback> m_downloadWaiters; // callers that came meanwhile
    bool m_downloadHttps = false;
    std::string m_downloadServer;
    std::string m_downloadPath;
    // Expires with the chart: late network answers find it gone.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);

private:
    bool readRecord(uint32_t offset, void *out, size_t length);
    void refuse(const OV_HWND &anchor, const std::string &message, const std::function<void(bool)> &done);
    int readRectReduced(int x, int y, int w, int h, int stride, int level, unsigned int *out,
                        ThreadDataForRead *data);
    int readRectEnlarged(int x, int y, int w, int h, int stride, int level, unsigned int *out,
                         ThreadDataForRead *data);
};
