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
    if (hasChunkFile() && m_ready) {
        QMutexLocker lock(&m_lock);
        m_wanted_level = std::max(level - 1, 0);
        for (auto it = m_needed.begin(); it != m_needed.end();) {
            const int row = int(it->first.first >> 16), column = int(it->first.first & 0xFFFF);
            if (row < box.top || row >= box.bottom || column < box.left || column >= box.right ||
                it->second <= m_wanted_level)
                it = m_needed.erase(it);
            else
                ++it;
        }
    }
    const RECT image{box.left * 1024, box.top * 1024, box.right * 1024, box.bottom * 1024};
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
    RECT box{2147483647, 2147483647, -2147483647, -2147483647};
    CZentile *chart;
    {
        QMutexLocker lock(&m_lock);
        chart = m_chart;
    }
    for (const ChunkID &id : m_done) {
        if (chart)
            chart->invalidate_read_cache(id.first);
        const int row = int(id.first >> 16), column = int(id.first & 0xFFFF);
        box.left = std::min(box.left, column * 1024);
        box.top = std::min(box.top, row * 1024);
        box.right = std::max(box.right, column * 1024 + 1024);
        box.bottom = std::max(box.bottom, row * 1024 + 1024);
    }
    Dib_List &cache = renderer->squares();
    // A square moved to the back is not visited again: remember where the
    // walk ends.
    DIB_square *last = cache.back();
    for (DIB_square *s = cache.front(); s;) {
        DIB_square *next = s == last ? nullptr : s->next;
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
    return !m_done.empty();
}

void CCachedZentile::CWebWorker::ChunkArrived(int row, int column, int level)
{
    const ChunkID id = ChunkID::of(row, column);
    {
        QMutexLocker lock(&m_lock);
        if (m_wanted_level < level)
            m_needed[id] = level;
        else
            m_needed.erase(id);
    }
    m_done.insert(id);
}

std::map<CCachedZentile::CWebWorker::ChunkID, int> CCachedZentile::CWebWorker::neededCopy()
{
    QMutexLocker lock(&m_lock);
    return m_needed;
}

int CCachedZentile::CWebWorker::wantedLevel()
{
    QMutexLocker lock(&m_lock);
    return m_wanted_level;
}
