#include "app/OrvaneAppModel.h"

#include "app/Startup.h"
#include "app/UserEngagement.h"
#include "charts/OverlayTool.h"
#include "charts/ZentileView.h"
#include "core/GraphicsResolution.h"
#include "core/PersistantData.h"
#include "core/SingleApplication.h"
#include "core/platform_utils.h"
#include "ui/OVDialog.h"
#include "views/DisplayView.h"
#include "views/DisplayViewPage.h"
#include "views/DisplayViewZentile.h"
#include "views/Dlg_pages_list.h"
#include "views/FrameSwap.h"
#include "input/OverlayGPSPosition.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <memory>

Q_LOGGING_CATEGORY(lcApp, "ov.app")

COrvaneAppModel *theApp = nullptr;

std::string COrvaneAppModel::helpBase = "https://" ORVANTA_ORGANISATION_DOMAIN "/help/index.html";

COrvaneAppModel::COrvaneAppModel(QQuickItem *parent)
    : QQuickItem(parent), m_arrangementSet(new CDisplayViewArrangementSet), m_passTimer(new QTimer(this))
{
    // Size changes come in bursts (a window being dragged larger, a screen
    // turned): one pass a little later lays out for the last of them.
    m_passTimer->setSingleShot(true);
    m_passTimer->setInterval(100);
    connect(m_passTimer, &QTimer::timeout, this, &COrvaneAppModel::layoutPass);
    m_arrangementSet->loadInitialLayout();
    theApp = this;
    setAppShell(this);
    setMapPages(this);
    setOverlayListHost(this);
    m_previousDone = setDoneButton(&m_done);
    setInactivityTimeoutHook([](bool enable) {
        if (!theApp)
            return;
        if (!enable) {
            Q_EMIT theApp->enableInactivityTimeout(false);
            return;
        }
        theApp->widthOrHeightChanged();
        Q_EMIT theApp->enableInactivityTimeout(true);
        theApp->focusOnMainPage();
    });
    COVDialog::setHelpHandler([](const QString &tag) {
        if (theApp)
            theApp->showHelpForTag(tag);
    });
    CDisplayViewArrangementSet::showHelp = [](const std::string &tag) {
        if (theApp)
            theApp->showHelpForTag(QString::fromStdString(tag));
    };
    COVDialog::setInsetsSource([](DialogInsets &insets) {
        if (!theApp || !theApp->m_current)
            return false;
        const ScreenInsets &s = theApp->m_current->insets;
        insets = {s.left, s.top, s.right, s.bottom, s.topLeft, s.topRight, s.bottomLeft, s.bottomRight,
                  theApp->m_landscape};
        return true;
    });
    if (auto *single = qobject_cast<SingleApplication *>(QCoreApplication::instance()))
        connect(single, &SingleApplication::receivedMessage, this, &COrvaneAppModel::messageFromAnotherInstance);
    setUpEngagementTimer(this);
}

COrvaneAppModel::~COrvaneAppModel()
{
    m_arrangementSet->save_layout_if_changed();
    // The page items go before the pages they show.
    for (CDisplayViewPage *item : {m_current, m_spare})
        if (item)
            item->DetachData();
    if (theApp == this)
        theApp = nullptr;
    if (appShell() == this)
        setAppShell(nullptr);
    if (mapPages() == this)
        setMapPages(nullptr);
    if (overlayListHost() == this)
        setOverlayListHost(nullptr);
    setDoneButton(m_previousDone);
    setInactivityTimeoutHook(nullptr);
    COVDialog::setHelpHandler(nullptr);
    CDisplayViewArrangementSet::showHelp = nullptr;
    COVDialog::setInsetsSource(nullptr);
    delete m_arrangementSet;
}

// The command line, second starts and links: ActivityCommands.cpp.

// ---- Charts around downloads ----------------------------------------------------

void COrvaneAppModel::closeAllMapsPendingDownload()
{
    if (CDisplayViewPageSet *set = m_arrangementSet->currentPageSet())
        set->ReIndexItems();
    COverlayTool::Deselect();
    forEachMapOfCurrentLayout([](CDisplayViewZentile *map) { map->closeMap(); });
    ++m_mapsClosed;
    Q_EMIT mapsClosingForDownload();
}

void COrvaneAppModel::reopenAllMapsAfterDownload()
{
    if (m_mapsClosed > 0)
        --m_mapsClosed;
    forEachMapOfCurrentLayout([](CDisplayViewZentile *map) { map->openMap(); });
    Q_EMIT mapsReopeningAfterDownload();
}

