/*
 * Keeps a map of chunks whose data is still coarser than wanted and downloads them one level finer
 * at a time through a few web jobs, then marks the cached squares that wait on arrived chunks.
 * PutNeeded and FilterNeeded fill and prune m_needed under m_lock. Each idle Job picks an entry in
 * GetNextJob and downloads it, and DownloadChunkCallback passes each arrival to ChunkArrived,
 * which records it in m_done. ProcessOutput later turns m_done into re-reads or invalidations of
 * squares. Nothing downloads until StartWorkersIfNeeded has set the server and the chunk file
 * header has set m_ready.
 */
#include "charts/CachedZentile_WebWorker.h"

#include <algorithm>

void CCachedZentile::CWebWorker::init(CZentile::CChunkFile *chunks, CZentile *chart)
{
    QMutexLocker lock(&m_lock);
    m_chunks = chunks;
    m_chart = chart;
}

void CCachedZentile::CWebWorker::PutNeeded(int row, int column, int present, int wanted)
{
    QMutexLocker lock(&m_lock);
    m_wanted_level = wanted;
    m_needed[ChunkID::of(row, column)] = present;
}

bool CCachedZentile::CWebWorker::hasChunkFile()
{
    QMutexLocker lock(&m_lock);
    return m_chunks != nullptr;
}

void CCachedZentile::CWebWorker::FilterNeeded(int level, const RECT &box, Dib_List &cache)
{
    // Before the header is in, the needed map is left as it is; only the waiting squares are
    // pruned.
    if (hasChunkFile() && m_ready) {
        QMutexLocker lock(&m_lock);
        // Chunks already holding level - 1 or finer count as satisfied; the result never drops
        // below 0.
        m_wanted_level = std::max(level - 1, 0);
        for (auto it = m_needed.begin(); it != m_needed.end();) {
            const int row = it->first.row(), column = it->first.column();
            if (row < box.top || row >= box.bottom || column < box.left || column >= box.right ||
                it->second <= m_wanted_level)
                it = m_needed.erase(it);
            else
                ++it;
        }
    }
    // A chunk covers 1024 image pixels per side, so box, in chunk rows and columns, scales to
    // image pixels here.
    const RECT image{box.left * 1024, box.top * 1024, box.right * 1024, box.bottom * 1024};
    // Squares moved to the back are not visited again, so the walk stops at the square that was
    // last at the start.
    DIB_square *last = cache.back();
    for (DIB_square *s = cache.front(); s;) {
        DIB_square *next = s == last ? nullptr : s->next;
        if (s->state == 1 && (s->level != level || !s->Overlaps(image))) {
            s->Invalidate();
            cache.remove(s);
            cache.push_back(s);
        }
        s = next;
    }
}

void CCachedZentile::CWebWorker::ProcessOutput(int level, CCachedZentile *renderer)
{
    if (m_done.empty())
        return;
    // The extremes make the first chunk's edges win every min and max. Chunks (row 2, column 3)
    // and (2, 4) give left 3072, top 2048, right 5120, bottom 3072.
    RECT box{2147483647, 2147483647, -2147483647, -2147483647};
    CZentile *chart;
    {
        QMutexLocker lock(&m_lock);
        chart = m_chart;
    }
    for (const ChunkID &id : m_done) {
        if (chart)
            chart->invalidate_read_cache(id.first);
        const int row = id.row(), column = id.column();
        box.left = std::min(box.left, column * 1024);
        box.top = std::min(box.top, row * 1024);
        box.right = std::max(box.right, column * 1024 + 1024);
        box.bottom = std::max(box.bottom, row * 1024 + 1024);
    }
    // Counts handled arrivals, which DIB_square::arrivals_at_read holds as seen when a read began.
    ++m_arrivals;
    Dib_List &cache = renderer->squares();
    // A square moved to the back is not visited again: remember where the
    // walk ends.
    DIB_square *last = cache.back();
    for (DIB_square *s = cache.front(); s;) {
        DIB_square *next = s == last ? nullptr : s->next;
        // A square at the current level is read again. One at another level goes empty and to the
        // back, where reuse takes it first.
        if (s->state == 1 && s->Overlaps(box)) {
            if (s->level == level) {
                s->state = 2;
            } else {
                s->Invalidate();
                cache.remove(s);
                cache.push_back(s);
            }
        }
        s = next;
    }
    m_done.clear();
}

bool CCachedZentile::CWebWorker::OutputReady()
{
    if (hasChunkFile())
        StartWorkersIfNeeded();
    // Downloads start only once the header has set m_ready.
    if (m_ready)
        startIdleJobs();
    return !m_done.empty();
}

// ---------------------------------------------------------------------------
// Downloads

CCachedZentile::CWebWorker::~CWebWorker()
{
    // A cancelled request answers before Cancel returns: nothing may act on
    // that answer any more.
    m_dying = true;
    for (auto &job : m_jobs)
        job->Cancel();
}

bool CCachedZentile::CWebWorker::isBusy() const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(), [](const auto &j) { return j->level >= 0; });
}

