// Popup menus through their real QML in a window: a three-level menu with a
// disabled title, separators and coloured entries, picked with the mouse
// (left and right button) and by touch; where the menu opens; and that a
// menu reports exactly once and goes with everything it owns.
#include "core/ActionSheetMenu.h"
#include "ui/Dialog.h"
#include "ui/OVPopupMenu.h"
#include "ui/TreeModel.h"
#include "support/DialogHost.h"
#include "support/QmlWarnings.h"
#include "support/TestShell.h"
#include "support/TestSupport.h"

#include <QCursor>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

int g_menusAlive = 0;

// A menu that counts its instances, so a test sees it deleted.
class CountedMenu : public CMenuTree
{
public:
    explicit CountedMenu(const std::string &title) : CMenuTree(title) { ++g_menusAlive; }
    ~CountedMenu() override { --g_menusAlive; }
};

void sawVoid(void *data) { ++*static_cast<int *>(data); }

} // namespace

class tst_PopupMenu : public QObject
{
    Q_OBJECT
    std::unique_ptr<ovtest::TestShell> m_shell;
    std::unique_ptr<QQuickItem> m_anchor;
    // QTest makes the touch screen and leaves it to the test to delete.
    std::unique_ptr<QPointingDevice> m_touch;
    QStringList m_ran;
    int m_cancels = 0;
    int m_voidCalls = 0;

    QQuickWindow *window() const { return ovtest::DialogHost::instance().window(); }

    // Layers (title) / View: Zoom: In, Out / View: Reset / separator /
    // Delete (caution) / Satellite (current) / Hidden (left out).
    CountedMenu *makeMenu()
    {
        auto *menu = new CountedMenu("Layers: all");
        for (const char *label : {"View:Zoom:In", "View:Zoom:Out", "View:Reset"})
            menu->Add(label, [this, label] { m_ran << label; });
        menu->Add("-", [] {}, 6);
        menu->Add("Delete", [this] { m_ran << "Delete"; }, 2);
        menu->Add("Satellite", &sawVoid, 5, &m_voidCalls);
        const CActionSheetFunc *hidden = menu->Add("Hidden", [this] { m_ran << "Hidden"; }, 4);
        if (hidden)
            qFatal("an entry of appearance 4 was added");
        menu->cancelCallback = [this] { ++m_cancels; };
        return menu;
    }

    COVPopupMenu *openPopup(CActionSheetMenu *menu)
    {
        menu->ShowMenu(m_anchor.get());
        auto *popup = window()->contentItem()->findChild<COVPopupMenu *>();
        if (!popup)
            return nullptr;
        QObject *qmlMenu = popup->findChild<QObject *>("popupMenu");
        if (!qmlMenu || !QTest::qWaitFor([&] { return qmlMenu->property("opened").toBool(); }, ovtest::kHangMs))
            return nullptr;
        return popup;
    }

    // The entry labelled `text` among those the popup made.
    static QQuickItem *entry(COVPopupMenu *popup, const QString &text)
    {
        for (QQuickItem *item : popup->findChildren<QQuickItem *>())
            if (item->property("text").toString() == text && item->inherits("QQuickMenuItem"))
                return item;
        return nullptr;
    }
    static QPoint centre(QQuickItem *item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    // Waits until the (sub)menu holding the entry has opened.
    static bool shown(QQuickItem *item)
    {
        return item && QTest::qWaitFor([item] {
                   QObject *menu = item->property("menu").value<QObject *>();
                   return item->isVisible() && item->width() > 0 && menu && menu->property("opened").toBool();
               }, 10000);
    }
    void click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(window(), button, {}, centre(item));
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        ovtest::trapQmlWarnings();
        installDialogPresenters();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        m_shell = std::make_unique<ovtest::TestShell>();
        m_anchor = std::make_unique<QQuickItem>();
        ovtest::DialogHost::instance().adopt(m_anchor.get());
        m_anchor->setPosition(QPointF(200, 120));
        m_touch.reset(QTest::createTouchDevice());
    }