void COrvaneAppModel::forEachMapOfCurrentLayout(const std::function<void(CDisplayViewZentile *)> &action)
{
    CDisplayViewPageSet *set = m_arrangementSet->currentPageSet();
    if (!set)
        return;
    for (CDisplayView *page : set->pages())
        page->forAllItemsOfType(CDisplayViewZentile::kTypeId, [&action](CDisplayView::CItem *item) {
            if (auto *map = dynamic_cast<CDisplayViewZentile *>(item))
                action(map);
        });
}

// ---- The largest map ------------------------------------------------------------

CDisplayView::CItem *COrvaneAppModel::FindLargestItemOfTypes(const std::set<int> &types, bool allPages)
{
    CDisplayViewPageSet *set = m_arrangementSet->getPageSet();
    CDisplayView *current = set->getCurrentPage();
    int score = 0;
    if (CDisplayView::CItemSettings *hit = current->FindLargestItemOfTypes(types, score))
        return current->arrangement().FindItem(hit);
    if (!allPages)
        return nullptr;
    CDisplayView *bestPage = nullptr;
    CDisplayView::CItemSettings *best = nullptr;
    for (CDisplayView *page : set->pages()) {
        if (CDisplayView::CItemSettings *hit = page->FindLargestItemOfTypes(types, score)) {
            bestPage = page;
            best = hit;
        }
    }
    if (!bestPage)
        return nullptr;
    transitionToPage(bestPage);
    CDisplayView *now = set->getCurrentPage();
    return now->arrangement().FindItem(best);
}

IMapControllable *COrvaneAppModel::FindLargestMapControllable(bool allPages)
{
    return IMapControllable::getControllable(FindLargestItemOfTypes(IMapControllable::getItemIDs(), allPages));
}

bool COrvaneAppModel::ShowAreaOnTheMap(const CBounds &bounds)
{
    if (!bounds.isValid())
        return false;
    IMapControllable *map = FindLargestMapControllable(true);
    if (!map)
        return false;
    map->ShowAreaOnTheMap(bounds);
    return true;
}

DblPoint COrvaneAppModel::GetCurrentlyViewedLocation()
{
    DblPoint where{0, -99};
    if (IMapControllable *map = FindLargestMapControllable(false))
        where = map->GetCurrentlyViewedLocation();
    if (std::fabs(where.y) < 90)
        return where;
    const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    if (own.fix_status != 0 && std::fabs(own.latitude) <= 90)
        return DblPoint{own.longitude, own.latitude};
    return DblPoint{0, -99};
}

// ---- Simple state ---------------------------------------------------------------

void COrvaneAppModel::setAppBusy(const char *)
{
    if (m_busyCount++ == 0)
        Q_EMIT appBusyChanged();
}

void COrvaneAppModel::clearAppBusy()
{
    // A clear without its mark is a caller's fault; it must not leave the
    // overlay up (or take the count below zero, which would hold the next
    // mark's overlay back).
    if (m_busyCount <= 0) {
        qCWarning(lcApp) << "busy mark cleared that was never set";
        return;
    }
    if (--m_busyCount == 0) {
        Q_EMIT appBusyChanged();
        focusOnTopDialogOrMainPage();
    }
}

void COrvaneAppModel::setDarkTheme(bool dark)
{
    if (dark == m_darkTheme)
        return;
    m_darkTheme = dark;
    Q_EMIT themeChanged();
}

void COrvaneAppModel::setStatusMessage(const QString &text)
{
    m_statusText = text;
    Q_EMIT statusTextChanged();
}

void COrvaneAppModel::clearStatusText()
{
    if (m_statusText.isEmpty())
        return;
    m_statusText.clear();
    Q_EMIT statusTextChanged();
}

void COrvaneAppModel::setShowDoneButton(bool show)
{
    if (show == m_showDoneButton)
        return;
    m_showDoneButton = show;
    Q_EMIT showDoneButtonChanged();
}

void COrvaneAppModel::setScreenDimmer(double value)
{
    if (value == m_screenDimmer)
        return;
    m_screenDimmer = value;
    Q_EMIT screenDimmerChanged();
}

void COrvaneAppModel::setUiControlsTimeout(int ms)
{
    if (ms == m_uiTimeout)
        return;
    m_uiTimeout = ms;
    Q_EMIT appTimoutChanged();
}

bool COrvaneAppModel::hasPages() const
{
    CDisplayViewPageSet *set = m_arrangementSet->currentPageSet();
    return set && set->pages().size() > 1;
}

