// The real main window with the application object: layout passes, page
// slides, the controls' hold while dialogs are open (also when one fails to
// open), the busy overlay, the lock, the status banner and the Done button.
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "dialogs/Dlg_display_settings.h"
#include "dialogs/Dlg_settings_about.h"
#include "core/GlobalSettingsType.h"
#include "core/AppShell.h"
#include "ui/Dialog.h"
#include "views/DisplayView.h"
#include "views/DisplayViewItems.h"
#include "views/DisplayViewPage.h"
#include "core/ActionSheetMenu.h"

#include "MainWindowRig.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

// Drives the real main window through one engine and window shared by every test function, opened
// in initTestCase and destroyed in cleanupTestCase. QTest runs the slots in declaration order, so
// each test inherits the window size, page set and current page that the previous one left. init
// and cleanup only restore shown controls and close dialogs.
class tst_MainWindow : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *m_engine = nullptr;
    // Null until initTestCase sets it from rig::openMainWindow; every lookup below dereferences
    // it.
    QQuickWindow *m_window = nullptr;

    // Searches the window's QObject children recursively by objectName and returns null when
    // nothing matches. Callers that dereference the result at once rely on the QML item existing.
    QQuickItem *named(const char *name) const
    {
        return m_window->findChild<QQuickItem *>(QString::fromLatin1(name));
    }
    // Reads a property of the QML root; a missing property gives an invalid QVariant, which reads
    // as false or 0.0.
    QVariant windowProperty(const char *name) const { return m_window->property(name); }
    // qobject_cast yields null both when the name is missing and when the item is not a
    // CDisplayViewPage.
    CDisplayViewPage *page(const char *name) const { return qobject_cast<CDisplayViewPage *>(named(name)); }

    void resizeTo(int w, int h)
    {
        // Returns early because an unchanged size starts no layout pass, so the wait below would
        // only time out.
        if (m_window->width() == w && m_window->height() == h)
            return;
        // The spy exists before the resize so that a pass finishing during resize() is still
        // counted.
        QSignalSpy pass(theApp, &COrvaneAppModel::layoutPassDone);
        m_window->resize(w, h);
        // Exactly one pass is expected per resize; QTRY polls the count until kHangMs runs out.
        QTRY_COMPARE_WITH_TIMEOUT(pass.size(), 1, ovtest::kHangMs);
    }

    // A page set of at least two pages is current.
    void ensureTwoPages()
    {
        CDisplayViewPageSet *set = theApp->arrangementSet().getPageSet();
        QVERIFY(set);
        // Adds a single page when the set has fewer than two.
        if (set->pages().size() < 2)
            QVERIFY(set->AddNewPage());
        // Emitted by hand so that hasPages and the page buttons pick up the new count;
        // onePageMeansNoSlide relies on the forward button reappearing after this.
        Q_EMIT theApp->pagesChanged();
        QVERIFY(theApp->hasPages());
    }

    void waitForSlideEnd()
    {
        // A slide counts as over once the window clears pageTransitionInProgress.
        QTRY_VERIFY_WITH_TIMEOUT(!windowProperty("pageTransitionInProgress").toBool(), ovtest::kHangMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Everything later depends on this window; with no window, QVERIFY ends the whole test run
        // here.
        m_window = rig::openMainWindow(m_engine);
        QVERIFY(m_window);
        // The first layout pass attaches the current page to the first item.
        QCOMPARE(theApp->currentPageItem(), page("dv_page1"));
        QVERIFY(page("dv_page1")->page());
        QVERIFY(!page("dv_page2")->page());
        QVERIFY(!page("dv_page1")->childItems().isEmpty());
    }

    void init()
    {
        // Every test starts with the controls shown.
        QMetaObject::invokeMethod(m_window, "setInteractiveTimer");
        // QTRY is used because the opacity may reach 1.0 only some time after the QML function
        // returns.
        QTRY_COMPARE(windowProperty("interactive_control_opacity").toDouble(), 1.0);
    }

    void cleanup()
    {
        // Iterates over a copy because closing a dialog may change the live list being walked.
        // Result 1 is the same one the tests use to dismiss a dialog.
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
        // An empty dlgParent means every dialog item has left the scene, not just been asked to
        // close.
        QTRY_VERIFY(named("dlgParent")->childItems().isEmpty());
    }

    void cleanupTestCase()
    {
        destroyMainWindow(m_engine);
        // Cleared after destroyMainWindow so that nothing keeps a pointer to the destroyed engine.
        theAppEngine = nullptr;
        // The application object must be gone together with the window.
        QVERIFY(!theApp);
    }

    void sizeChangesMergeIntoOnePass()
    {
        QSignalSpy pass(theApp, &COrvaneAppModel::layoutPassDone);
        // All ten resizes happen before the event loop runs, so they may produce only the single
        // pass counted below.
        for (int i = 0; i < 10; ++i)
            m_window->resize(900 + i, 700);
        QVERIFY(pass.wait(ovtest::kHangMs));
        // A change after the pass started schedules another one.
        m_window->resize(1000, 700);
        QVERIFY(pass.wait(ovtest::kHangMs));
        // Two passes in all: one for the ten merged resizes, one for the late change. The 1000 by
        // 700 size is left for later tests.
        QCOMPARE(pass.size(), 2);
        // Both page items follow the window size; 1000 wide and 700 high makes the layout
        // landscape.
        QCOMPARE(page("dv_page1")->width(), 1000.0);
        QCOMPARE(page("dv_page2")->height(), 700.0);
        QVERIFY(theApp->landscape());
    }

    void portraitWindowTakesThePortraitLayout()
    {
        // No-op when the previous test already left 1000 by 700.
        resizeTo(1000, 700);
        CDisplayViewPageSet *landscape = theApp->arrangementSet().getPageSet();
        resizeTo(500, 900);
        // Going from 1000 by 700 to 500 by 900 must swap in a different page set, built higher
        // than wide.
        QTRY_VERIFY_WITH_TIMEOUT(theApp->arrangementSet().getPageSet() != landscape, ovtest::kHangMs);
        CDisplayViewPageSet *portrait = theApp->arrangementSet().getPageSet();
        QVERIFY(portrait->height > portrait->width);
        QVERIFY(!theApp->landscape());
        // The current page item must show a page of the new set, not one left over from the
        // landscape set.
        QCOMPARE(theApp->currentPageItem()->page()->pageSet(), portrait);

        // While a dialog is open the layout stays; it changes when the
        // dialog closes.
        CDlg_Rename *dialog = COVDialog::ShowDialog<CDlg_Rename>(theApp->currentPageItem(), QPointF(), [](CDlg_Rename *) {});
        QVERIFY(dialog);
        // resizeTo still waits for a layout pass, but the pass leaves the portrait set in place
        // because the dialog is open.
        resizeTo(1000, 700);
        QCOMPARE(theApp->arrangementSet().getPageSet(), portrait);
        QSignalSpy pass(theApp, &COrvaneAppModel::layoutPassDone);
        dialog->closeDialog(1);
        // Closing the last dialog runs the held layout pass, which now picks the landscape set.
        QVERIFY(pass.wait(ovtest::kHangMs));
        QVERIFY(theApp->arrangementSet().getPageSet() != portrait);
    }

    void pageKeysSlideThePages()
    {
        resizeTo(1000, 700);
        ensureTwoPages();
        CDisplayViewPage *first = page("dv_page1"), *second = page("dv_page2");
        QCOMPARE(theApp->currentPageItem(), first);
        CDisplayView *shown = first->page();
        // Argument 2 of transition is the direction: 1 forward, -1 back, as the checks below
        // expect.
        QSignalSpy transition(theApp, &COrvaneAppModel::transition);
        // What the window looks like as the slide starts (this runs after the
        // window's own handler of the signal).
        double startX = 0;
        bool buttonsBlocked = false, secondShowsAnotherPage = false;
        // Queued after the window's own connection, so Qt calls it later within the same emission.
        // It captures locals by reference and is disconnected right after the key, so later
        // transitions cannot touch these variables.
        const auto watch = connect(theApp, &COrvaneAppModel::transition, this, [&] {
            startX = second->x();
            buttonsBlocked = windowProperty("pageTransitionInProgress").toBool() &&
                             !named("pageForwardButton")->isEnabled();
            secondShowsAnotherPage = second->page() && second->page() != shown;
        });
        // keyClick delivers the key synchronously, so the transition has already been emitted when
        // it returns.
        QTest::keyClick(m_window, Qt::Key_PageDown);
        disconnect(watch);
        QCOMPARE(transition.size(), 1);
        QCOMPARE(transition.first().at(2).toInt(), 1);
        // The new page enters from the right; both items show a page meanwhile.
        QCOMPARE(startX, 1000.0);
        QVERIFY(buttonsBlocked);
        QVERIFY(secondShowsAnotherPage);
        // The slide animation on the page item is expected to last 200 ms.
        QCOMPARE(first->property("my_animation").value<QObject *>()->property("duration").toInt(), 200);
        waitForSlideEnd();
        QCOMPARE(second->x(), 0.0);
        // The outgoing item ends one window width off to the left and gives up its view.
        QCOMPARE(first->x(), -1000.0);
        QVERIFY(!first->page());
        QCOMPARE(theApp->currentPageItem(), second);
        // The window's current_page follows the application's current page item.
        QCOMPARE(m_window->property("current_page").value<QObject *>(), second);

        // Page Up: back, the new page from the left.
        const auto watchBack = connect(theApp, &COrvaneAppModel::transition, this, [&] { startX = first->x(); });
        QTest::keyClick(m_window, Qt::Key_PageUp);
        disconnect(watchBack);
        QCOMPARE(transition.size(), 2);
        QCOMPARE(transition.last().at(2).toInt(), -1);
        QCOMPARE(startX, -1000.0);
        waitForSlideEnd();
        QCOMPARE(theApp->currentPageItem(), first);
        // The first item shows the same view object it showed before the two slides.
        QCOMPARE(first->page(), shown);
        QVERIFY(!second->page());
    }

    void onePageMeansNoSlide()
    {
        CDisplayViewPageSet *set = theApp->arrangementSet().getPageSet();
        // Selects the last page and removes it, repeating until one page is left.
        while (set->pages().size() > 1) {
            set->setPage(set->pages().back());
            set->RemoveCurrentPage();
        }
        // Called by hand so the application rereads the page count after the removals.
        theApp->onChangedCurrentPage();
        QVERIFY(!theApp->hasPages());
        QVERIFY(!named("pageForwardButton")->isVisible());
        QSignalSpy transition(theApp, &COrvaneAppModel::transition);
        QTest::keyClick(m_window, Qt::Key_PageDown);
        // Neither the key nor a direct nextPage call may start a transition with a single page.
        theApp->nextPage();
        QCOMPARE(transition.size(), 0);
        // Restores two pages for the tests that follow.
        ensureTwoPages();
        QVERIFY(named("pageForwardButton")->isVisible());
    }

    // A second slide started while the first still runs: the page it
    // brings ends in place, showing its page, and the other lets go of its.
    void slideDuringASlide()
    {
        ensureTwoPages();
        QTRY_VERIFY(!windowProperty("pageTransitionInProgress").toBool());
        // The first slide must still be running when the second nextPage arrives.
        theApp->nextPage();
        QVERIFY(windowProperty("pageTransitionInProgress").toBool());
        theApp->nextPage();
        QTRY_VERIFY_WITH_TIMEOUT(!windowProperty("pageTransitionInProgress").toBool(), ovtest::kHangMs);
        CDisplayViewPage *shown = theApp->currentPageItem();
        // QTRY because the item may still be settling into place after the flag clears.
        QTRY_COMPARE(shown->x(), 0.0);
        QVERIFY(shown->page());
        // The item left in front shows the set's current page, so the two slides did not leave
        // mismatched pages.
        QCOMPARE(shown->page(), theApp->arrangementSet().getPageSet()->getCurrentPage());
    }

    void dialogsHoldTheFadeOut()
    {
        QSignalSpy enable(theApp, &COrvaneAppModel::enableInactivityTimeout);
        auto open = [this] {
            return COVDialog::ShowDialog<CDlg_Rename>(theApp->currentPageItem(), QPointF(), [](CDlg_Rename *) {});
        };
        CDlg_Rename *a = open();
        CDlg_Rename *b = open();
        QVERIFY(a && b);
        // Two open dialogs produce only one disable signal; the hold is counted, not signalled per
        // dialog.
        QCOMPARE(enable.size(), 1);
        QCOMPARE(enable.first().first().toBool(), false);
        QVERIFY(!windowProperty("inactivityTimeoutEnabled").toBool());
        a->closeDialog(1);
        // After one close the count drops to 1 and nothing is signalled; QTRY allows the close to
        // finish asynchronously.
        QTRY_COMPARE(inactivityHoldCount(), 1);
        QCOMPARE(enable.size(), 1);
        QSignalSpy pass(theApp, &COrvaneAppModel::layoutPassDone);
        b->closeDialog(1);
        // Only the last close re-enables the timeout, followed by the layout pass held back while
        // dialogs were open.
        QTRY_COMPARE(enable.size(), 2);
        QCOMPARE(enable.last().first().toBool(), true);
        QVERIFY(windowProperty("inactivityTimeoutEnabled").toBool());
        QVERIFY(pass.wait(ovtest::kHangMs));
        // Focus returns to displayViewScope, which takes the page keys.
        QVERIFY(named("displayViewScope")->hasActiveFocus());
    }

    void failedDialogsLeaveNoHold_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("missing file") << QByteArray("no_such_dialog.qml");
        QTest::newRow("root of another class") << QByteArray("dlg_progress.qml");
    }
    void failedDialogsLeaveNoHold()
    {
        QFETCH(QByteArray, file);
        // Only the missing-file row produces a warning; the other row loads a file whose root is
        // another dialog class.
        if (file == "no_such_dialog.qml") {
            // The program says that the dialog's file is missing: that warning
            // is what this row provokes.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no_such_dialog.qml"));
            ovtest::allowQmlWarnings(QRegularExpression("no_such_dialog.qml"));
        }
        QSignalSpy enable(theApp, &COrvaneAppModel::enableInactivityTimeout);
        // ShowDialogFrom must return null in both failure cases.
        QVERIFY(!COVDialog::ShowDialogFrom<CDlg_Rename>(file.constData(), theApp->currentPageItem(), QPointF(),
                                                        [](CDlg_Rename *) {}));
        QCOMPARE(inactivityHoldCount(), 0);
        // A hold that started was ended: the controls fade again.
        QCOMPARE(enable.size() % 2, 0);
        QVERIFY(windowProperty("inactivityTimeoutEnabled").toBool());
    }

    void busyOverlayCountsAndSwallowsInput()
    {
        QQuickItem *overlay = named("appBusy");
        appShell()->setAppBusy("one");
        // Marks are counted: two marks need two clears before appBusy turns false.
        appShell()->setAppBusy("two");
        QVERIFY(theApp->appBusy());
        QTRY_COMPARE(overlay->property("state").toString(), QString("busy"));
        QVERIFY(overlay->isVisible());
        // The overlay takes focus, so the Page Down below reaches it instead of the pages.
        QTRY_VERIFY(overlay->hasActiveFocus());
        // Keys and clicks go nowhere.
        QSignalSpy transition(theApp, &COrvaneAppModel::transition);
        QTest::keyClick(m_window, Qt::Key_PageDown);
        QQuickItem *forward = named("pageForwardButton");
        // Clicks the centre of the forward button, mapped to scene coordinates; the overlay must
        // swallow it.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, forward->mapToScene(QPointF(forward->width() / 2, forward->height() / 2)).toPoint());
        QCOMPARE(transition.size(), 0);

        appShell()->clearAppBusy();
        QVERIFY(theApp->appBusy());
        appShell()->clearAppBusy();
        QVERIFY(!theApp->appBusy());
        QTRY_VERIFY(!overlay->isVisible());
        QTRY_VERIFY(named("displayViewScope")->hasActiveFocus());
        // A clear without a mark does not take the count below zero.
        appShell()->clearAppBusy();
        QCOMPARE(theApp->busyCount(), 0);
        appShell()->setAppBusy("again");
        QVERIFY(theApp->appBusy());
        appShell()->clearAppBusy();
        QTRY_VERIFY(!overlay->isVisible());
    }

    void lockNeedsTheHalfSecondHold()
    {
        Q_EMIT theApp->screenLocked();
        QVERIFY(windowProperty("locked_screen").toBool());
        QQuickItem *unlock = named("unlock_button");
        QTRY_VERIFY(unlock->isVisible());
        // Locking hides the controls completely, the main menu button included.
        QTRY_COMPARE(windowProperty("interactive_control_opacity").toDouble(), 0.0);
        QVERIFY(!named("mainMenuButton")->isVisible());
        const QPoint centre = unlock->mapToScene(QPointF(unlock->width() / 2, unlock->height() / 2)).toPoint();
        // Keys still work while locked.
        QSignalSpy transition(theApp, &COrvaneAppModel::transition);
        // Page keys still turn pages while the screen is locked.
        QTest::keyClick(m_window, Qt::Key_PageDown);
        QCOMPARE(transition.size(), 1);
        waitForSlideEnd();
        // A short hold leaves the screen locked.
        QElapsedTimer held;
        held.start();
        QTest::mousePress(m_window, Qt::LeftButton, {}, centre);
        // A 300 ms hold is shorter than the 500 ms the unlock button needs.
        QTest::qWait(300);
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, centre);
        // (A machine too busy to release within the half second has held it.)
        QVERIFY(windowProperty("locked_screen").toBool() || held.elapsed() >= 500);
        // Locks again if a slow machine held the button past 500 ms and it unlocked.
        if (!windowProperty("locked_screen").toBool())
            Q_EMIT theApp->screenLocked();
        // Held on, it unlocks.
        QTest::mousePress(m_window, Qt::LeftButton, {}, centre);
        // The button is kept pressed until the screen unlocks; the release comes only afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(!windowProperty("locked_screen").toBool(), ovtest::kHangMs);
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, centre);
        QTRY_COMPARE(windowProperty("interactive_control_opacity").toDouble(), 1.0);
        QTRY_VERIFY(!unlock->isVisible());
    }

    void controlsFadeAfterTheTimeOut()
    {
        // A 100 ms timeout, applied by restarting the window's timer, makes the fade happen
        // quickly.
        theApp->setUiControlsTimeout(100);
        QMetaObject::invokeMethod(m_window, "setInteractiveTimer");
        QTRY_VERIFY_WITH_TIMEOUT(!windowProperty("interactive_controls_visible").toBool(), ovtest::kHangMs);
        QVERIFY(!named("mainMenuButton")->isVisible());
        // A press brings them back.
        theApp->setUiControlsTimeout(5000);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(500, 400));
        QTRY_COMPARE(windowProperty("interactive_control_opacity").toDouble(), 1.0);
        QVERIFY(named("mainMenuButton")->isVisible());
    }

    void statusBanner()
    {
        QQuickItem *banner = named("statusBanner");
        QSignalSpy changed(theApp, &COrvaneAppModel::statusTextChanged);
        SetStatusMessage("Connected to GPS");
        QVERIFY(banner->isVisible());
        // Repeating the same text still emits, so two sets give two signals.
        SetStatusMessage("Connected to GPS");
        QCOMPARE(changed.size(), 2);
        const QString longText = QString("word ").repeated(200);
        SetStatusMessage(longText.toUtf8().constData());
        // Long text caps the banner at the window width minus 100 and makes it taller than 24.
        QCOMPARE(banner->width(), m_window->width() - 100);
        QVERIFY(banner->height() > 24);
        theApp->clearStatusText();
        QVERIFY(!banner->isVisible());
        // Three sets and one clear give four signals; clearing an already empty status emits
        // nothing.
        QCOMPARE(changed.size(), 4);
        theApp->clearStatusText();
        QCOMPARE(changed.size(), 4);
        SetStatusMessage("");
        // Setting an empty message still emits, unlike clearStatusText on an empty status.
        QCOMPARE(changed.size(), 5);
    }

    // A click on the banner's close button or on a page button leaves the
    // keyboard with the pages: Page Down and Page Up still turn them.
    void pageKeysAfterClicks()
    {
        resizeTo(1000, 700);
        ensureTwoPages();
        waitForSlideEnd();
        // Clicks the centre of a named item after checking it exists and is visible.
        const auto clickOn = [this](const char *name) {
            QQuickItem *item = named(name);
            QVERIFY(item && item->isVisible());
            QTest::mouseClick(m_window, Qt::LeftButton, {},
                              item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        };
        QSignalSpy transition(theApp, &COrvaneAppModel::transition);

        SetStatusMessage("Total distance 2.4 NM");
        // Closing the banner by clicking must not take keyboard focus away from the pages.
        clickOn("statusClose");
        QVERIFY(!named("statusBanner")->isVisible());
        QTest::keyClick(m_window, Qt::Key_PageDown);
        QCOMPARE(transition.size(), 1);
        waitForSlideEnd();

        // A click on the forward button turns the page as well, and Page Up still works after it.
        clickOn("pageForwardButton");
        QCOMPARE(transition.size(), 2);
        waitForSlideEnd();
        QTest::keyClick(m_window, Qt::Key_PageUp);
        QCOMPARE(transition.size(), 3);
        waitForSlideEnd();
        QVERIFY(named("displayViewScope")->hasActiveFocus());
    }

    void doneButtonRunsThePendingAction()
    {
        int a = 0, b = 0;
        // Installing a callback shows the Done button in place of the main menu button.
        doneButton().SetDoneButtonCallback([&a] { ++a; });
        QVERIFY(named("doneButton")->isVisible());
        QVERIFY(!named("mainMenuButton")->isVisible());
        doneButton().SetDoneButtonCallback([&b] { ++b; });
        // Installing a new callback first runs the pending one: a becomes 1 when b's callback is
        // set.
        QCOMPARE(a, 1);
        QVERIFY(theApp->showDoneButton());
        // An action that installs a follow-up keeps the button.
        doneButton().SetDoneButtonCallback([&b] {
            ++b;
            doneButton().SetDoneButtonCallback([&b] { b += 10; });
        });
        // Setting the third callback ran the second one, so b is 1.
        QCOMPARE(b, 1);
        // Runs the third callback: b becomes 2, and it installs the b += 10 follow-up, so the
        // button stays.
        theApp->onDoneButton();
        QCOMPARE(b, 2);
        QVERIFY(theApp->showDoneButton());
        // Clearing drops the follow-up without running it: b stays 2 and the main menu button
        // returns.
        doneButton().ClearDoneButtonCallback();
        QCOMPARE(b, 2);
        QVERIFY(!theApp->showDoneButton());
        QVERIFY(named("mainMenuButton")->isVisible());
    }

    void dimmerCoversEverythingAndTakesNoInput()
    {
        QQuickItem *dimmer = named("screen_dimmer_overlay");
        QVERIFY(!dimmer->isVisible());
        theApp->setScreenDimmer(0.5);
        QVERIFY(dimmer->isVisible());
        // The overlay's opacity equals the dimmer value.
        QCOMPARE(dimmer->opacity(), 0.5);
        // The dimmer sits at least as high as the busy overlay.
        QVERIFY(dimmer->z() >= named("appBusy")->z());
        QSignalSpy transition(theApp, &COrvaneAppModel::transition);
        QQuickItem *forward = named("pageForwardButton");
        QTest::mouseClick(m_window, Qt::LeftButton, {}, forward->mapToScene(QPointF(forward->width() / 2, forward->height() / 2)).toPoint());
        // A click passes through the dimmer and turns the page.
        QCOMPARE(transition.size(), 1);
        waitForSlideEnd();
        // A dimmer of 0 hides the overlay again.
        theApp->setScreenDimmer(0);
        QVERIFY(!dimmer->isVisible());
    }

    void staticTextChangesThroughTheRenameDialog()
    {
        CDisplayView *view = theApp->currentPageItem()->page();
        QVERIFY(view);
        CDisplayView::CItem *item = view->AddItem(CDisplayView::CItemSettingsType::findType(132), 0, 0, 4, 8, 9);
        QVERIFY(item);
        auto *window = dynamic_cast<CTextViewAdaptor *>(item->window);
        QVERIFY(window);
        QCOMPARE(window->getValue(), QString("Custom Text"));
        auto *settings = item->settings;
        // Builds the item's edit menu at point (12, 7) and clicks its one entry; returns null if
        // the menu is not a single "Change Text" entry.
        const auto choose = [&]() -> CDlg_Rename * {
            CMenuTree menu("");
            menu.atPoint = true;
            menu.pointX = 12;
            menu.pointY = 7;
            view->arrangement().FindItem(settings)->addEditMenus(menu, item->hWnd());
            if (menu.root.count() != 1 || menu.root.children[0]->label != "Change Text")
                return nullptr;
            static_cast<CActionSheetItem *>(menu.root.children[0])->itemClicked();
            // The dialog the menu entry opened, looked up among the live dialogs.
            return COVDialog::findLive<CDlg_Rename>();
        };
        CDlg_Rename *dialog = choose();
        QVERIFY(dialog);
        QCOMPARE(dialog->title, QString("Change text"));
        QCOMPARE(dialog->name, QString("Custom Text"));
        dialog->name = "Harbour office";
        // Result 0 applies the new name to the text item and marks the view modified.
        dialog->closeDialog(0);
        QCOMPARE(window->getValue(), QString("Harbour office"));
        QVERIFY(view->modified);
        // An empty answer changes nothing.
        dialog = choose();
        QVERIFY(dialog);
        dialog->name.clear();
        dialog->closeDialog(0);
        // An empty name leaves the earlier text unchanged.
        QCOMPARE(window->getValue(), QString("Harbour office"));
        // Removes the added item so later tests see the page without it.
        view->arrangement().RemoveItem(settings);
    }

    void textItemFitsItsTitle_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("titleY");
        QTest::addColumn<double>("stripHeight");
        QTest::newRow("100 high") << 100.0 << 8.0 << 100.0 / 6;
        QTest::newRow("40 high") << 40.0 << 4.0 << 40.0 / 6;
        // Title strip height is the item height divided by 6, up to 25: 300 / 6 = 50 is capped to
        // 25. The title sits 8 down, 4 for the 40 high item.
        QTest::newRow("300 high") << 300.0 << 8.0 << 25.0;
    }
    void textItemFitsItsTitle()
    {
        QFETCH(double, height);
        QFETCH(double, titleY);
        QFETCH(double, stripHeight);
        // The unique_ptr deletes the adaptor at the end of each row.
        std::unique_ptr<CTextViewAdaptor> window(CTextViewAdaptor::Create(theApp->currentPageItem(), false));
        QVERIFY(window);
        window->Move(10, 10, 200, height);
        window->SetTitleUnits("Speed", "kn");
        window->SetValue("12.5");
        auto *title = window->findChild<QQuickItem *>("title");
        auto *value = window->findChild<QQuickItem *>("value");
        QVERIFY(title && value);
        QCOMPARE(title->y(), titleY);
        QCOMPARE(title->height(), stripHeight);
        // The title is 16 narrower than the 200 wide item.
        QCOMPARE(title->width(), 184.0);
        // The value spans the item's full height.
        QCOMPARE(value->height(), height);
        // Long values shrink instead of wrapping.
        QCOMPARE(value->property("wrapMode").toInt(), 0);
    }

    void buttonItemTurnsIconOnly_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("labelShown");
        // At 50 high, 70 wide leaves room for the icon only, while 100 also shows the label.
        QTest::newRow("70 x 50: icon only") << 70.0 << false;
        QTest::newRow("100 x 50: icon and label") << 100.0 << true;
    }
    void buttonItemTurnsIconOnly()
    {
        QFETCH(double, width);
        QFETCH(bool, labelShown);
        std::unique_ptr<CButtonAdaptor_q> window(CButtonAdaptor_q::Create(theApp->currentPageItem(), nullptr));
        QVERIFY(window);
        window->SetLabel("Help");
        window->SetIcon("Help.svg", 24);
        window->Move(0, 0, width, 50);
        auto *label = window->findChild<QQuickItem *>("label");
        QVERIFY(label);
        QCOMPARE(label->isVisible(), labelShown);
        // The button fades with the window's controls.
        QVERIFY(window->findChild<QQuickItem *>("button")->isVisible());
        // A disabled button shows a grey, faint label.
        window->SetEnabled(false);
        // Disabling drops the label's opacity to 0.3.
        QCOMPARE(label->opacity(), 0.3);
    }

    // The display settings reach the application object and the window
    // through what start-up installed.
    void displaySettingsActOnTheWindow()
    {
        CGlobalSettingsType *entry = CGlobalSettingsType::head;
        // Walks the settings-type list from head by next until the title matches.
        while (entry && entry->title != "Display Options")
            entry = entry->next;
        QVERIFY(entry);
        entry->showDialog(OV_HWND(page("dv_page1")));
        auto *d = COVDialog::findLive<CDlg_display_settings>();
        QVERIFY(d);
        const int theme = windowProperty("material_theme").toInt();
        const int timeout = theApp->uiControlsTimeout();
        // The dialog opens with the window's current theme and the application's current timeout.
        QCOMPARE(d->theme(), theme);
        QCOMPARE(d->uiTimeout(), timeout);
        d->setTheme(1);
        QCOMPARE(windowProperty("material_theme").toInt(), 1);
        QVERIFY(theApp->darkTheme());
        d->setBrightness(0.3);
        // Brightness 0.3 gives a dimmer of 1 - 0.3 = 0.7, both on the application and on the
        // overlay.
        QCOMPARE(theApp->screenDimmer(), 0.7);
        QCOMPARE(named("screen_dimmer_overlay")->opacity(), 0.7);
        QSignalSpy timeoutChanged(theApp, &COrvaneAppModel::appTimoutChanged);
        d->setUiTimeout(30000);
        QCOMPARE(theApp->uiControlsTimeout(), 30000);
        QCOMPARE(timeoutChanged.size(), 1);
        QCOMPARE(d->fullScreen(), theApp->fullScreen());
        // Restores theme, brightness and timeout; brightness 1 gives a dimmer of 0.
        d->setTheme(theme);
        d->setBrightness(1);
        d->setUiTimeout(timeout);
        QCOMPARE(theApp->screenDimmer(), 0.0);
    }

    void aboutKitTextIsThisBuild()
    {
        // The toolkit version the program runs against and the processor the
        // system names, asked of the system's own tools.
        QProcess pkg;
        // Needs pkg-config and uname on the path; waitForFinished fails the test if either does
        // not finish.
        pkg.start("pkg-config", {"--modversion", "Qt6Core"});
        QVERIFY(pkg.waitForFinished());
        const QString qt = QString::fromLatin1(pkg.readAllStandardOutput()).trimmed();
        QProcess uname;
        uname.start("uname", {"-m"});
        QVERIFY(uname.waitForFinished());
        const QString machine = QString::fromLatin1(uname.readAllStandardOutput()).trimmed();
        QVERIFY(!qt.isEmpty() && !machine.isEmpty());
        // Expected form is "(Qt" plus the version, "-Linux-", the machine name and ")".
        QCOMPARE(QString::fromStdString(toolkitBuildText()), QString("(Qt%1-Linux-%2)").arg(qt, machine));
    }
};

int main(int argc, char **argv)
{
    // Runs before the QApplication is created.
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    // QSettings locates its default storage by these organisation and application names.
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_MainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MainWindow.moc"
