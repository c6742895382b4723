/*
 * Connects a page (a CDisplayView) to the Qt Quick item that shows it, and passes layout-editing
 * input from QML on to the page. AttachData detaches any earlier page before it attaches the new
 * one, then sets up the pixel density, the safe-area insets and the size. Every edit call that may
 * have moved the selection sends selectionBoxChanged, and all five QML properties are re-read on
 * that signal.
 */
#include "views/DisplayViewPage.h"

#include "core/AppShell.h"

#include <QQuickWindow>
#include <QScreen>

CDisplayViewPage::CDisplayViewPage(QQuickItem *parent) : CViewAdaptor_q(parent) { viewItem = this; }

CDisplayViewPage::~CDisplayViewPage()
{
    // view is cleared before DetachFromWindow, so any call that comes back into this item during
    // the detach finds no page.
    if (view) {
        CDisplayView *shown = view;
        view = nullptr;
        shown->DetachFromWindow();
    }
}

void CDisplayViewPage::AttachData(CDisplayView *next)
{
    if (next == view)
        return;
    // The old page is detached before the new one is attached, so at most one page uses this item
    // as its window.
    DetachData();
    view = next;
    if (!view)
        return;
    view->Attach(*this, OV_HWND(this));
    // The pixel density goes to the page's arrangement set, which uses it to turn window pixels
    // into page-set sizes. Without a window or a screen, the density is left as it was.
    if (QQuickWindow *w = window(); w && w->screen())
        if (CDisplayViewArrangementSet *set = view->arrangementSet())
            set->pixelsPerInch = w->screen()->physicalDotsPerInch();
    setSafeAreaInsets();
    view->Resized(false);
    Invalidate();
}

void CDisplayViewPage::DetachData()
{
    if (!view)
        return;
    CDisplayView *shown = view;
    view = nullptr;
    shown->DetachFromWindow();
}

void CDisplayViewPage::Destroy()
{
    DetachData();
    CViewAdaptor_q::Destroy();
}

void CDisplayViewPage::setSafeAreaInsets()
{
    // The platform may answer after this item is gone; the QPointer turns such an answer into a
    // no-op.
    QPointer<CDisplayViewPage> self(this);
    ScreenInsets::getInsets(
        [self](ScreenInsets &fresh) {
            // Insets that equal the current ones send no signal.
            if (!self || insetsEqual(fresh, self->insets))
                return;
            self->insets = fresh;
            Q_EMIT self->safeAreaInsetsChanged();
        },
        this);
}

void CDisplayViewPage::OnUpdate(CUnits &) { onThemeChanged(); }

void CDisplayViewPage::onThemeChanged()
{
    if (view)
        view->arrangement().CreateItems(*view);
}

QRectF CDisplayViewPage::selectionBox() const
{
    // When not arranging, the box is empty and lies far off the page, so nothing shows.
    if (!arranging())
        return QRectF(-1000, -1000, 0, 0);
    const FRect &r = view->selection;
    return QRectF(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

bool CDisplayViewPage::selectedItemLocked() const
{
    // With no page, or no item selected, the answer is "locked", so nothing can be treated as
    // movable.
    return !view || !view->selectedItem || view->selectedItem->settings->locked;
}

QString CDisplayViewPage::selectionName() const
{
    if (!arranging() || !view->selectedItem)
        return QString();
    return QString::fromStdString(view->selectedItem->settings->getTypeName());
}

bool CDisplayViewPage::touchInterface() const { return !usingMouseInterface(); }

bool CDisplayViewPage::editPress(double x, double y)
{
    if (!view || !view->onMouseDown(x, y))
        return false;
    forceActiveFocus(Qt::MouseFocusReason);
    Q_EMIT selectionBoxChanged();
    return true;
}

bool CDisplayViewPage::editDrag(double x, double y)
{
    if (!view || !view->onMouseDragged(x, y))
        return false;
    Q_EMIT selectionBoxChanged();
    return true;
}

bool CDisplayViewPage::editRelease(double x, double y)
{
    if (!view)
        return false;
    const bool taken = view->onMouseUp(x, y);
    Q_EMIT selectionBoxChanged();
    return taken;
}

bool CDisplayViewPage::editRightPress(double x, double y)
{
    if (!view)
        return false;
    const bool taken = view->rightMouseDown(x, y);
    Q_EMIT selectionBoxChanged();
    return taken;
}

bool CDisplayViewPage::editHold(double x, double y)
{
    // A hold counts as a right press only with a touch interface and only if the press has not
    // been dragged.
    if (!view || view->pressDragged() || usingMouseInterface())
        return false;
    return editRightPress(x, y);
}

bool CDisplayViewPage::editKey(int key, int modifiers)
{
    // Only the keyboard modifiers count; the keypad flag of arrow keys on
    // some keyboards is no modifier.
    const int mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!view || !view->onKeyPressed(key, mods))
        return false;
    Q_EMIT selectionBoxChanged();
    return true;
}
