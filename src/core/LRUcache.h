#pragma once
// A thread-safe least-recently-used cache of a fixed number of entries.
// Get() returns an entry loaded and held under its read lock; the caller
// releases it with unlock(). Several threads read different entries at once,
// an entry is loaded once even when asked for together, and an entry that a
// thread reads is never recycled under it.
//
// Lock order: the cache mutex before an entry's lock, never the other way;
// the cache mutex is never held while an entry loads or while waiting for a
// reader. A thread may hold an entry while it asks for another, or for the
// same one again, without deadlocking on itself: held entries are skipped
// when choosing one to recycle, an entry the thread already holds is handed
// out again as loaded so far, and when every entry is held the cache grows
// past its maximum rather than wait. Reloading an entry that is already
// loaded (an Entry whose needsLoad() can turn true again) waits for its
// readers to let go.
//
// An Entry type derives from CLRUcacheEntry<Key> and provides
//   void request(Data &data)       -- under the cache mutex: note what is asked
//   bool needsLoad() const         -- under the entry's lock
//   void markNotLoaded()           -- under the entry's write lock
//   void load(Context *ctx, Data &data) -- under the entry's write lock
// An entry's key changes only under both the cache mutex and its write lock.
// From the cache mutex until its read lock is held an entry is pinned by a use
// count, so it is never recycled in that window. invalidate() takes entries
// out of the key map: the next Get of such a key loads afresh, readers that
// still hold the old entry finish with its old data, and it is recycled first.
#include "core/SimpleDoubleLinkedList.h"
#include "core/TsanAnnotations.h"

#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace lru_detail {
// Entries the current thread holds, across every cache; an entry appears
// once per Get that has not been released yet.
inline thread_local std::vector<const void *> t_held;
inline bool heldByThisThread(const void *e)
{
    return std::find(t_held.begin(), t_held.end(), e) != t_held.end();
}
// A number for each cache made, never reused, so that what a thread
// remembers of a cache that is gone never matches a later one.
inline uint64_t nextCacheId()
{
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
} // namespace lru_detail

template <typename Key>
class CLRUcacheEntry : public CSimpleDoubleLinkedList::Node
{
public:
    using KeyType = Key;
    CLRUcacheEntry() = default;
    CLRUcacheEntry(const CLRUcacheEntry &) = delete;
    CLRUcacheEntry &operator=(const CLRUcacheEntry &) = delete;
    virtual ~CLRUcacheEntry() = default;

    // Releases what one Get() took. The read lock itself goes with the
    // thread's last hold of the entry.
    void unlock()
    {
        auto &held = lru_detail::t_held;
        auto it = std::find(held.rbegin(), held.rend(), static_cast<const void *>(this));
        if (it != held.rend()) {
            held.erase(std::next(it).base());
            if (lru_detail::heldByThisThread(this))
                return;
        }
        ovsync::unlockRead(m_lock);
    }

    const Key &key() const { return m_key; }

private:
    template <typename E, typename C, typename D>
    friend class CLRUcache;
    QReadWriteLock m_lock;
    Key m_key{};
    // Written under the cache mutex: the key map points here. Read without it
    // by GetRecent, under the entry's read lock.
    std::atomic<bool> m_mapped{false};
    std::atomic<int> m_uses{0}; // raised under the cache mutex, lowered once the read lock is held
};

template <typename Entry, typename Context, typename Data = void *>
class CLRUcache
{
public:
    using Key = typename Entry::KeyType;

    CLRUcache(int maximum, Context *context)
        : m_max(std::max(maximum, 1)), m_context(context), m_id(lru_detail::nextCacheId())
    {
    }
    CLRUcache(const CLRUcache &) = delete;
    CLRUcache &operator=(const CLRUcache &) = delete;

    ~CLRUcache()
    {
        while (!m_list.empty())
            delete static_cast<Entry *>(m_list.PopFront());
    }

    Entry *Get(const Key &key, Data data = Data())
    {
        for (;;) {
            if (Entry *entry = tryGet(key, data))
                return entry;
        }
    }

    // Calls `use` with the entry of `key`, held for reading during the call
    // (as Get gives it), then lets it go. It first tries the few entries this
    // thread used lately without taking the cache mutex: such an entry is
    // used when it still has `key`, is in the key map and is loaded; only
    // every kTouchEvery-th such use goes the whole way (and so keeps the
    // entry's place in the recency order). For entries whose request() notes
    // nothing that a loaded entry would need. `use` must not ask this cache
    // for the same key. Look-ups of many threads over a few hot entries then
    // share no lock but the entry's own.
    template <class Fn>
    void Visit(const Key &key, Data data, Fn &&use)
    {
        for (RecentSlot &slot : t_recent.slot) {
            if (slot.cache != m_id || slot.entry == nullptr || !(slot.key == key))
                continue;
            Entry *entry = slot.entry;
            if (++slot.hits % kTouchEvery == 0 || lru_detail::heldByThisThread(entry))
                break;
            // The entry object lives as long as the cache, whose id is never
            // reused: only its key and contents can have changed, and those
            // change under its write lock.
            ovsync::lockForRead(entry->m_lock);
            if (entry->m_key == key && entry->m_mapped.load(std::memory_order_acquire) && !entry->needsLoad()) {
                use(static_cast<const Entry &>(*entry));
                ovsync::unlockRead(entry->m_lock);
                return;
            }
            ovsync::unlockRead(entry->m_lock);
            break;
        }
        Entry *entry = Get(key, data);
        remember(key, entry);
        use(static_cast<const Entry &>(*entry));
        entry->unlock();
    }

