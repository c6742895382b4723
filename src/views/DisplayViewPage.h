#pragma once
// CDisplayViewPage: the Qt Quick item that shows one page at a time
// ("DisplayViewPage.qml"). It is the page's window: the windows of the
// page's items are made as its children. The application object attaches
// the current page to one of the main window's two page items and detaches
// the page that slid out. A change of the user's units or of the colour
// theme rebuilds the shown page's items.
// Threads: GUI thread only.
#include "core/DataSource.h"
#include "core/Units.h"
#include "views/ViewAdaptors.h"

#include <QRectF>

class CDisplayViewPage : public CViewAdaptor_q, public Listener<CUnits>
{
    Q_OBJECT
    Q_PROPERTY(QRectF selection_box READ selectionBox NOTIFY selectionBoxChanged)
    Q_PROPERTY(bool arranging READ arranging NOTIFY selectionBoxChanged)
    Q_PROPERTY(bool selectedItemLocked READ selectedItemLocked NOTIFY selectionBoxChanged)
    Q_PROPERTY(QString selection_name READ selectionName NOTIFY selectionBoxChanged)
    Q_PROPERTY(bool touchInterface READ touchInterface NOTIFY selectionBoxChanged)
public:
    explicit CDisplayViewPage(QQuickItem *parent = nullptr);
    ~CDisplayViewPage() override;

    // Shows `view` (nothing happens when it is shown already).
    void AttachData(CDisplayView *view);
    void DetachData() override;
    void Destroy() override;
    void Invalidate() override { Q_EMIT selectionBoxChanged(); }
    void OnUpdate(CUnits &) override;
    // Asks the platform for the screen's insets; a change is taken over.
    void setSafeAreaInsets();

    CDisplayView *page() const { return view; }

    QRectF selectionBox() const;
    bool arranging() const { return view && view->isArranging(); }
    bool selectedItemLocked() const;
    QString selectionName() const;
    bool touchInterface() const;

    // Layout editing: pointer and key events of the page (page pixels). A
    // press that the editing takes gives the page the key focus; every call
    // that may have changed the selection announces the selection box.
    Q_INVOKABLE bool editPress(double x, double y);
    Q_INVOKABLE bool editDrag(double x, double y);
    Q_INVOKABLE bool editRelease(double x, double y);
    Q_INVOKABLE bool editRightPress(double x, double y);
    // A press held still: the right press of a finger or pen.
    Q_INVOKABLE bool editHold(double x, double y);
    Q_INVOKABLE bool editKey(int key, int modifiers);

public Q_SLOTS:
    void animationFinished() { Q_EMIT pageAnimationFinished(); }
    void onThemeChanged();

Q_SIGNALS:
    void selectionBoxChanged();
    void pageAnimationFinished();

private:
    CDisplayView *view = nullptr;
};
