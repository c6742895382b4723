// The Qt Quick windows of items without their QML: the safe-area insets that
// an edge item inherits from its page, the text and button windows' notices
// (a text's once a frame in a window), and the painted window's press handling.
#include "views/DisplayViewItems.h"
#include "views/DisplayViewPage.h"

#include "core/ActionSheetMenu.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

// Registered so ScreenInsets can be a QTest data column in edgeInsets_data.
Q_DECLARE_METATYPE(ScreenInsets)

namespace {

// Edges come first as top, bottom, left, right, then the corners as top-left, bottom-left,
// top-right, bottom-right; unset corners are zero.
ScreenInsets insets(double top, double bottom, double left, double right, double tl = 0, double bl = 0,
                    double tr = 0, double br = 0)
{
    ScreenInsets s;
    s.top = top, s.bottom = bottom, s.left = left, s.right = right;
    s.topLeft = tl, s.bottomLeft = bl, s.topRight = tr, s.bottomRight = br;
    return s;
}

// Same field order as insets(), so a whole set compares in one QCOMPARE and a failure prints
// readable values.
QString text(const ScreenInsets &s)
{
    return QString("t%1 b%2 l%3 r%4 tl%5 bl%6 tr%7 br%8")
        .arg(s.top)
        .arg(s.bottom)
        .arg(s.left)
        .arg(s.right)
        .arg(s.topLeft)
        .arg(s.bottomLeft)
        .arg(s.topRight)
        .arg(s.bottomRight);
}

// A function-local static, so edgeInsets and every ProbeDraw refer to one settings object built
// from the type that findType(111) returns.
CDisplayView::CItemSettings &mapSettings()
{
    static CDisplayView::CItemSettings settings(*CDisplayView::CItemSettingsType::findType(111));
    return settings;
}

// A drawn item whose context menu has one entry.
class ProbeDraw : public CDisplayView::CItemDraw
{
public:
    explicit ProbeDraw(CDisplayView::IWindow &page) : CItemDraw(mapSettings(), page, true) {}
    void onDraw(QPainter *, double, double) override {}
    // One menu entry, so paintedWindowPresses can see that a right press handed a menu to the
    // presenter.
    void addMenus(CActionSheetMenu &menu, OV_HWND) override { menu.Add("Probe", [] {}); }
};

} // namespace

