// The Pages button of the real main window: it opens the pages and screens
// dialog on the program's layout, a page chosen there shows when the dialog
// closes, and the picture items draw their pictures without a QML warning.
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "core/ActionSheetMenu.h"
#include "ui/Dialog.h"
#include "ui/TreeModel.h"
#include "views/DisplayView.h"
#include "views/DisplayViewImage.h"
#include "views/DisplayViewPage.h"
#include "views/Dlg_pages_list.h"
#include "views/ViewAdaptors.h"

#include "MainWindowRig.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

// Both tests share one main window, opened once in initTestCase and torn down in cleanupTestCase;
// pictureItemsShow works on whichever page the previous test left shown.
class tst_PagesButton : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        m_window = rig::openMainWindow(m_engine, QSize(1000, 700));
        // When initTestCase fails, QTest skips every later test function, so a window that did not
        // open stops the whole run here.
        QVERIFY(m_window);
    }

    void cleanupTestCase()
    {
        destroyMainWindow(m_engine);
        // Cleared after the engine is destroyed so the global no longer points at it.
        theAppEngine = nullptr;
    }

    // The dialog lists the program's layout; "Show page" on another page
    // closes it and the main window shows that page.
    void showPageFromTheDialog()
    {
        CDisplayViewPageSet *set = theApp->arrangementSet().getPageSet();
        // The test needs a second page to switch to; a page is added only when fewer than two
        // exist.
        if (set->pages().size() < 2)
            QVERIFY(set->AddNewPage());
        CDisplayView *before = theApp->currentPageItem()->page();
        // Picks the first page unless it is the one shown, else the second: with pages A and B and
        // A shown, other is B.
        CDisplayView *other = before == set->pages().front() ? *std::next(set->pages().begin()) : set->pages().front();
        auto *button = m_window->findChild<QQuickItem *>("pagesButton");
        // Falls back to the window's content item when no item is named "pagesButton", so the
        // dialog still has an item to open from.
        theApp->onPagesButton(button ? button : m_window->contentItem());
        auto *dlg = COVDialog::findLive<CDlg_pages_list>();
        QVERIFY(dlg);
        QVERIFY(dlg->treeModel);
        // The tree has one top-level row per page set of the arrangement.
        QCOMPARE(dlg->treeModel->rowCount(), int(theApp->arrangementSet().pageSets().size()));
        TreeViewNode *target = nullptr;
        // Page nodes sit under screen nodes and carry the page pointer in data; if several match,
        // the last one found is kept.
        for (TreeViewNode *screen : dlg->treeModel->root.children)
            for (TreeViewNode *p : screen->children)
                if (p->data == other)
                    target = p;
        QVERIFY(target);
        CMenuTree menu("");
        dlg->fillNodeMenu(target, menu, OV_HWND(m_window->contentItem()));
        // The first entry of the node's menu is taken as the Show page action, and its label is
        // checked before it is clicked.
        auto *show = dynamic_cast<CActionSheetItem *>(menu.root.children.front());
        QVERIFY(show && show->label == "Show page");
        show->itemClicked();
        QTRY_COMPARE(theApp->currentPageItem()->page(), other);
        QQuickItem *layer = m_window->findChild<QQuickItem *>("dlgParent");
        // An empty dialog layer shows the dialog closed after the click.
        QTRY_VERIFY(layer->childItems().isEmpty());
    }

    // A logo and a background item on the shown page draw their pictures.
    void pictureItemsShow()
    {
        CDisplayView *view = theApp->currentPageItem()->page();
        QVERIFY(view);
        CDisplayView::CItem *logo = view->AddItem(CDisplayView::CItemSettingsType::findType(65), 0, 0, 8, 30, 9);
        CDisplayView::CItem *back = view->AddItem(CDisplayView::CItemSettingsType::findType(120), 8, 0, 8, 30, 9);
        QVERIFY(logo && back);
        auto *logoWindow = dynamic_cast<CImageItem *>(logo->window);
        auto *backWindow = dynamic_cast<CImageItem *>(back->window);
        QVERIFY(logoWindow && backWindow);
        // The logo carries a fixed picture and does not fill; the background has no source of its
        // own and fills its area.
        QCOMPARE(logoWindow->getImageSource(), QUrl("qrc:/orvane_logo.png"));
        QVERIFY(!logoWindow->getFill());
        QVERIFY(backWindow->getImageSource().isEmpty());
        QVERIFY(backWindow->getFill());
        for (CImageItem *w : {logoWindow, backWindow}) {
            // The Image is the item's first child; value(0) gives null when there is none, which
            // the QVERIFY catches.
            QQuickItem *image = w->childItems().value(0);
            QVERIFY(image);
            QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
        }
        QCOMPARE(logoWindow->childItems().value(0)->property("sourceSize").toSize(), QSize(460, 104));
        view->arrangement().RemoveItem(logo);
        view->arrangement().RemoveItem(back);
    }
};

int main(int argc, char **argv)
{
    // The user folders are isolated before QApplication exists; the organisation and application
    // names then decide the QSettings file used within them.
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_PagesButton test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PagesButton.moc"