bool COrvaneAppModel::fullScreen() const { return CZentileView::full_screen; }

void COrvaneAppModel::set_fullScreen(bool on)
{
    if (on == CZentileView::full_screen)
        return;
    CZentileView::full_screen = on;
    PersistantData::SaveAll();
    Q_EMIT fullscreenChanged();
    if (on && m_current)
        m_current->setSafeAreaInsets();
}

// ---- The Done button ------------------------------------------------------------

void COrvaneAppModel::DoneButton::SetDoneButtonCallback(std::function<void()> next)
{
    InvokeDoneButtonCallback();
    action = std::move(next);
    if (theApp)
        theApp->setShowDoneButton(bool(action));
}

void COrvaneAppModel::DoneButton::InvokeDoneButtonCallback()
{
    // Moved out first: the action may install a follow-up one.
    auto pending = std::move(action);
    action = nullptr;
    if (pending)
        pending();
    if (theApp)
        theApp->setShowDoneButton(bool(action));
}

void COrvaneAppModel::DoneButton::ClearDoneButtonCallback()
{
    action = nullptr;
    if (theApp)
        theApp->setShowDoneButton(false);
}

void COrvaneAppModel::onDoneButton() { m_done.InvokeDoneButtonCallback(); }

// ---- Pages on the window --------------------------------------------------------

void COrvaneAppModel::attachCurrentPageToItem(CDisplayViewPage *item_current, CDisplayViewPage *alt_item)
{
    QQuickWindow *w = window();
    if (!w || !w->screen() || !item_current || !alt_item)
        return;
    setGraphicsResolution(w->screen()->devicePixelRatio());
    m_arrangementSet->pixelsPerInch = w->screen()->physicalDotsPerInch();
    m_current = item_current;
    m_spare = alt_item;
    // The first pass runs when the window is first shown, before its first
    // frame is drawn (see eventFilter).
    if (!w->isExposed())
        w->installEventFilter(this);
    widthOrHeightChanged();
    Q_EMIT pagesChanged();
}

void COrvaneAppModel::detachItem(CDisplayViewPage *item)
{
    if (item)
        item->DetachData();
    if (m_slideClock.isValid()) {
        disconnect(m_slideFrameCount);
        qCDebug(lcApp) << "page slide ended after" << m_slideClock.elapsed() << "ms," << m_slideFrames << "frames";
    }
}

void COrvaneAppModel::widthOrHeightChanged()
{
    if (!m_current || m_passTimer->isActive())
        return;
    m_passTimer->start();
}

bool COrvaneAppModel::eventFilter(QObject *watched, QEvent *event)
{
    // The render loop draws its first frame when the window is first
    // exposed, holding this thread until it is drawn. The first page is
    // laid out just before, so that the first frame shows it and its
    // charts open while that frame is drawn, not after it and a pause. A
    // pass that ran before the window manager showed the window (it can be
    // slow on a loaded machine) had the size asked for: the pass that the
    // window's final size set off runs now too, not after the first frame.
    auto *w = qobject_cast<QQuickWindow *>(watched);
    if (w && w == window() && event->type() == QEvent::Expose && w->isExposed()) {
        w->removeEventFilter(this);
        qCDebug(lcApp).nospace() << "first expose: " << w->width() << "x" << w->height();
        if (m_current && m_passTimer->isActive()) {
            m_passTimer->stop();
            layoutPass();
        }
    }
    return QQuickItem::eventFilter(watched, event);
}

void COrvaneAppModel::layoutPass()
{
    m_passTimer->stop();
    if (!m_current)
        return;
    const bool first = !m_current->page();
    // The first page is laid out at the size the window was given. One
    // given just after the window was made (a restored size) is the
    // window's at once but reaches its items only when the window manager
    // has applied it: the page takes it now, so that the first frame shows
    // the screen layout for that size, laid out for it, and the pass that
    // follows when the size arrives has nothing to change.
    const QQuickWindow *shown = window();
    if (first && shown && !shown->size().isEmpty())
        m_current->setSize(QSizeF(shown->size()));
    const double dpi = m_arrangementSet->pixelsPerInch > 0 ? m_arrangementSet->pixelsPerInch : 96;
    const double w = m_current->width() * 100 / dpi;
    const double h = m_current->height() * 100 / dpi;
    if (first) {
        if (w <= 0 || h <= 0)
            return;
        m_arrangementSet->setBestPagesetForWindowSize(int(w), int(h));
        if (CDisplayViewPageSet *set = m_arrangementSet->getPageSet())
            m_current->AttachData(set->getCurrentPage());
        if (m_current->page())
            afterNextFrameSwap(window(), this, [] { qCDebug(lcApp) << "first frame of the page layout"; });
        onActivityCommandAttached();
        // The screen layout is chosen now: its page count may differ.
        Q_EMIT pagesChanged();
        if (!m_current->page()) {
            m_landscape = w > h;
            Q_EMIT layoutPassDone();
            return;
        }
    }
    m_current->setSafeAreaInsets();
    const bool changed = m_current->page()->Resized(true);
    m_current->Invalidate();
    if (changed)
        onChangedCurrentPage();
    m_landscape = w > h;
    if (CDisplayViewPageSet *set = m_arrangementSet->currentPageSet())
        qCDebug(lcApp).nospace() << "layout pass: " << m_current->width() << "x" << m_current->height()
                                 << " px, screen layout " << QString::fromStdString(set->name);
    Q_EMIT layoutPassDone();
}