class tst_ItemWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void edgeInsets_data()
    {
        QTest::addColumn<ScreenInsets>("page");
        QTest::addColumn<QRectF>("window");
        QTest::addColumn<bool>("edge");
        QTest::addColumn<QString>("expected");
        // The page is 800 x 600.
        QTest::newRow("left 30, at x 0") << insets(0, 0, 30, 0) << QRectF(0, 100, 200, 100) << true
                                         << "t0 b0 l30 r0 tl0 bl0 tr0 br0";
        // The window sits 10 into the left inset of 30, so it keeps 30 - 10 = 20; at x 40 it lies
        // past the inset and keeps none.
        QTest::newRow("left 30, at x 10") << insets(0, 0, 30, 0) << QRectF(10, 100, 200, 100) << true
                                          << "t0 b0 l20 r0 tl0 bl0 tr0 br0";
        QTest::newRow("left 30, at x 40") << insets(0, 0, 30, 0) << QRectF(40, 100, 200, 100) << true
                                          << "t0 b0 l0 r0 tl0 bl0 tr0 br0";
        // The expected 20 is the corner's 40 less the larger offset, y 20; at y 50 the offset
        // passes 40 and nothing is left.
        QTest::newRow("top-left 40, at (10, 20)") << insets(0, 0, 0, 0, 40) << QRectF(10, 20, 100, 100) << true
                                                  << "t0 b0 l0 r0 tl20 bl0 tr0 br0";
        QTest::newRow("top-left 40, at (10, 50)") << insets(0, 0, 0, 0, 40) << QRectF(10, 50, 100, 100) << true
                                                  << "t0 b0 l0 r0 tl0 bl0 tr0 br0";
        // The window ends 10 short of the right edge and 5 short of the bottom: right 30 - 10 =
        // 20, bottom 25 - 5 = 20, bottom-right 50 - 10 = 40.
        QTest::newRow("right, bottom, bottom-right") << insets(0, 25, 30, 30, 0, 0, 0, 50)
                                                     << QRectF(700, 500, 90, 95) << true
                                                     << "t0 b20 l0 r20 tl0 bl0 tr0 br40";
        // Without the edge flag the insets stay zero even when the window covers the whole page.
        QTest::newRow("no edge flag") << insets(10, 10, 10, 10, 10, 10, 10, 10) << QRectF(0, 0, 800, 600) << false
                                      << "t0 b0 l0 r0 tl0 bl0 tr0 br0";
    }
    void edgeInsets()
    {
        QFETCH(ScreenInsets, page);
        QFETCH(QRectF, window);
        QFETCH(bool, edge);
        QFETCH(QString, expected);
        // The rows' distances are measured against this 800 by 600 page.
        CDisplayViewPage pageItem;
        pageItem.setSize(QSizeF(800, 600));
        pageItem.insets = page;
        CDisplayView::CItem item(mapSettings(), false);
        item.edgeFlag = edge;
        CViewAdaptor_q adaptor(&pageItem);
        adaptor.SetItem(&item);
        // The spy is connected before Move so that the notice Move sends is counted.
        QSignalSpy changed(&adaptor, &CViewAdaptor_q::safeAreaInsetsChanged);
        adaptor.Move(window.x(), window.y(), window.width(), window.height());
        QCOMPARE(text(adaptor.insets), expected);
        // Edge items get exactly one notice, even when the insets come out all zero, as in the x
        // 40 row.
        QCOMPARE(changed.size(), edge ? 1 : 0);
        QCOMPARE(adaptor.property("safeAreaLeft").toDouble(), adaptor.insets.left);
        // Move also sets the window's geometry to exactly the rectangle given.
        QCOMPARE(QRectF(adaptor.x(), adaptor.y(), adaptor.width(), adaptor.height()), window);
    }

    void textWindowNotices()
    {
        CTextViewAdaptor window;
        // Hidden first, to show that setting a title makes the window visible.
        window.setVisible(false);
        QSignalSpy title(&window, &CTextViewAdaptor::titleChanged);
        QSignalSpy value(&window, &CTextViewAdaptor::valueChanged);
        window.SetTitleUnits("Speed", "");
        QCOMPARE(window.getTitle(), QString("Speed"));
        QVERIFY(window.isVisible());
        window.SetTitleUnits("Speed", "kn");
        QCOMPARE(window.getTitle(), QString("Speed / kn"));
        window.SetTitleUnits("Speed", "kn");
        // Two notices: repeating the same title and units sends none, and repeating a value
        // likewise sends no second notice.
        QCOMPARE(title.size(), 2);
        window.SetValue("12.5");
        window.SetValue("12.5");
        QCOMPARE(value.size(), 1);
        // Interactive only with an interactive item.
        QVERIFY(!window.interactive());
        // A right click is declined because the window has no interactive item.
        QVERIFY(!window.onRightClick(1, 1));
    }

    // In a window, the values set between two frames reach the text once,
    // with the last of them, when the next frame is made.
    void textWindowInAWindowNoticesOnceAFrame()
    {
        // The window is not shown yet, so no frame is made and no notice is sent for the values
        // set before show().
        QQuickWindow window;
        window.resize(200, 100);
        CTextViewAdaptor text(window.contentItem());
        QSignalSpy value(&text, &CTextViewAdaptor::valueChanged);
        QSignalSpy frames(&window, &QQuickWindow::afterAnimating);
        for (const char *v : {"5.6", "5.7", "5.8"})
            text.SetValue(v);
        QCOMPARE(text.getValue(), QString("5.8"));
        QCOMPARE(value.size(), 0);
        window.show();
        // Waits for a frame to be made; QTRY then allows the notice to arrive during that frame.
        QVERIFY(frames.wait());
        QTRY_COMPARE(value.size(), 1);
        text.SetValue("5.8");
        text.SetValue("5.9");
        QTRY_COMPARE(value.size(), 2);
        QCOMPARE(text.getValue(), QString("5.9"));
        // Gone and back before the next frame: the text shown stays as it
        // is, with nothing to lay out again.
        text.SetValue("6.0");
        text.SetValue("5.9");
        // ensurePolished stands in for the next frame; the count stays at 2 because the value ends
        // where it was last shown.
        text.ensurePolished(); // what the next frame does
        QCOMPARE(value.size(), 2);
        // A value set from the QML side is not mistaken for the bytes set
        // before it.
        text.setValue("7.1");
        text.SetValue("5.9");
        QCOMPARE(text.getValue(), QString("5.9"));
    }

    void buttonWindowNotices()
    {
        CButtonAdaptor_q window;
        QSignalSpy label(&window, &CButtonAdaptor_q::labelChanged);
        QSignalSpy icon(&window, &CButtonAdaptor_q::iconChanged);
        window.SetLabelColor(0x80FF0000u);
        // The expected colour is opaque red: the top byte 0x80 does not show as the alpha.
        QCOMPARE(window.getColor(), QColor(255, 0, 0, 255));
        window.SetLabelColor(0x80FF0000u);
        // Setting the same colour twice still gives two label notices.
        QCOMPARE(label.size(), 2);
        window.SetLabel("Zoom In");
        window.SetLabel("Zoom In");
        window.SetEnabled(false);
        window.SetEnabled(false);
        // The count rises from 2 to 4 over these four calls.
        QCOMPARE(label.size(), 4);
        // A null icon clears it: one notice and an empty icon string.
        window.SetIcon(nullptr);
        QCOMPARE(icon.size(), 1);
        QVERIFY(window.getIcon().isEmpty());
        // An icon name becomes a qrc: URL and the given width is kept.
        window.SetIcon("Help.svg", 24);
        QCOMPARE(window.getIcon(), QString("qrc:/Help.svg"));
        QCOMPARE(window.getIconWidth(), 24.0);
        QPixmap pixmap(48, 48);
        // 48 pixels at a device pixel ratio of 2 give a width of 24, the same as the named icon;
        // the pixmap goes out as a PNG data URL.
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::red);
        window.SetIcon(&pixmap);
        QVERIFY(window.getIcon().startsWith("data:image/png;base64,"));
        QCOMPARE(window.getIconWidth(), 24.0);
        // One icon notice for each of the three SetIcon calls.
        QCOMPARE(icon.size(), 3);
        // Without an item a click does nothing.
        window.onClicked();
    }

    void paintedWindowPresses()
    {
        CDisplayViewPage page;
        page.setSize(QSizeF(400, 300));
        std::unique_ptr<CActionSheetMenu> shown;
        // The presenter keeps the menu instead of showing it, and the one found here is put back
        // after the item is gone.
        const MenuPresenter previous = setMenuPresenter(
            [&shown](std::unique_ptr<CActionSheetMenu> menu, OV_HWND) { shown = std::move(menu); });
        {
            ProbeDraw item(page);
            // A drawn item makes its window itself, as a painted window whose parent is the page.
            auto *window = dynamic_cast<CPaintAdaptor_q *>(item.window);
            QVERIFY(window);
            QCOMPARE(window->parentItem(), &page);
            // A left press is not taken; a right press opens the menu where it
            // was, truncated to whole pixels.
            QVERIFY(!window->onPressed(Qt::LeftButton, 10.9, 5.2));
            QVERIFY(!shown);
            // The press at (10.9, 5.2) opens the menu at (10, 5).
            QVERIFY(window->onPressed(Qt::RightButton, 10.9, 5.2));
            QVERIFY(shown);
            QVERIFY(shown->atPoint);
            QCOMPARE(shown->pointX, 10.0);
            QCOMPARE(shown->pointY, 5.0);
        }
        setMenuPresenter(previous);
        // Runs the deferred deletions queued during the test before the function returns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void pageWithoutAView()
    {
        CDisplayViewPage page;
        // Without a view the selection box is empty and lies at (-1000, -1000), off the page.
        QCOMPARE(page.selectionBox(), QRectF(-1000, -1000, 0, 0));
        QVERIFY(!page.arranging());
        // Without a view the selected item counts as locked.
        QVERIFY(page.selectedItemLocked());
        QVERIFY(page.selectionName().isEmpty());
        // Without a page, units and theme changes rebuild nothing.
        page.onThemeChanged();
        QCOMPARE(page.childItems().size(), 0);
    }
};

QTEST_MAIN(tst_ItemWindows)
#include "tst_ItemWindows.moc"
