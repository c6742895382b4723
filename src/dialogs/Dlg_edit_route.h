#pragma once
// CDlg_edit_route: the route property dialog. Until the dialog itself comes
// with the overlay editors, this holds the part that the route settings rely
// on: its settings button opens the route settings dialog at the button, and
// when that dialog closes, accepted or not, the editor refreshes what it
// shows from the settings then in force (`changed`), as long as it still
// has its route.
// GUI thread only.
#include <QObject>
#include <QPointer>
#include <QQuickItem>

class COverlayRoute;

class CDlg_edit_route : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    COverlayRoute *route = nullptr;

    Q_INVOKABLE void clickedSettings(QQuickItem *button);

Q_SIGNALS:
    void changed();
};