void COrvaneAppModel::onChangedCurrentPage()
{
    if (!m_current)
        return;
    if (CDisplayViewPageSet *set = m_arrangementSet->getPageSet())
        m_current->AttachData(set->getCurrentPage());
    if (m_spare)
        m_spare->DetachData();
    Q_EMIT pagesChanged();
}

void COrvaneAppModel::slide(int direction, CDisplayView *view)
{
    // A slide still under way ends first, letting go of the page it took
    // out, before that page item takes the next page.
    Q_EMIT finishSlide();
    CDisplayViewPage *old = m_current;
    m_spare->setX(direction * m_spare->width());
    m_spare->AttachData(view);
    std::swap(m_current, m_spare);
    m_slideClock.start();
    m_slideFrames = 0;
    disconnect(m_slideFrameCount);
    if (QQuickWindow *w = window())
        m_slideFrameCount = connect(w, &QQuickWindow::frameSwapped, this, [this] { ++m_slideFrames; });
    Q_EMIT transition(old, m_current, direction);
}

void COrvaneAppModel::nextPage()
{
    if (!hasPages() || !m_current || !m_spare)
        return;
    slide(1, m_arrangementSet->getPageSet()->nextPage());
}

void COrvaneAppModel::previousPage()
{
    if (!hasPages() || !m_current || !m_spare)
        return;
    slide(-1, m_arrangementSet->getPageSet()->previousPage());
}

void COrvaneAppModel::transitionToPage(CDisplayView *view)
{
    CDisplayViewPageSet *set = m_arrangementSet->getPageSet();
    if (!set || !m_current || !m_spare)
        return;
    set->setPage(view);
    slide(1, set->getCurrentPage());
}

// ---- Focus and help -------------------------------------------------------------

void COrvaneAppModel::focusOnMainPage()
{
    if (m_current && m_current->parentItem())
        m_current->parentItem()->forceActiveFocus();
}

void COrvaneAppModel::focusOnTopDialogOrMainPage()
{
    QQuickItem *layer = nullptr;
    if (QQuickItem *parent = parentItem())
        for (QQuickItem *child : parent->childItems())
            if (child->objectName() == QLatin1String("dlgParent"))
                layer = child;
    if (!layer)
        return;
    const QList<QQuickItem *> dialogs = layer->childItems();
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
        if (!(*it)->isVisible())
            continue;
        if (auto *scope = (*it)->findChild<QQuickItem *>(QStringLiteral("dlgFocusScope"))) {
            scope->forceActiveFocus(Qt::PopupFocusReason);
            return;
        }
        break;
    }
    focusOnMainPage();
}

void COrvaneAppModel::showHelpForTag(const QString &tag)
{
    const std::string url = helpBase + "?id=" + tag.toStdString();
    openURL(url.c_str());
}


// ---- Free functions -------------------------------------------------------------

void reportUserActivity()
{
    if (theApp && !isUserInterfaceBusy())
        Q_EMIT theApp->setInteractive();
}

std::vector<std::string> splitInstanceMessage(const QByteArray &message)
{
    return SingleApplication::decodeArguments(message);
}

// The Pages button, shown while the layout is arranged: the pages and screens
// dialog works on the live layout; when it closes, the current page shows.
void COrvaneAppModel::onPagesButton(QQuickItem *button)
{
    CDlg_pages_list::showPagesDialog(
        OV_HWND(button), *m_arrangementSet,
        [] {
            if (theApp) {
                theApp->onChangedCurrentPage();
                theApp->focusOnMainPage();
            }
        },
        [] {
            if (theApp)
                theApp->onChangedCurrentPage();
        });
}