    void cleanupTestCase() { m_touch.reset(); }

    void init()
    {
        m_ran.clear();
        m_cancels = 0;
        m_voidCalls = 0;
        m_shell->lastPressTouchScreen = false;
        COVDialog::setInsetsSource({});
    }

    void cleanup()
    {
        QTRY_VERIFY(!window()->contentItem()->findChild<COVPopupMenu *>());
        QCOMPARE(g_menusAlive, 0);
        QCOMPARE(inactivityHoldCount(), 0);
    }

    // The model the popup hands to its QML: the title first and disabled,
    // the submenu where its first entry was added, nothing of appearance 4.
    void menuModel()
    {
        std::unique_ptr<CountedMenu> menu(makeMenu());
        QStringList top;
        for (TreeViewNode *n : menu->root.children)
            top << QString::fromStdString(n->label) + "/" + QString::number(n->appearance);
        QCOMPARE(top, QStringList({"Layers: all/3", "View/0", "-/6", "Delete/2", "Satellite/5"}));
        QVERIFY(menu->root.FindSegmentedCategory("View:Zoom", ':'));
        menu->setIconForSubmenu("View:Zoom", "qrc:/Help.svg");
        QCOMPARE(menu->root.FindSegmentedCategory("View:Zoom", ':')->icon, std::string("qrc:/Help.svg"));
        menu->setIconForSubmenu("No:Such", "qrc:/Help.svg");

        CActionSheetMenu flat("");
        flat.Add("View:Zoom in", [] {});
        QCOMPARE(flat.root.children.front()->label, std::string("View:Zoom in"));
        int calls = 0;
        CActionSheetMenu::CStaticItem table[] = {{"One", &sawVoid, 0}, {"Skipped", &sawVoid, 4}};
        CActionSheetMenu fromTable("", &calls, table, 2);
        QCOMPARE(fromTable.root.count(), 1);
        static_cast<CActionSheetItem *>(fromTable.root.children.front())->itemClicked();
        QCOMPARE(calls, 1);
    }

    // Empty menus are deleted unseen and report nothing.
    void emptyMenuShowsNothing()
    {
        auto *menu = new CountedMenu("");
        menu->cancelCallback = [this] { ++m_cancels; };
        menu->ShowMenu(m_anchor.get());
        QCOMPARE(g_menusAlive, 0);
        QVERIFY(!window()->contentItem()->findChild<COVPopupMenu *>());
        QCOMPARE(m_cancels, 0);
    }

    void mousePicksThroughSubmenus()
    {
        const QPoint pointer(260, 150);
        QCursor::setPos(window()->screen(), window()->mapToGlobal(pointer));
        if (QCursor::pos(window()->screen()) != window()->mapToGlobal(pointer))
            QSKIP("the platform cannot place the pointer");
        QPointer<COVPopupMenu> popup = openPopup(makeMenu());
        QVERIFY(popup);
        QCOMPARE(inactivityHoldCount(), 1);
        // At the pointer after mouse input.
        QCOMPARE(popup->position(), QPointF(pointer));
        QCOMPARE(popup->itemPadding, 6.0);

        QQuickItem *title = entry(popup, "Layers: all");
        QVERIFY(title && !title->isEnabled());
        click(title);
        QQuickItem *del = entry(popup, "Delete");
        QVERIFY(del && del->isEnabled());
        QQuickItem *satellite = entry(popup, "Satellite");
        QVERIFY(satellite->property("highlighted").toBool());
        QVERIFY(!entry(popup, "Hidden"));

        click(entry(popup, "View"));
        QQuickItem *zoom = entry(popup, "Zoom");
        QVERIFY(shown(zoom));
        click(zoom);
        QQuickItem *in = entry(popup, "In");
        QVERIFY(shown(in));
        click(in);
        QCOMPARE(m_ran, QStringList({"View:Zoom:In"}));
        // A pick is the menu's one report: no cancel after it.
        QTRY_VERIFY(popup.isNull());
        QCOMPARE(m_cancels, 0);
    }

