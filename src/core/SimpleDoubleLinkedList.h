#pragma once
// Intrusive circular doubly linked list; the list object is its own head.
// The list owns nothing and has no lock: its owner guards it.

class CSimpleDoubleLinkedList
{
public:
    struct Node
    {
        Node *next = nullptr;
        Node *prev = nullptr;
        bool isLinked() const { return next != nullptr; }
        void unlink()
        {
            prev->next = next;
            next->prev = prev;
            next = prev = nullptr;
        }
    };

    CSimpleDoubleLinkedList() { head.next = head.prev = &head; }
    CSimpleDoubleLinkedList(const CSimpleDoubleLinkedList &) = delete;
    CSimpleDoubleLinkedList &operator=(const CSimpleDoubleLinkedList &) = delete;

    bool empty() const { return head.next == &head; }
    Node *front() const { return empty() ? nullptr : head.next; }
    Node *back() const { return empty() ? nullptr : head.prev; }
    Node *end() { return &head; }
    const Node *end() const { return &head; }

    // Links `node` directly after `after` (the head: at the front).
    static void Insert(Node *after, Node *node)
    {
        node->prev = after;
        node->next = after->next;
        after->next->prev = node;
        after->next = node;
    }
    void PushFront(Node *node) { Insert(&head, node); }
    void PushBack(Node *node) { Insert(head.prev, node); }

    // Both require a non-empty list.
    Node *PopFront()
    {
        Node *n = head.next;
        n->unlink();
        return n;
    }
    Node *PopBack()
    {
        Node *n = head.prev;
        n->unlink();
        return n;
    }

    int count() const
    {
        int n = 0;
        for (const Node *p = head.next; p != &head; p = p->next)
            ++n;
        return n;
    }

private:
    Node head;
};
