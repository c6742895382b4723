#pragma once
// The tile address of the terrain tile sets and the downloader behind each of
// them: it finds a tile's file in the cache folder, downloads missing files
// from the elevation tile server (at most five at a time per tile set, the
// waiting ones in ascending key order), remembers failures, sets unreadable
// files aside under their name plus ".bad" and announces arrivals.
// accessFile runs on any thread; downloads start and complete on the thread of
// the context object (the GUI thread), and the downloader is destroyed there.
// Lock order: a tile's write lock before the downloader's mutex.
#include <QMutex>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

class QObject;
class CWebServer_NB;

// level << 28 | row << 14 | column; ordered as an unsigned number, so by
// level, then row, then column. Rows and columns stay below 16384 (level 14).
struct TileKey
{
    uint32_t word = 0;

    TileKey() = default;
    TileKey(int level, int row, int column)
        : word(uint32_t(level) << 28 | (uint32_t(row) & 0x3FFF) << 14 | (uint32_t(column) & 0x3FFF))
    {
    }
    void components(int &level, int &row, int &column) const
    {
        level = int(word >> 28);
        row = int((word >> 14) & 0x3FFF);
        column = int(word & 0x3FFF);
    }
    bool operator==(const TileKey &o) const { return word == o.word; }
    bool operator<(const TileKey &o) const { return word < o.word; }
};

class TileDownloader
{
public:
    // Reads a tile file (its full path); false when it is unreadable.
    using Reader = std::function<bool(const std::string &fullPath)>;
    static constexpr size_t kMaxInFlight = 5;

    // `root`: the cache folder; `context`: the object on whose thread the
    // downloads run (it must outlive the downloader).
    TileDownloader(std::string root, QObject *context);
    virtual ~TileDownloader();
    TileDownloader(const TileDownloader &) = delete;
    TileDownloader &operator=(const TileDownloader &) = delete;

    // Gives the tile's file to `read` when it exists; else, when `download`
    // and the automatic-download setting allow it and the key has not
    // failed, queues its download. Nothing is read while the key's download
    // is running, waiting or failed.
    void accessFile(TileKey key, const std::string &relativePath, bool download, const Reader &read);
    // Forgets the failed downloads and starts the keys still wanted at once
    // (up to the limit). Context thread.
    void clearDownloadFailureList();

    const std::string &rootFolder() const { return m_root; }
    // The tile's path relative to the cache folder, also its path on the
    // server.
    virtual std::string getDownloadPath(int level, int row, int column) const = 0;

    // What the downloader holds for a key (for the program's diagnostics and
    // tests).
    bool isWanted(TileKey key) const;
    bool isInFlight(TileKey key) const;
    bool hasFailed(TileKey key) const;
    size_t inFlightCount() const;

protected:
    // A tile arrived. Context thread, with the downloader's mutex held.
    virtual void dispatchTilesChanged(TileKey key) = 0;
    QObject *context() const { return m_context; }

private:
    // All with m_mutex held, on the context thread.
    void startLocked(TileKey key);
    void downloadFile(TileKey key, const std::string &relativePath, const std::string &fullPath);
    void pumpLocked();
    void finishLocked(TileKey key, CWebServer_NB *client, int result);

    const std::string m_root;
    QObject *const m_context;

    mutable QMutex m_mutex;
    std::set<TileKey> m_inFlight; // downloads running (at most kMaxInFlight)
    std::set<TileKey> m_wanted;   // asked for and not yet arrived: running, waiting or failed
    std::set<TileKey> m_failed;   // not downloaded again until the list is cleared

    // Context thread only: the clients of the running downloads, and the one
    // being started (its completion may come before GetFile returns, while
    // m_mutex is still held by the starter).
    std::set<CWebServer_NB *> m_clients;
    CWebServer_NB *m_starting = nullptr;
    int m_startResult = 0;
    bool m_startFinished = false;
};