void CCachedZentile::CWebWorker::StartWorkersIfNeeded()
{
    // Runs once: the jobs exist from the first call on, even while the redirect is still
    // unresolved.
    if (!m_jobs.empty())
        return;
    CZentile *chart;
    {
        QMutexLocker lock(&m_lock);
        chart = m_chart;
    }
    if (!chart)
        return;
    for (int i = 0; i < kJobs; ++i)
        m_jobs.push_back(std::make_unique<Job>(this));
    chart->GetRedirectedDownloadPath(m_jobs[0].get(), [this](bool https, const std::string &server,
                                                             const std::string &path) {
        if (m_dying)
            return;
        // An unresolved server leaves m_failures at 1, and GetNextJob stops handing out work once
        // it exceeds kMaxFailures.
        if (server.empty() || path.empty()) {
            m_failures = 1;
            return;
        }
        CZentile::CChunkFile *chunks;
        {
            QMutexLocker lock(&m_lock);
            chunks = m_chunks;
        }
        for (auto &job : m_jobs)
            job->SetServer(server.c_str(), https, 0);
        if (!chunks)
            return;
        chunks->remote_path = path;
        chunks->download_header_if_needed(m_jobs[0].get(), [this](bool ok) {
            if (!m_dying && ok)
                m_ready = true;
        });
    });
}

void CCachedZentile::CWebWorker::startIdleJobs()
{
    for (auto &job : m_jobs) {
        if (job->level >= 0)
            continue;
        // GetNextJob sees the same needed map for every job, so once one idle job finds nothing,
        // the rest would find nothing too.
        if (!job->GetNextJob())
            break;
        job->ProcessJob();
    }
}

CCachedZentile::CWebWorker::Job::Job(CWebWorker *owner_) : CWebServer_NB_sliced("", false, true, 0), owner(owner_)
{
    context.web = this;
    context.callback = [this](bool ok, int lvl) { DownloadChunkCallback(ok, lvl); };
}

void CCachedZentile::CWebWorker::Job::becomeIdle()
{
    level = -1;
    id = ChunkID();
}

bool CCachedZentile::CWebWorker::Job::GetNextJob()
{
    // Idling first clears this job's own id, so the chunk it just finished does not count as taken
    // by it.
    becomeIdle();
    QMutexLocker lock(&owner->m_lock);
    CZentile::CChunkFile *chunks = owner->m_chunks;
    if (owner->m_failures > kMaxFailures || !chunks)
        return false;
    int best = -1;
    ChunkID chosen;
    for (auto it = owner->m_needed.begin(); it != owner->m_needed.end();) {
        // An entry that is satisfied or already being fetched by a job is dropped. ChunkArrived
        // adds it back if that download still leaves it too coarse.
        const bool taken = std::any_of(owner->m_jobs.begin(), owner->m_jobs.end(),
                                       [&](const auto &j) { return j->id.second == it->first.second; });
        if (it->second <= owner->m_wanted_level || taken) {
            it = owner->m_needed.erase(it);
            continue;
        }
        // Keeps the coarsest downloadable chunk. On ties the first in map order wins, because the
        // test is strict.
        if (it->second > best) {
            context.row = it->first.row();
            context.column = it->first.column();
            context.level = it->second - 1;
            if (chunks->CanDownloadChunk(&context)) {
                best = it->second;
                chosen = it->first;
            }
        }
        ++it;
    }
    if (best < 0)
        return false;
    level = best;
    id = chosen;
    context.row = chosen.row();
    context.column = chosen.column();
    context.level = std::min(best - 1, CZentile::CChunkFile::kLevels - 1);
    failed = false;
    return true;
}

void CCachedZentile::CWebWorker::Job::ProcessJob()
{
    CZentile::CChunkFile *chunks;
    {
        QMutexLocker lock(&owner->m_lock);
        chunks = owner->m_chunks;
    }
    // A present level of 0 leaves nothing finer to fetch.
    if (level > 0 && chunks) {
        returned = false;
        // `returned` tells DownloadChunkCallback whether it runs inside this call. If it does, the
        // startIdleJobs loop that called ProcessJob goes on by itself, so the callback does not
        // recurse into it.
        chunks->DownloadChunk(&context);
        returned = true;
    } else {
        becomeIdle();
    }
}

void CCachedZentile::CWebWorker::Job::DownloadChunkCallback(bool ok, int lvl)
{
    if (owner->m_dying)
        return;
    if (!ok) {
        if (failed)
            ++owner->m_failures;
        becomeIdle();
        return;
    }
    // One success clears the failure count.
    owner->m_failures = 0;
    owner->ChunkArrived(id.row(), id.column(), lvl);
    becomeIdle();
    if (returned)
        owner->startIdleJobs();
}

void CCachedZentile::CWebWorker::ChunkArrived(int row, int column, int level)
{
    const ChunkID id = ChunkID::of(row, column);
    {
        QMutexLocker lock(&m_lock);
        // Present 3 with wanted 1: the job fetches level 2 and arrives with lvl 2; since 1 < 2 the
        // entry stays at 2. The next arrival at level 1 erases it.
        if (m_wanted_level < level)
            m_needed[id] = level;
        else
            m_needed.erase(id);
    }
    // Every arrival is recorded, needed or not, so ProcessOutput re-reads the squares over it.
    m_done.insert(id);
}

std::map<CCachedZentile::CWebWorker::ChunkID, int> CCachedZentile::CWebWorker::neededCopy()
{
    QMutexLocker lock(&m_lock);
    // Returns a copy, so the caller reads it without holding m_lock.
    return m_needed;
}

int CCachedZentile::CWebWorker::wantedLevel()
{
    QMutexLocker lock(&m_lock);
    return m_wanted_level;
}
