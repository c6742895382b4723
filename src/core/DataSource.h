#pragma once
// The publish/subscribe data bus. One CDataSource per published type; a
// subscriber derives from Listener<T> and overrides OnUpdate(T&); a producer
// calls Dispatch and every listener runs at once, in priority order and then
// subscription order, on the producer's thread.
// Not thread-safe: every attach, detach and dispatch is on the GUI thread.
#include "core/PrioritizedList.h"

class CDataSource
{
public:
    using Function = void (*)(void *object, void *record);

    struct callback : CPrioritizedList::Node
    {
        Function function = nullptr;
        void *object = nullptr;
        CDataSource *source = nullptr;

        void attach(CDataSource *src, Function fn, void *obj, int prio = 0)
        {
            detach();
            function = fn;
            object = obj;
            priority = prio;
            source = src;
            src->m_callbacks.Enqueue(this);
        }
        void detach()
        {
            if (source)
                unlink();
            source = nullptr;
            function = nullptr;
        }
    };

    CDataSource() = default;
    // Listeners still attached are left detached: none keeps a link into a
    // source that is gone.
    ~CDataSource()
    {
        while (auto *cb = static_cast<callback *>(m_callbacks.Dequeue())) {
            cb->source = nullptr;
            cb->function = nullptr;
        }
    }
    CDataSource(const CDataSource &) = delete;
    CDataSource &operator=(const CDataSource &) = delete;

    // One pass over the listeners. A listener may detach itself while it runs.
    void Dispatch(void *record)
    {
        m_timestamp = 0;
        const CPrioritizedList::Node *end = m_callbacks.end();
        for (CPrioritizedList::Node *n = m_callbacks.first(); n != end;) {
            auto *cb = static_cast<callback *>(n);
            CPrioritizedList::Node *next = cb->next;
            cb->function(cb->object, record);
            // A node that detached itself during the call has no link of its
            // own any more: continue from the link read before the call.
            n = cb->next ? cb->next : next;
        }
    }

    // The pass's time: fixed at its first request after each dispatch.
    double Timestamp();
    void ClearTimestamp() { m_timestamp = 0; }

    bool hasListeners() const { return !m_callbacks.empty(); }
    const CPrioritizedList &callbacks() const { return m_callbacks; }

    // Seconds added to the system clock in every pass timestamp.
    static double timestamp_correction;

private:
    double m_timestamp = 0;
    CPrioritizedList m_callbacks;
};

template <typename T>
class Listener
{
public:
    static inline CDataSource *pDatasource = nullptr;

    Listener()
    {
        if (!pDatasource)
            pDatasource = new CDataSource;
        m_node.attach(pDatasource, &Listener::m_func, this, 0);
    }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;
    ~Listener() { m_node.detach(); }

    virtual void OnUpdate(T &record) = 0;

    void DetachListener() { m_node.detach(); }
    bool isAttached() const { return m_node.source != nullptr; }

    // Publishes `record` when anyone ever subscribed to T.
    static void Publish(T &record)
    {
        if (pDatasource)
            pDatasource->Dispatch(&record);
    }

    static void m_func(void *listener, void *record)
    {
        static_cast<Listener *>(listener)->OnUpdate(*static_cast<T *>(record));
    }

protected:
    CDataSource::callback m_node;
};
