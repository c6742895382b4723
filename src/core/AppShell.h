#pragma once
// What the areas below the application shell ask of it: the status banner, the
// busy mark, the theme, the kind of pointer that pressed last, and closing the
// charts around work that rewrites chart files. The application object
// installs itself with setAppShell when it is created. Without a shell the
// requests do nothing and every query answers false.
// GUI thread only.
#include "core/InterfaceSlot.h"

#include <QString>

class IAppShell
{
public:
    virtual ~IAppShell() = default;

    virtual void setStatusMessage(const QString &text) = 0;
    // Each setAppBusy is matched by one clearAppBusy.
    virtual void setAppBusy(const char *text) = 0;
    virtual void clearAppBusy() = 0;
    // Some work holds a busy mark.
    virtual bool appIsBusy() const { return false; }
    virtual bool darkTheme() const = 0;

    // The device of the last press: touch screen, pen, or neither (a mouse or
    // a touch pad).
    virtual bool lastPressWasTouchScreen() const = 0;
    virtual bool lastPressWasStylus() const = 0;

    // Around work that writes or deletes chart files: the first drops the
    // on-chart selection and asks every chart view to close its chart, the
    // second to open it again. Called in pairs, whatever the outcome.
    virtual void closeAllMapsPendingDownload() = 0;
    virtual void reopenAllMapsAfterDownload() = 0;
};

inline IAppShell *appShell() { return InterfaceSlot<IAppShell>::current(); }
// Installs `shell` (null removes it); returns the previous one.
inline IAppShell *setAppShell(IAppShell *shell) { return InterfaceSlot<IAppShell>::install(shell); }

// Whether the installed shell holds a busy mark; false without a shell.
inline bool isAppBusy() { return appShell() && appShell()->appIsBusy(); }

bool usingTouchInterface();
bool usingStylusInterface();
bool usingMouseInterface();

void SetStatusMessage(const char *text);
void ClearStatusMessage();
