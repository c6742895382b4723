// Editing the layout on the real page in the main window, with mouse, touch
// and keys: selecting, moving and resizing with snapping to the cells,
// cycling through stacked items, the arrow keys, the edit and kind menus,
// the question before an item is destroyed, the first-time hint, and the
// layout as it is read back after the editing ends.
#include "MainWindowRig.h"

#include "dialogs/Dlg_edit_mark.h"
#include "ui/OVDialog.h"

#include "core/PersistantData.h"
#include "core/file_utils.h"

#include <QApplication>
#include <QFile>
#include <QPointingDevice>

namespace {

// Kinds with plain text windows, 200 x 100 pixels by default.
constexpr int kDistance = 22;
constexpr int kBearing = 23;
constexpr int kComingUp = 97;
constexpr int kDropMark = 103;

struct Cells
{
    int row, column, height, width;
    bool operator==(const Cells &o) const
    {
        return row == o.row && column == o.column && height == o.height && width == o.width;
    }
};

// The tests place their items from this cell on, clear of the buttons at
// the window's corners and edges.
constexpr int kRow0 = 10;
constexpr int kColumn0 = 20;

Cells cellsOf(const CDisplayView::CItemSettings *s)
{
    return {s->row - kRow0, s->column - kColumn0, s->height, s->width};
}

} // namespace

namespace QTest {
template <>
char *toString(const Cells &c)
{
    return qstrdup(QString("row %1 column %2 height %3 width %4").arg(c.row).arg(c.column).arg(c.height).arg(c.width)
                       .toUtf8());
}
} // namespace QTest

Q_DECLARE_METATYPE(Cells)

