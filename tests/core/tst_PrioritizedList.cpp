/*
 * Checks that CPrioritizedList hands nodes back highest priority first, nodes of equal priority in
 * the order they were enqueued, and null when it is empty.
 */
#include "core/PrioritizedList.h"

#include <QTest>

class tst_PrioritizedList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void orderByPriorityThenArrival()
    {
        CPrioritizedList list;
        QCOMPARE(list.Dequeue(), nullptr);
        CPrioritizedList::Node a, b, c, d;
        a.priority = 0;
        b.priority = 5;
        c.priority = 0;
        d.priority = -1;
        for (auto *n : {&a, &b, &c, &d})
            list.Enqueue(n);
        // b (5) leads; a and c tie at 0 and leave in arrival order; d (-1) comes last.
        QCOMPARE(list.Dequeue(), &b);
        QCOMPARE(list.Dequeue(), &a);
        QCOMPARE(list.Dequeue(), &c);
        QCOMPARE(list.Dequeue(), &d);
        QCOMPARE(list.Dequeue(), nullptr);
    }
};

QTEST_GUILESS_MAIN(tst_PrioritizedList)
#include "tst_PrioritizedList.moc"