    void rightButtonPicks()
    {
        QPointer<COVPopupMenu> popup = openPopup(makeMenu());
        QVERIFY(popup);
        click(entry(popup, "Satellite"), Qt::RightButton);
        QTRY_VERIFY(popup.isNull());
        QCOMPARE(m_voidCalls, 1);
        QCOMPARE(m_cancels, 0);
    }

    void escapeCancelsOnce()
    {
        QPointer<COVPopupMenu> popup = openPopup(makeMenu());
        QVERIFY(popup);
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(popup.isNull());
        QCOMPARE(m_cancels, 1);
        QVERIFY(m_ran.isEmpty());
    }

    // After touch the menu opens at the anchor's centre, with taller entries,
    // and a tap picks.
    void touchPicksAtAnchorCentre()
    {
        m_shell->lastPressTouchScreen = true;
        QPointer<COVPopupMenu> popup = openPopup(makeMenu());
        QVERIFY(popup);
        QCOMPARE(popup->position(), QPointF(250, 145));
        QCOMPARE(popup->itemPadding, 12.0);
        const QPoint at = centre(entry(popup, "Delete"));
        QTest::touchEvent(window(), m_touch.get()).press(0, at);
        QTest::touchEvent(window(), m_touch.get()).release(0, at);
        QTRY_VERIFY(popup.isNull());
        QCOMPARE(m_ran, QStringList({"Delete"}));
        QCOMPARE(m_cancels, 0);
    }

    void placement_data()
    {
        QTest::addColumn<QPointF>("anchorAt");
        QTest::addColumn<bool>("page");
        QTest::addColumn<QPointF>("expected");
        // Anchor 100 x 50: its centre is at (50, 25) of it.
        QTest::newRow("inside") << QPointF(200, 120) << true << QPointF(250, 145);
        QTest::newRow("left of the left inset") << QPointF(-40, 120) << true << QPointF(30, 145);
        QTest::newRow("above the top inset") << QPointF(200, -20) << true << QPointF(250, 20);
        QTest::newRow("no page: negative to 0") << QPointF(-80, -60) << false << QPointF(0, 0);
    }
    void placement()
    {
        QFETCH(QPointF, anchorAt);
        QFETCH(bool, page);
        QFETCH(QPointF, expected);
        m_shell->lastPressTouchScreen = true;
        COVDialog::setInsetsSource([page](DialogInsets &i) {
            i.left = 30;
            i.top = 20;
            i.topLeft = 60;
            return page;
        });
        QQuickItem anchor;
        ovtest::DialogHost::instance().adopt(&anchor);
        anchor.setPosition(anchorAt);
        QCOMPARE(COVPopupMenu::menuPoint(&anchor, window()->contentItem()), expected);
    }

    // A point that lands on the left edge also clears the top-left corner.
    void leftEdgeClearsCorner()
    {
        m_shell->lastPressTouchScreen = true;
        COVDialog::setInsetsSource([](DialogInsets &i) {
            i.topLeft = 60;
            return true;
        });
        QQuickItem anchor;
        ovtest::DialogHost::instance().adopt(&anchor);
        anchor.setPosition(QPointF(-50, 0));
        QCOMPARE(COVPopupMenu::menuPoint(&anchor, window()->contentItem()), QPointF(0, 60));
    }

    void itemPaddingWritesNotify()
    {
        COVPopupMenu popup;
        QSignalSpy spy(&popup, &COVPopupMenu::model_changed);
        popup.setProperty("itemPadding", popup.itemPadding);
        QCOMPARE(spy.size(), 0);
        popup.setProperty("itemPadding", 20.0);
        QCOMPARE(spy.size(), 1);
    }
};

QTEST_MAIN(tst_PopupMenu)
#include "tst_PopupMenu.moc"
