// The LRU cache: recycling order, one load per key, readers protected from
// recycling, re-entrant use, and four threads at once.
#include "core/LRUcache.h"
#include "support/TestSupport.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Source
{
    std::atomic<int> loads{0};
    // When set, the first load waits here (to catch a load in progress).
    QSemaphore *loadStarted = nullptr;
    QSemaphore *loadMayFinish = nullptr;
};

class Entry : public CLRUcacheEntry<int>
{
public:
    // Under the cache mutex, once per Get: counts the asks when given a counter.
    void request(void *&data)
    {
        if (data)
            ++*static_cast<std::atomic<int> *>(data);
    }
    bool needsLoad() const { return !loaded; }
    void markNotLoaded()
    {
        loaded = false;
        content.clear();
    }
    void load(Source *source, void *&)
    {
        if (++source->loads == 1 && source->loadStarted) {
            source->loadStarted->release();
            source->loadMayFinish->acquire();
        }
        content = "content of " + std::to_string(key());
        loaded = true;
    }
    bool holds(int k) const { return key() == k && loaded && content == "content of " + std::to_string(k); }

    bool loaded = false;
    std::string content;
};

using Cache = CLRUcache<Entry, Source>;

// Asks for a key and releases it at once.
void touch(Cache &cache, int key)
{
    Entry *e = cache.Get(key);
    QVERIFY(e->holds(key));
    e->unlock();
}

} // namespace