    // Entries created so far: the maximum once full, more only while every
    // entry was held when a new key came.
    int count() const
    {
        QMutexLocker lock(&m_mutex);
        return m_count;
    }
    int maximum() const { return m_max; }

    // Takes the entry of `key`, if cached, out of the key map and makes it the
    // first to be recycled.
    void invalidate(const Key &key)
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_map.find(key);
        if (it == m_map.end())
            return;
        unmap(it->second);
        m_map.erase(it);
    }

    // Takes every entry out of the key map.
    void invalidateAll()
    {
        QMutexLocker lock(&m_mutex);
        for (auto &kv : m_map)
            unmap(kv.second);
        m_map.clear();
    }

    // Keys from the most to the least recently used (for tests and debugging).
    std::vector<Key> keysByRecency() const
    {
        QMutexLocker lock(&m_mutex);
        std::vector<Key> keys;
        for (auto *n = m_list.front(); n && n != m_list.end(); n = n->next)
            keys.push_back(static_cast<Entry *>(n)->m_key);
        return keys;
    }

private:
    static constexpr int kRecentSlots = 16;
    static constexpr unsigned kTouchEvery = 64;
    struct RecentSlot
    {
        uint64_t cache = 0;
        Key key{};
        Entry *entry = nullptr;
        unsigned hits = 0;
    };
    struct Recent
    {
        RecentSlot slot[kRecentSlots];
        unsigned next = 0;
    };
    static inline thread_local Recent t_recent;

    void remember(const Key &key, Entry *entry)
    {
        for (RecentSlot &slot : t_recent.slot)
            if (slot.cache == m_id && slot.key == key) {
                slot.entry = entry;
                return;
            }
        t_recent.slot[t_recent.next++ % kRecentSlots] = RecentSlot{m_id, key, entry, 0};
    }

    // The entry for `key`, held for reading; null when it was recycled for
    // another key before this thread could lock it (the caller asks again).
    Entry *tryGet(const Key &key, Data &data)
    {
        Entry *entry = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            auto it = m_map.find(key);
            if (it != m_map.end()) {
                entry = it->second;
                if (m_list.front() != entry) {
                    entry->unlink();
                    m_list.PushFront(entry);
                }
            } else {
                entry = m_count < m_max ? nullptr : recycle(key);
                if (!entry) {
                    entry = new Entry;
                    ++m_count;
                    entry->markNotLoaded();
                    entry->m_key = key;
                }
                entry->m_mapped = true;
                m_map.emplace(key, entry);
                m_list.PushFront(entry);
            }
            entry->request(data);
            ++entry->m_uses;
        }
        struct Unpin
        {
            Entry *e;
            ~Unpin() { --e->m_uses; }
        } unpin{entry};

        // Already held by this thread: its read lock keeps the key, and a
        // reader cannot take the write lock, so it is handed out as it is.
        if (lru_detail::heldByThisThread(entry)) {
            lru_detail::t_held.push_back(entry);
            return entry;
        }

        ovsync::lockForRead(entry->m_lock);
        if (!(entry->m_key == key)) {
            ovsync::unlockRead(entry->m_lock);
            return nullptr;
        }
        if (entry->needsLoad()) {
            ovsync::unlockRead(entry->m_lock);
            ovsync::lockForWrite(entry->m_lock);
            if (entry->m_key == key && entry->needsLoad())
                entry->load(m_context, data);
            ovsync::unlockWrite(entry->m_lock);
            ovsync::lockForRead(entry->m_lock);
            if (!(entry->m_key == key)) {
                ovsync::unlockRead(entry->m_lock);
                return nullptr;
            }
        }
        lru_detail::t_held.push_back(entry);
        return entry;
    }

    // Under the cache mutex: moves an entry that leaves the key map to the
    // back of the recency list.
    void unmap(Entry *entry)
    {
        entry->m_mapped = false;
        entry->unlink();
        m_list.PushBack(entry);
    }

    // Under the cache mutex: the least recently used entry that nobody
    // holds, taken off the list, re-keyed and marked not loaded; null when
    // every entry is in use.
    Entry *recycle(const Key &key)
    {
        for (auto *n = m_list.back(); n && n != m_list.end(); n = n->prev) {
            auto *candidate = static_cast<Entry *>(n);
            if (candidate->m_uses.load() > 0 || lru_detail::heldByThisThread(candidate) ||
                !ovsync::tryLockForWrite(candidate->m_lock))
                continue;
            if (candidate->m_mapped)
                m_map.erase(candidate->m_key);
            candidate->unlink();
            candidate->m_key = key;
            candidate->markNotLoaded();
            ovsync::unlockWrite(candidate->m_lock);
            return candidate;
        }
        return nullptr;
    }

    mutable QMutex m_mutex;
    CSimpleDoubleLinkedList m_list;
    std::map<Key, Entry *> m_map;
    int m_count = 0;
    const int m_max;
    Context *m_context;
    const uint64_t m_id;
};