class tst_LayoutEditing : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    std::unique_ptr<QPointingDevice> m_touch;

    CDisplayViewPage *pageItem() const { return theApp->currentPageItem(); }
    CDisplayView *page() const { return pageItem()->page(); }
    CDisplayView::CItemArrangement &grid() const { return page()->arrangement(); }

    // The centre of a cell, in window pixels.
    QPoint cell(int row, int column) const
    {
        const QPointF local((kColumn0 + column + 0.5) * grid().cellWidth, (kRow0 + row + 0.5) * grid().cellHeight);
        return pageItem()->mapToScene(local).toPoint();
    }
    QPoint toWindow(double x, double y) const { return pageItem()->mapToScene(QPointF(x, y)).toPoint(); }

    CDisplayView::CItemSettings *add(int kind, Cells c, int layer = 5)
    {
        CDisplayView::CItem *item =
            page()->AddItem(CDisplayView::CItemSettingsType::findType(kind), kRow0 + c.row, kColumn0 + c.column, c.height,
                            c.width, layer);
        return item ? item->settings : nullptr;
    }
    // Only for an item known to be alive: once deleted, its address may be
    // the next new item's.
    bool onPage(const CDisplayView::CItemSettings *s) const
    {
        const auto &items = grid().items;
        return std::find(items.begin(), items.end(), s) != items.end();
    }
    // Whether an item of this kind sits in these cells: what tells that a
    // removed item is gone.
    bool onPage(int kind, Cells c) const
    {
        const auto &items = grid().items;
        return std::any_of(items.begin(), items.end(), [&](const CDisplayView::CItemSettings *s) {
            return s->GetTypeId() == kind && cellsOf(s) == c;
        });
    }
    QRectF selectionBox() const
    {
        QQuickItem *box = pageItem()->findChild<QQuickItem *>("selection_box");
        return box && box->isVisible() ? QRectF(box->x(), box->y(), box->width(), box->height()) : QRectF();
    }
    QRectF itemRect(CDisplayView::CItemSettings *s) const
    {
        FRect r;
        grid().GetItemRect(*grid().FindItem(s), r);
        return QRectF(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    void click(QPoint at)
    {
        QTest::mousePress(m_window, Qt::LeftButton, {}, at);
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, at);
    }
    // A mouse drag in steps, as a hand makes it.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(m_window, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(m_window, from + (to - from) * i / 4);
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, to);
    }
    void touchDrag(QPoint from, QPoint to)
    {
        QTest::touchEvent(m_window, m_touch.get()).press(0, from);
        for (int i = 1; i <= 4; ++i)
            QTest::touchEvent(m_window, m_touch.get()).move(0, from + (to - from) * i / 4);
        QTest::touchEvent(m_window, m_touch.get()).release(0, to);
    }
    // Writes the layout as it is now, the fixture's items included.
    bool saveNow()
    {
        page()->modified = true;
        return theApp->arrangementSet().save_layout_if_changed();
    }
    // The items of a kind on this page, as the next start reads the layout
    // file (the same page of the same screen layout).
    std::vector<Cells> savedItemsOfKind(int kind)
    {
        CDisplayViewPageSet *shown = page()->pageSet();
        const auto &pages = shown->pages();
        const auto index = std::distance(pages.begin(), std::find(pages.begin(), pages.end(), page()));
        CDisplayViewArrangementSet saved;
        if (!saved.ReadFileWithMagic(CDisplayViewArrangementSet::layoutPath()))
            return {};
        std::vector<Cells> out;
        for (CDisplayViewPageSet *set : saved.pageSets()) {
            if (set->name != shown->name || long(set->pages().size()) <= index)
                continue;
            for (CDisplayView::CItemSettings *s : (*std::next(set->pages().begin(), index))->arrangement().items)
                if (s->GetTypeId() == kind)
                    out.push_back(cellsOf(s));
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        PersistantData::LoadAll("Orvane");
        QCoreApplication::instance()->installEventFilter(new PointerDeviceTypeDetection(QCoreApplication::instance()));
        m_touch.reset(QTest::createTouchDevice());
        m_window = rig::openMainWindow(m_engine);
        QVERIFY(m_window);
        // No fade-out while the tests look at the page.
        theApp->setUiControlsTimeout(2147483647);
    }

    void init()
    {
        // A page of only the items each test puts there.
        for (CDisplayView::CItemSettings *s : std::list(grid().items))
            grid().RemoveItem(s);
        page()->addMode = false;
        CDisplayViewArrangementSet::shown_layout_hint = true;
        theApp->editLayout(OV_HWND(pageItem()));
        QVERIFY(page()->isArranging());
        // The page is drawn before a gesture starts: a finger that waited
        // half a second for a slow frame would be holding, not dragging.
        QSignalSpy frame(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        QTRY_VERIFY_WITH_TIMEOUT(frame.size() > 0, ovtest::kHangMs);
    }

    void cleanup()
    {
        theApp->onDoneButton();
        QVERIFY(!page()->isArranging());
    }

    void cleanupTestCase()
    {
        destroyMainWindow(m_engine);
        theAppEngine = nullptr;
        QVERIFY(!theApp);
    }

    // A press selects and draws the box; a drag moves the box with the
    // pointer and the release snaps the item to the nearest cells.
    void dragMovesAndSnaps_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::newRow("mouse") << false;
        QTest::newRow("touch") << true;
    }
    void dragMovesAndSnaps()
    {
        QFETCH(bool, touch);
        CDisplayView::CItemSettings *s = add(kDistance, {2, 2, 4, 6});
        QVERIFY(s);
        const QPoint from = cell(3, 4);
        // Three cells right and two down, less than half a cell short.
        const QPoint to = from + QPoint(int(3 * grid().cellWidth - 0.4 * grid().cellWidth),
                                        int(2 * grid().cellHeight + 0.4 * grid().cellHeight));
        if (touch) {
            QTest::touchEvent(m_window, m_touch.get()).press(0, from);
            QTest::touchEvent(m_window, m_touch.get()).move(0, from + (to - from) / 2);
            // The box follows the finger before the item moves.
            QTRY_COMPARE(page()->selectedItem ? page()->selectedItem->settings : nullptr, s);
            QTRY_COMPARE(selectionBox().topLeft(), itemRect(s).topLeft() + QPointF((to - from) / 2));
            QTest::touchEvent(m_window, m_touch.get()).move(0, to);
            QTRY_COMPARE(selectionBox().topLeft(), itemRect(s).topLeft() + QPointF(to - from));
            // A finger that rests while it drags opens no menu: the page's
            // hold comes to nothing once the finger has dragged.
            rig::Capture capture;
            const QPointF held = pageItem()->mapFromScene(to);
            QVERIFY(!pageItem()->editHold(held.x(), held.y()));
            QCOMPARE(int(capture.menus.size()), 0);
            QTest::touchEvent(m_window, m_touch.get()).release(0, to);
        } else {
            drag(from, to);
        }
        QCOMPARE(cellsOf(s), (Cells{4, 5, 4, 6}));
        QCOMPARE(selectionBox(), itemRect(s));
        QVERIFY(page()->modified);
    }

    // Dragged from the bottom-right corner the item grows; below a cell it
    // stops at the cell less the margins, never below 45 pixels.
    void cornerResizes()
    {
        CDisplayView::CItemSettings *s = add(kDistance, {2, 2, 4, 6});
        click(cell(3, 3));
        QCOMPARE(page()->selectedItem->settings, s);
        const QRectF box = selectionBox();
        const QPoint corner = toWindow(box.right() - 4, box.bottom() - 4);
        drag(corner, corner + QPoint(int(2 * grid().cellWidth), int(3 * grid().cellHeight)));
        QCOMPARE(cellsOf(s), (Cells{2, 2, 7, 8}));

        // Shrunk far past its size while held: the box keeps its minimum.
        const QRectF grown = selectionBox();
        const QPoint from = toWindow(grown.right() - 4, grown.bottom() - 4);
        QTest::mousePress(m_window, Qt::LeftButton, {}, from);
        QTest::mouseMove(m_window, toWindow(grown.left() - 50, grown.top() - 50));
        const double m = grid().margin;
        const double minimum = std::max(45.0, double(int(grid().cellWidth - 2 * m)));
        QTRY_COMPARE(selectionBox().width(), minimum);
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, toWindow(grown.left() - 50, grown.top() - 50));
        QVERIFY(onPage(s));
        QVERIFY(s->width >= 1 && s->height >= 1);
    }

    // A press 25 pixels left of and 10 above the box's corner is in the
    // corner zone of a finger (35 < 40) but not of a mouse (35 >= 30).
    void cornerZoneFollowsThePointer_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::addColumn<Cells>("expected");
        QTest::newRow("mouse moves") << false << Cells{4, 4, 4, 6};
        QTest::newRow("touch resizes") << true << Cells{2, 2, 6, 8};
    }
    void cornerZoneFollowsThePointer()
    {
        QFETCH(bool, touch);
        QFETCH(Cells, expected);
        CDisplayView::CItemSettings *s = add(kDistance, {2, 2, 4, 6});
        if (touch) {
            QTest::touchEvent(m_window, m_touch.get()).press(0, cell(3, 3));
            QTest::touchEvent(m_window, m_touch.get()).release(0, cell(3, 3));
        } else {
            click(cell(3, 3));
        }
        QCOMPARE(page()->selectedItem->settings, s);
        const QRectF box = selectionBox();
        const QPoint from = toWindow(box.right() - 25, box.bottom() - 10);
        const QPoint to = from + QPoint(int(2 * grid().cellWidth), int(2 * grid().cellHeight));
        touch ? touchDrag(from, to) : drag(from, to);
        QCOMPARE(cellsOf(s), expected);
    }

    // A tap on the selected item selects the next one below it on that cell
    // and comes round to the top; a mouse slip of 8 pixels is still a tap.
    void tapsCycleStackedItems()
    {
        CDisplayView::CItemSettings *below = add(kDistance, {2, 2, 6, 6}, 4);
        CDisplayView::CItemSettings *middle = add(kBearing, {3, 3, 6, 6}, 5);
        CDisplayView::CItemSettings *top = add(kComingUp, {4, 4, 3, 3}, 6);
        const Cells belowCells = cellsOf(below), middleCells = cellsOf(middle), topCells = cellsOf(top);
        const QPoint shared = cell(5, 5);
        auto selected = [this] { return page()->selectedItem ? page()->selectedItem->settings : nullptr; };
        click(shared);
        QCOMPARE(selected(), top);
        click(shared);
        QCOMPARE(selected(), middle);
        QTest::mousePress(m_window, Qt::LeftButton, {}, shared);
        QTest::mouseMove(m_window, shared + QPoint(8, 0));
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, shared + QPoint(8, 0));
        QCOMPARE(selected(), below);
        click(shared);
        QCOMPARE(selected(), top);
        QCOMPARE(selectionBox(), itemRect(top));
        // Taps move nothing.
        QCOMPARE(cellsOf(below), belowCells);
        QCOMPARE(cellsOf(middle), middleCells);
        QCOMPARE(cellsOf(top), topCells);
    }

    void arrowKeys_data()
    {
        QTest::addColumn<Cells>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<Cells>("expected");
        const Cells c{5, 5, 3, 4};
        QTest::newRow("left moves") << c << int(Qt::Key_Left) << 0 << Cells{5, 4, 3, 4};
        QTest::newRow("up moves") << c << int(Qt::Key_Up) << 0 << Cells{4, 5, 3, 4};
        QTest::newRow("right moves") << c << int(Qt::Key_Right) << 0 << Cells{5, 6, 3, 4};
        QTest::newRow("down moves") << c << int(Qt::Key_Down) << 0 << Cells{6, 5, 3, 4};
        QTest::newRow("shift left narrows") << c << int(Qt::Key_Left) << int(Qt::ShiftModifier) << Cells{5, 5, 3, 3};
        QTest::newRow("shift up lowers") << c << int(Qt::Key_Up) << int(Qt::ShiftModifier) << Cells{5, 5, 2, 4};
        QTest::newRow("ctrl right widens") << c << int(Qt::Key_Right) << int(Qt::ControlModifier) << Cells{5, 5, 3, 5};
        QTest::newRow("shift down heightens") << c << int(Qt::Key_Down) << int(Qt::ShiftModifier) << Cells{5, 5, 4, 4};
        const Cells left{5, -kColumn0, 3, 4}, top{-kRow0, 5, 3, 4};
        QTest::newRow("left at the edge stays") << left << int(Qt::Key_Left) << 0 << left;
        QTest::newRow("up at the edge stays") << top << int(Qt::Key_Up) << 0 << top;
    }
    void arrowKeys()
    {
        QFETCH(Cells, start);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(Cells, expected);
        CDisplayView::CItemSettings *s = add(kDistance, start);
        click(cell(start.row + 1, start.column + 1));
        QCOMPARE(page()->selectedItem->settings, s);
        QTest::keyClick(m_window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(cellsOf(s), expected);
        QCOMPARE(selectionBox(), itemRect(s));
    }

    // Right and Down stop at the last cell; a locked item takes no keys and
    // no drags.
    void limitsAndLocks()
    {
        // Counted from the tests' first cell.
        const int rows = grid().rows - kRow0, columns = grid().columns - kColumn0;
        CDisplayView::CItemSettings *s = add(kDistance, {rows - 3, columns - 4, 3, 4});
        click(cell(rows - 2, columns - 2));
        QTest::keyClick(m_window, Qt::Key_Right);
        QTest::keyClick(m_window, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(cellsOf(s), (Cells{rows - 3, columns - 4, 3, 4}));

        s->locked = true;
        const Cells held = cellsOf(s);
        QTest::keyClick(m_window, Qt::Key_Left);
        drag(cell(rows - 2, columns - 2), cell(rows - 6, columns - 8));
        QCOMPARE(cellsOf(s), held);
        QVERIFY(pageItem()->selectedItemLocked());
    }

    // Shrinking an item to nothing would destroy it: the user is asked
    // first, and "No" leaves the item as it was.
    void emptyingAnItemAsksFirst_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("shift left") << int(Qt::Key_Left);
        QTest::newRow("shift up") << int(Qt::Key_Up);
    }
    void emptyingAnItemAsksFirst()
    {
        QFETCH(int, key);
        rig::Capture capture;
        CDisplayView::CItemSettings *s = add(kComingUp, {3, 3, 1, 1});
        QVERIFY(saveNow());
        click(cell(3, 3));
        QCOMPARE(page()->selectedItem->settings, s);
        QTest::keyClick(m_window, Qt::Key(key), Qt::ShiftModifier);
        QCOMPARE(int(capture.boxes.size()), 1);
        QCOMPARE(capture.boxes.back().title, std::string("Remove item"));
        // Until it is answered the item stays whole.
        QVERIFY(onPage(s));
        QCOMPARE(cellsOf(s), (Cells{3, 3, 1, 1}));
        capture.answer(1);
        QVERIFY(onPage(s));
        QCOMPARE(cellsOf(s), (Cells{3, 3, 1, 1}));
        QCOMPARE(savedItemsOfKind(kComingUp).size(), size_t(1));

        QTest::keyClick(m_window, Qt::Key(key), Qt::ShiftModifier);
        QCOMPARE(int(capture.boxes.size()), 1);
        capture.answer(0);
        QVERIFY(!onPage(kComingUp, {3, 3, 1, 1}));
        QVERIFY(!page()->selectedItem);
        // Removed for good: the file no longer has it.
        QVERIFY(savedItemsOfKind(kComingUp).empty());
    }

    // An item dragged wholly off the page is not lost without a question.
    void draggedOffThePageAsksFirst()
    {
        rig::Capture capture;
        CDisplayView::CItemSettings *s = add(kComingUp, {2, -kColumn0, 2, 2});
        drag(cell(2, -kColumn0), cell(2, -kColumn0) - QPoint(int(6 * grid().cellWidth), 0));
        QCOMPARE(int(capture.boxes.size()), 1);
        capture.answer(1);
        QVERIFY(onPage(s));
        QCOMPARE(cellsOf(s), (Cells{2, -kColumn0, 2, 2}));
    }

    // The edit menu in its order, and what its entries do.
    void editMenu()
    {
        rig::Capture capture;
        CDisplayView::CItemSettings *s = add(kComingUp, {3, 3, 4, 4});
        QTest::mouseClick(m_window, Qt::RightButton, {}, cell(4, 4));
        QCOMPARE(int(capture.menus.size()), 1);
        QCOMPARE(capture.menus.back()->title, std::string("Goto:Coming Up"));
        QStringList expected{"Change Item", "Add Item"};
        for (int n = 1; n <= 9; ++n)
            expected << QString("Layer:%1").arg(n);
        expected << "Lock" << "Remove item";
        QCOMPARE(rig::entries(*capture.menus.back()), expected);
        QCOMPARE(rig::find(capture.menus.back()->root, "Layer:5")->appearance, 5);
        QCOMPARE(rig::find(capture.menus.back()->root, "Remove item")->appearance, 2);
        QCOMPARE(selectionBox(), itemRect(s));

        QVERIFY(capture.choose("Layer:8"));
        QCOMPARE(s->layer, 8);
        QTest::mouseClick(m_window, Qt::RightButton, {}, cell(4, 4));
        QVERIFY(capture.choose("Lock"));
        QVERIFY(s->locked);
        QTest::mouseClick(m_window, Qt::RightButton, {}, cell(4, 4));
        QVERIFY(rig::find(capture.menus.back()->root, "Unlock"));
        QVERIFY(capture.choose("Unlock"));
        QVERIFY(!s->locked);

        // "Remove item" writes the layout at once.
        QVERIFY(saveNow());
        QCOMPARE(savedItemsOfKind(kComingUp).size(), size_t(1));
        QTest::mouseClick(m_window, Qt::RightButton, {}, cell(4, 4));
        QVERIFY(capture.choose("Remove item"));
        QVERIFY(!onPage(kComingUp, {3, 3, 4, 4}));
        QVERIFY(savedItemsOfKind(kComingUp).empty());
        QCOMPARE(selectionBox(), QRectF());

        // An item's own entries come first.
        add(132, {10, 10, 3, 6});
        QTest::mouseClick(m_window, Qt::RightButton, {}, cell(11, 11));
        QCOMPARE(rig::entries(*capture.menus.back()).mid(0, 3), (QStringList{"Change Text", "Change Item", "Add Item"}));
    }

    // The drop-mark button removed while its "Mark Settings" editor is
    // open. The editor is modal (the page takes no press meanwhile), so the
    // item goes by the page's own code, as a layout read anew removes it:
    // the editor closes as Cancel would and leaves the freed template alone,
    // also when an OK lands while it fades out, and a new button starts from
    // the default template.
    void dropMarkRemovedUnderItsEditor()
    {
        rig::Capture capture;
        CDisplayView::CItemSettings *s = add(kDropMark, {3, 3, 2, 4});
        QVERIFY(s);
        QTest::mouseClick(m_window, Qt::RightButton, {}, cell(4, 4));
        QCOMPARE(int(capture.menus.size()), 1);
        QVERIFY(capture.choose("Mark Settings"));
        QPointer<COVDialog> editor = COVDialog::findLive<CDlg_edit_mark>();
        QVERIFY(editor);
        QQuickItem *frame = editor->findChild<QQuickItem *>("dlgFixedSize", Qt::FindDirectChildrenOnly);
        QVERIFY(frame);
        QTRY_VERIFY_WITH_TIMEOUT(!frame->property("isTransitioning").toBool(), ovtest::kHangMs);
        QQuickItem *name = editor->findChild<QQuickItem *>("nameField");
        QVERIFY(name);
        QVERIFY(name->setProperty("text", "Buoy #"));
        QTest::mouseClick(m_window, Qt::RightButton, {}, cell(4, 4));
        QCOMPARE(int(capture.menus.size()), 0);

        grid().RemoveItem(s);
        QVERIFY(!onPage(kDropMark, {3, 3, 2, 4}));
        QVERIFY(editor && editor->closed);
        QVERIFY(QMetaObject::invokeMethod(frame, "accept"));
        QSignalSpy frames(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() > 0, ovtest::kHangMs);
        QTRY_VERIFY_WITH_TIMEOUT(editor.isNull(), ovtest::kHangMs);
        QVERIFY(ovtest::drainPostedEvents());

        QVERIFY(add(kDropMark, {3, 3, 2, 4}));
        QTest::mouseClick(m_window, Qt::RightButton, {}, cell(4, 4));
        QVERIFY(capture.choose("Mark Settings"));
        editor = COVDialog::findLive<CDlg_edit_mark>();
        QVERIFY(editor);
        name = editor->findChild<QQuickItem *>("nameField");
        QVERIFY(name);
        QCOMPARE(name->property("text").toString(), QString("Drop Mark #"));
        editor->closeDialog(1);
        QTRY_VERIFY_WITH_TIMEOUT(editor.isNull(), ovtest::kHangMs);
    }

    // A right press on an empty cell near the bottom-right corner offers
    // every kind; the chosen one gets its default size in whole cells and is
    // moved in so that it ends at the last cell.
    void kindMenuOnAnEmptyCell()
    {
        rig::Capture capture;
        // Counted from the tests' first cell.
        const int rows = grid().rows - kRow0, columns = grid().columns - kColumn0;
        QTest::mouseClick(m_window, Qt::RightButton, {}, cell(rows - 1, columns - 1));
        QCOMPARE(int(capture.menus.size()), 1);
        QCOMPARE(capture.menus.back()->title, std::string("Change Item"));
        const QStringList kinds = rig::entries(*capture.menus.back());
        for (const char *name : {"Goto:Distance", "Maps:2D Map", "Goto:Coming Up"})
            QVERIFY2(kinds.contains(name), name);
        QVERIFY(capture.choose("Goto:Distance"));
        const int width = int(199 / grid().cellWidth + 1), height = int(99 / grid().cellHeight + 1);
        QCOMPARE(int(grid().items.size()), 1);
        CDisplayView::CItemSettings *s = grid().items.front();
        QCOMPARE(s->GetTypeId(), kDistance);
        QCOMPARE(cellsOf(s), (Cells{rows - height, columns - width, height, width}));
        QCOMPARE(page()->selectedItem->settings, s);
    }

    // "Change Item" to the same kind changes nothing; to another kind it
    // replaces the item in the same cells and layer. "Add Item" puts a new
    // one above it.
    void changeAndAddItem()
    {
        rig::Capture capture;
        CDisplayView::CItemSettings *s = add(kBearing, {2, 2, 5, 7}, 6);
        QVERIFY(saveNow());
        QTest::mouseClick(m_window, Qt::RightButton, {}, cell(3, 3));
        QVERIFY(capture.choose("Change Item"));
        QCOMPARE(rig::find(capture.menus.back()->root, "Goto:Bearing")->appearance, 5);
        QVERIFY(capture.choose("Goto:Bearing"));
        // The same item, not a new one of the same kind: nothing was changed.
        QVERIFY(!page()->modified);
        QCOMPARE(int(grid().items.size()), 1);
        QVERIFY(onPage(s));

        QTest::mouseClick(m_window, Qt::RightButton, {}, cell(3, 3));
        QVERIFY(capture.choose("Change Item"));
        QVERIFY(capture.choose("Goto:Distance"));
        QVERIFY(!onPage(kBearing, {2, 2, 5, 7}));
        QCOMPARE(int(grid().items.size()), 1);
        CDisplayView::CItemSettings *now = grid().items.front();
        QCOMPARE(now->GetTypeId(), kDistance);
        QCOMPARE(cellsOf(now), (Cells{2, 2, 5, 7}));
        QCOMPARE(now->layer, 6);
        QCOMPARE(page()->selectedItem->settings, now);

        QTest::mouseClick(m_window, Qt::RightButton, {}, cell(3, 3));
        QVERIFY(capture.choose("Add Item"));
        QVERIFY(capture.choose("Goto:Coming Up"));
        QCOMPARE(int(grid().items.size()), 2);
        QCOMPARE(grid().items.back()->GetTypeId(), kComingUp);
        QVERIFY(grid().items.back()->layer > now->layer);
        QVERIFY(onPage(now));
    }

    // A finger held still opens the edit menu; the release then places
    // nothing.
    void touchHoldOpensTheEditMenu()
    {
        rig::Capture capture;
        CDisplayView::CItemSettings *s = add(kComingUp, {3, 3, 4, 4});
        QTest::touchEvent(m_window, m_touch.get()).press(0, cell(4, 4));
        QTRY_COMPARE_WITH_TIMEOUT(int(capture.menus.size()), 1, ovtest::kHangMs);
        QTest::touchEvent(m_window, m_touch.get()).release(0, cell(4, 4));
        QCOMPARE(capture.menus.back()->title, std::string("Goto:Coming Up"));
        QCOMPARE(cellsOf(s), (Cells{3, 3, 4, 4}));
    }

    // Outside editing the page takes no presses and keys.
    void nothingOutsideEditing()
    {
        CDisplayView::CItemSettings *s = add(kDistance, {2, 2, 4, 6});
        theApp->onDoneButton();
        drag(cell(3, 3), cell(6, 8));
        QTest::keyClick(m_window, Qt::Key_Left);
        QCOMPARE(cellsOf(s), (Cells{2, 2, 4, 6}));
        QVERIFY(!page()->selectedItem);
        QCOMPARE(selectionBox(), QRectF());
        theApp->editLayout(OV_HWND(pageItem()));
    }

    // The first editing shows the hint and stores that it did, whichever
    // button is chosen; later ones show nothing.
    void hintOnlyOnce()
    {
        theApp->onDoneButton();
        rig::Capture capture;
        CDisplayViewArrangementSet::shown_layout_hint = false;
        theApp->editLayout(OV_HWND(pageItem()));
        QCOMPARE(int(capture.boxes.size()), 1);
        QCOMPARE(capture.boxes.back().title, std::string("Hint"));
        QCOMPARE(capture.boxes.back().buttons, (std::vector<std::string>{"Show me...", " Got it! "}));
        QVERIFY(CDisplayViewArrangementSet::shown_layout_hint);
        QVERIFY(read_whole_file(PersistantData::Filename()).find("CDisplayViewArrangementSet:shown_layout_hint=") !=
                std::string::npos);
        // "Show me..." opens the help topic on editing pages.
        QStringList topics;
        const auto help = std::exchange(CDisplayViewArrangementSet::showHelp,
                                        [&topics](const std::string &tag) { topics << QString::fromStdString(tag); });
        capture.answer(0);
        CDisplayViewArrangementSet::showHelp = help;
        QCOMPARE(topics, QStringList{"gettingStarted_pages"});
        theApp->onDoneButton();
        theApp->editLayout(OV_HWND(pageItem()));
        QCOMPARE(int(capture.boxes.size()), 0);
    }

    // Editing starts with a backup of the file and ends with Done, which
    // clears the selection and writes the layout; the next start reads the
    // item where it was left.
    void layoutSurvivesAReload()
    {
        theApp->onDoneButton();
        CDisplayView::CItemSettings *s = add(kComingUp, {1, 1, 3, 3});
        QVERIFY(saveNow());
        QFile::remove(QString::fromStdString(CDisplayViewArrangementSet::backupPath()));
        theApp->editLayout(OV_HWND(pageItem()));
        QVERIFY(theApp->showDoneButton());
        QVERIFY(QFile::exists(QString::fromStdString(CDisplayViewArrangementSet::backupPath())));
        drag(cell(2, 2), cell(6, 9));
        QTest::keyClick(m_window, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(cellsOf(s), (Cells{5, 8, 3, 4}));
        QVERIFY(selectionBox().isValid());
        theApp->onDoneButton();
        QVERIFY(!theApp->showDoneButton());
        QVERIFY(!page()->selectedItem);
        QCOMPARE(selectionBox(), QRectF());
        QCOMPARE(savedItemsOfKind(kComingUp), (std::vector<Cells>{{5, 8, 3, 4}}));
        theApp->editLayout(OV_HWND(pageItem()));
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_LayoutEditing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_LayoutEditing.moc"
