// The intrusive circular list under the LRU cache.
#include "core/SimpleDoubleLinkedList.h"

#include <QTest>

class tst_SimpleDoubleLinkedList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void insertPopCount()
    {
        CSimpleDoubleLinkedList list;
        QVERIFY(list.empty());
        QCOMPARE(list.count(), 0);
        CSimpleDoubleLinkedList::Node a, b, c, d;
        CSimpleDoubleLinkedList::Insert(list.end(), &a); // a
        CSimpleDoubleLinkedList::Insert(list.end(), &b); // b a
        CSimpleDoubleLinkedList::Insert(&b, &c);         // b c a
        list.PushBack(&d);                               // b c a d
        QCOMPARE(list.count(), 4);
        QCOMPARE(list.front(), &b);
        QCOMPARE(list.back(), &d);
        QCOMPARE(list.PopBack(), &d);
        QVERIFY(!d.isLinked());
        QCOMPARE(list.PopFront(), &b);
        c.unlink(); // from the middle
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.PopFront(), &a);
        QVERIFY(list.empty());
        QCOMPARE(list.front(), nullptr);
        QCOMPARE(list.back(), nullptr);
    }
};

QTEST_GUILESS_MAIN(tst_SimpleDoubleLinkedList)
#include "tst_SimpleDoubleLinkedList.moc"
