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

#include "support/TestSupport.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

namespace {

QStringList g_qmlWarnings;
QtMessageHandler g_previousHandler = nullptr;

void failOnQmlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const QByteArray category(context.category ? context.category : "");
    if (type != QtDebugMsg && type != QtInfoMsg &&
        (category.startsWith("qml") || category.startsWith("js") || category.startsWith("qt.qml") ||
         category.startsWith("qt.quick") || text.contains("qrc:/") || text.contains(".qml")))
        g_qmlWarnings << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

} // namespace

class tst_PagesButton : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    CDisplayViewPage *page(const char *name) const
    {
        return m_window->findChild<CDisplayViewPage *>(QString::fromLatin1(name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(failOnQmlWarnings);
        m_engine = new QQmlApplicationEngine;
        theAppEngine = m_engine;
        installInterfaces();
        loadMainWindow(m_engine, {"orvanta"});
        QVERIFY(theApp);
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().value(0));
        QVERIFY(m_window);
        m_window->resize(1000, 700);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTRY_VERIFY_WITH_TIMEOUT(page("dv_page1")->page(), ovtest::kHangMs);
    }

    void cleanupTestCase()
    {
        destroyMainWindow(m_engine);
        theAppEngine = nullptr;
        QVERIFY2(g_qmlWarnings.isEmpty(), qPrintable(g_qmlWarnings.join('\n')));
    }

    // The dialog lists the program's layout; "Show page" on another page
    // closes it and the main window shows that page.
    void showPageFromTheDialog()
    {
        CDisplayViewPageSet *set = theApp->arrangementSet().getPageSet();
        if (set->pages().size() < 2)
            QVERIFY(set->AddNewPage());
        CDisplayView *before = theApp->currentPageItem()->page();
        CDisplayView *other = before == set->pages().front() ? *std::next(set->pages().begin()) : set->pages().front();
        auto *button = m_window->findChild<QQuickItem *>("pagesButton");
        theApp->onPagesButton(button ? button : m_window->contentItem());
        auto *dlg = COVDialog::findLive<CDlg_pages_list>();
        QVERIFY(dlg);
        QVERIFY(dlg->treeModel);
        QCOMPARE(dlg->treeModel->rowCount(), int(theApp->arrangementSet().pageSets().size()));
        TreeViewNode *target = nullptr;
        for (TreeViewNode *screen : dlg->treeModel->root.children)
            for (TreeViewNode *p : screen->children)
                if (p->data == other)
                    target = p;
        QVERIFY(target);
        CMenuTree menu("");
        dlg->fillNodeMenu(target, menu, OV_HWND(m_window->contentItem()));
        auto *show = dynamic_cast<CActionSheetItem *>(menu.root.children.front());
        QVERIFY(show && show->label == "Show page");
        show->itemClicked();
        QTRY_COMPARE(theApp->currentPageItem()->page(), other);
        QQuickItem *layer = m_window->findChild<QQuickItem *>("dlgParent");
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
        QCOMPARE(logoWindow->getImageSource(), QUrl("qrc:/orvane_logo.png"));
        QVERIFY(!logoWindow->getFill());
        QVERIFY(backWindow->getImageSource().isEmpty());
        QVERIFY(backWindow->getFill());
        for (CImageItem *w : {logoWindow, backWindow}) {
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
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_PagesButton test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PagesButton.moc"
