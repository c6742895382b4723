/*
 * Finds, reads and downloads one tile set's files. accessFile, on any thread under m_mutex, hands
 * an existing file to the reader with the mutex released, sets an unreadable one aside, or adds
 * the key to m_wanted and, when fewer than kMaxInFlight run, posts its start to the context
 * thread. Each download has its own client; its completion goes through finishLocked, which frees
 * the slot and records a failure or an arrival, and pumpLocked then starts waiting keys. A
 * completion reported inside GetFile is held in the m_start fields and finished by the starter.
 */
#include "elevation/TileDownloader.h"

#include "core/DownloadPolicy.h"
#include "core/ServiceHosts.h"
#include "core/WebServer.h"
#include "core/file_utils.h"

#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcTileDownloads, "ov.elevation.downloads")

namespace {
bool exists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }
} // namespace

TileDownloader::TileDownloader(std::string root, QObject *context) : m_root(std::move(root)), m_context(context) {}

TileDownloader::~TileDownloader()
{
    // The clients go with the downloader: a completion that has not run yet
    // never runs, so none reaches a downloader that is gone.
    for (CWebServer_NB *client : m_clients) {
        client->resultCallback = nullptr;
        delete client;
    }
}

void TileDownloader::accessFile(TileKey key, const std::string &relativePath, bool download, const Reader &read)
{
    QMutexLocker lock(&m_mutex);
    // A key still in m_wanted (running, waiting or failed) is neither read nor queued again.
    if (m_wanted.count(key))
        return;
    const std::string full = m_root + relativePath;
    if (exists(full)) {
        // Other threads' calls go on while the reader decodes; once relocked the key is checked
        // again, since another call may have queued it meanwhile.
        lock.unlock();
        if (read(full))
            return;
        lock.relock();
        if (m_wanted.count(key))
            return;
        const std::string bad = full + ".bad";
        // An earlier unreadable copy is already set aside: this one stays under its name and the
        // key is marked failed, so nothing is fetched over it.
        if (exists(bad)) {
            m_failed.insert(key);
            return;
        }
        qCDebug(lcTileDownloads) << "unreadable tile set aside:" << full.c_str();
        if (!rename(full, bad)) {
            m_failed.insert(key);
            return;
        }
    }
    if (!download || !CDownloadPolicy::automaticDownloadAllowed())
        return;
    if (m_failed.count(key))
        return;
    m_wanted.insert(key);
    if (m_inFlight.size() >= kMaxInFlight)
        return;
    // Counted as running here, before the start is posted, so later calls see the slot taken;
    // startLocked inserts it again, which the set keeps once.
    m_inFlight.insert(key);
    QTimer::singleShot(0, m_context, [this, key, relativePath, full] {
        QMutexLocker locked(&m_mutex);
        downloadFile(key, relativePath, full);
        pumpLocked(); // a download that failed at once frees its slot
    });
}

void TileDownloader::clearDownloadFailureList()
{
    QMutexLocker lock(&m_mutex);
    m_failed.clear();
    pumpLocked();
}

void TileDownloader::startLocked(TileKey key)
{
    int level, row, column;
    key.components(level, row, column);
    const std::string relative = getDownloadPath(level, row, column);
    m_inFlight.insert(key);
    downloadFile(key, relative, m_root + relative);
}

void TileDownloader::downloadFile(TileKey key, const std::string &relativePath, const std::string &fullPath)
{
    createPath(dirname(fullPath));
    auto *client = new CWebServer_NB(CServiceHosts::elevation_host.c_str(), false, true, 0);
    m_clients.insert(client);
    client->releaseCallbackBeforeCall = true;
    // A tile is fetched again when it reads badly (set aside as ".bad"), so
    // it does not wait for the disk: the rename keeps a killed program from
    // leaving a cut tile under its name.
    client->syncBeforeRename = false;
    client->resultCallback = [this, key, client](int result) {
        if (client == m_starting) {
            // Reported from inside GetFile: the starter holds the mutex.
            m_startFinished = true;
            m_startResult = result;
            return;
        }
        QMutexLocker lock(&m_mutex);
        finishLocked(key, client, result);
        pumpLocked();
    };
    m_starting = client;
    m_startFinished = false;
    client->GetFile(relativePath, fullPath);
    m_starting = nullptr;
    // Finished here, still under the starter's mutex, once GetFile has returned.
    if (m_startFinished)
        finishLocked(key, client, m_startResult);
}

void TileDownloader::finishLocked(TileKey key, CWebServer_NB *client, int result)
{
    m_inFlight.erase(key);
    // A failed key stays in m_wanted and enters m_failed, so pumpLocked skips it until the list is
    // cleared.
    if (result <= 0) {
        qCDebug(lcTileDownloads) << "tile download failed:" << client->errorText.c_str();
        m_failed.insert(key);
    } else {
        m_wanted.erase(key);
        dispatchTilesChanged(key);
    }
    m_clients.erase(client);
    // This may run from the client's own callback, so the client is deleted later.
    client->deleteLater();
}

void TileDownloader::pumpLocked()
{
    // Keys start in set order, by level, then row, then column: (9, 100, 200) before (9, 101, 0);
    // the loop stops once every slot is taken.
    for (auto it = m_wanted.begin(); it != m_wanted.end() && m_inFlight.size() < kMaxInFlight; ++it) {
        if (m_inFlight.count(*it) || m_failed.count(*it))
            continue;
        startLocked(*it);
    }
}

bool TileDownloader::isWanted(TileKey key) const
{
    QMutexLocker lock(&m_mutex);
    return m_wanted.count(key) != 0;
}

bool TileDownloader::isInFlight(TileKey key) const
{
    QMutexLocker lock(&m_mutex);
    return m_inFlight.count(key) != 0;
}

bool TileDownloader::hasFailed(TileKey key) const
{
    QMutexLocker lock(&m_mutex);
    return m_failed.count(key) != 0;
}

size_t TileDownloader::inFlightCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_inFlight.size();
}