class tst_LRUcache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recyclesTheLeastRecentlyUsed()
    {
        Source source;
        Cache cache(2, &source);
        for (int k : {1, 2, 1, 3})
            touch(cache, k);
        QCOMPARE(cache.keysByRecency(), (std::vector<int>{3, 1}));
        touch(cache, 2);
        QCOMPARE(cache.keysByRecency(), (std::vector<int>{2, 3}));
        QCOMPARE(cache.count(), 2);
        QCOMPARE(source.loads.load(), 4);
        touch(cache, 3); // a hit loads nothing
        QCOMPARE(source.loads.load(), 4);
        QCOMPARE(cache.keysByRecency(), (std::vector<int>{3, 2}));
    }

    // An invalidated key loads afresh; its old entry is recycled before any
    // other, and a reader still holding it keeps the old data meanwhile.
    void invalidatedEntryIsReloadedAndRecycledFirst()
    {
        Source source;
        Cache cache(3, &source);
        for (int k : {1, 2, 3})
            touch(cache, k);
        Entry *held = cache.Get(2);
        cache.invalidate(2);
        cache.invalidate(42); // not cached: nothing happens
        QVERIFY(held->holds(2));
        held->unlock();
        QCOMPARE(cache.keysByRecency().back(), 2);
        touch(cache, 4); // recycles the invalidated entry, not 1
        QCOMPARE(cache.keysByRecency(), (std::vector<int>{4, 3, 1}));
        touch(cache, 1);
        QCOMPARE(source.loads.load(), 4);
        touch(cache, 2); // loads again
        QCOMPARE(source.loads.load(), 5);
        cache.invalidateAll();
        touch(cache, 2);
        touch(cache, 1);
        QCOMPARE(source.loads.load(), 7);
        QCOMPARE(cache.count(), 3);
    }

    // Visit serves a key this thread used lately without the cache's order,
    // but never an entry that was invalidated or recycled for another key
    // since, nor one from a cache that is gone; the recency order still
    // learns of hot keys now and then.
    void visitNeverServesAStaleEntry()
    {
        Source source;
        std::string seen;
        auto visit = [&](Cache &cache, int key) {
            cache.Visit(key, nullptr, [&](const Entry &e) { seen = e.holds(key) ? e.content : "stale"; });
            return seen;
        };
        {
            Cache cache(2, &source);
            QCOMPARE(visit(cache, 1), std::string("content of 1"));
            QCOMPARE(visit(cache, 1), std::string("content of 1"));
            QCOMPARE(source.loads.load(), 1);
            cache.invalidate(1);
            QCOMPARE(visit(cache, 1), std::string("content of 1"));
            QCOMPARE(source.loads.load(), 2);
            // Key 1's entry goes to keys 2 and 3 while this thread remembers it.
            touch(cache, 2);
            touch(cache, 3);
            QCOMPARE(cache.keysByRecency(), (std::vector<int>{3, 2}));
            QCOMPARE(visit(cache, 1), std::string("content of 1"));
            QCOMPARE(source.loads.load(), 5);
            // Hot key 1 keeps its place against key 2, used once.
            for (int i = 0; i < 200; ++i)
                visit(cache, 1);
            touch(cache, 2);
            for (int i = 0; i < 200; ++i)
                visit(cache, 1);
            touch(cache, 4);
            QCOMPARE(cache.keysByRecency(), (std::vector<int>{4, 1}));
        }
        // A new cache, maybe at the old one's address: nothing remembered of
        // the old one is used.
        Source fresh;
        Cache again(2, &fresh);
        QCOMPARE(visit(again, 1), std::string("content of 1"));
        QCOMPARE(fresh.loads.load(), 1);
    }

    void keyBeingLoadedIsWaitedForNotLoadedAgain()
    {
        Source source;
        QSemaphore started, mayFinish;
        source.loadStarted = &started;
        source.loadMayFinish = &mayFinish;
        Cache cache(4, &source);

        std::atomic<bool> firstDone{false}, secondDone{false};
        std::atomic<int> asked{0};
        std::thread first([&] {
            Entry *e = cache.Get(7, &asked);
            firstDone = e->holds(7);
            e->unlock();
        });
        QVERIFY(started.tryAcquire(1, ovtest::kHangMs));
        std::thread second([&] {
            Entry *e = cache.Get(7, &asked);
            secondDone = e->holds(7);
            e->unlock();
        });
        // The second Get has found the key (it is past the cache mutex and
        // on its way to the entry's lock) while the first load still runs.
        QVERIFY(QTest::qWaitFor([&] { return asked == 2; }, ovtest::kHangMs));
        QVERIFY(!secondDone);
        mayFinish.release();
        first.join();
        second.join();
        QVERIFY(firstDone);
        QVERIFY(secondDone);
        QCOMPARE(source.loads.load(), 1);
    }

    void entryReadByAnotherThreadIsNotRecycled()
    {
        Source source;
        Cache cache(2, &source);
        QSemaphore holding, release;
        std::atomic<bool> intact{false};
        std::thread reader([&] {
            Entry *e = cache.Get(1);
            holding.release();
            release.acquire();
            intact = e->holds(1);
            e->unlock();
        });
        QVERIFY(holding.tryAcquire(1, ovtest::kHangMs));
        // 1 is the least recently used from here on, but it is being read.
        touch(cache, 2);
        touch(cache, 3);
        touch(cache, 4);
        QCOMPARE(cache.keysByRecency(), (std::vector<int>{4, 1}));
        release.release();
        reader.join();
        QVERIFY(intact);
        // Released, it is the next one recycled.
        touch(cache, 5);
        QCOMPARE(cache.keysByRecency(), (std::vector<int>{5, 4}));
        QCOMPARE(cache.count(), 2);
    }

    void reentrantGetDoesNotDeadlock()
    {
        Source source;
        Cache cache(1, &source);
        Entry *a = cache.Get(1);
        // The same key again while holding it.
        Entry *again = cache.Get(1);
        QCOMPARE(again, a);
        // Another key while the only entry is held: the cache grows.
        Entry *b = cache.Get(2);
        QVERIFY(b != a);
        QVERIFY(b->holds(2));
        QCOMPARE(cache.count(), 2);
        again->unlock();
        QVERIFY(a->holds(1));
        b->unlock();
        a->unlock();
        // Nothing held any more: the next miss recycles instead of growing,
        // and the entry's lock is free for writing.
        touch(cache, 3);
        QCOMPARE(cache.count(), 2);
        QCOMPARE(cache.keysByRecency(), (std::vector<int>{3, 2}));
    }

    void fourThreads()
    {
        // Keys over a small cache so that entries are recycled all the time;
        // every thread checks the content of what it holds, sometimes holds
        // one entry while asking for another, or for the same one again.
        Source source;
        Cache cache(6, &source);
        std::atomic<int> bad{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937 rng(unsigned(t) + 1);
                std::uniform_int_distribution<int> key(0, 15), mode(0, 9);
                for (int i = 0; i < 4000; ++i) {
                    const int k = key(rng);
                    Entry *e = cache.Get(k);
                    if (!e->holds(k))
                        ++bad;
                    const int m = mode(rng);
                    if (m == 0) {
                        Entry *same = cache.Get(k);
                        if (same != e || !same->holds(k))
                            ++bad;
                        same->unlock();
                    } else if (m == 1) {
                        const int k2 = key(rng);
                        Entry *other = cache.Get(k2);
                        if (!other->holds(k2) || !e->holds(k))
                            ++bad;
                        other->unlock();
                    }
                    if (!e->holds(k))
                        ++bad;
                    e->unlock();
                }
            });
        }
        for (auto &th : threads)
            th.join();
        QCOMPARE(bad.load(), 0);
        // At most two entries per thread were ever held at once.
        QVERIFY(cache.count() <= 6 + 4 * 2);
        QCOMPARE(int(cache.keysByRecency().size()), cache.count());
        QVERIFY(lru_detail::t_held.empty());
    }
};

QTEST_GUILESS_MAIN(tst_LRUcache)
#include "tst_LRUcache.moc"
