#pragma once
// Intrusive circular list kept in descending priority, equal priorities in
// the order they were enqueued. The list object is the sentinel, whose
// priority (the largest int) ends every search. No lock of its own.
#include <climits>

class CPrioritizedList
{
public:
    struct Node
    {
        Node *next = nullptr;
        Node *prev = nullptr;
        int priority = 0;
        bool isLinked() const { return next != nullptr; }
        void unlink()
        {
            if (!next)
                return;
            prev->next = next;
            next->prev = prev;
            next = prev = nullptr;
        }
    };

    CPrioritizedList()
    {
        sentinel.next = sentinel.prev = &sentinel;
        sentinel.priority = INT_MAX;
    }
    CPrioritizedList(const CPrioritizedList &) = delete;
    CPrioritizedList &operator=(const CPrioritizedList &) = delete;

    bool empty() const { return sentinel.next == &sentinel; }
    Node *first() const { return sentinel.next; }
    const Node *end() const { return &sentinel; }

    // Behind every node of higher or equal priority, ahead of every lower one.
    void Enqueue(Node *node)
    {
        // Walk back from the tail past the lower priorities; the sentinel's
        // INT_MAX stops the walk.
        Node *after = sentinel.prev;
        while (after != &sentinel && after->priority < node->priority)
            after = after->prev;
        node->prev = after;
        node->next = after->next;
        after->next->prev = node;
        after->next = node;
    }

    Node *Dequeue()
    {
        if (empty())
            return nullptr;
        Node *n = sentinel.next;
        n->unlink();
        return n;
    }

private:
    Node sentinel;
};
