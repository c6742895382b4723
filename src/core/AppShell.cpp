/*
 * Free-function wrappers over the installed shell; with none, the queries answer false and status
 * requests do nothing.
 */
#include "core/AppShell.h"

bool usingTouchInterface() { return appShell() && appShell()->lastPressWasTouchScreen(); }
bool usingStylusInterface() { return appShell() && appShell()->lastPressWasStylus(); }
// A mouse here means neither touch nor stylus.
bool usingMouseInterface()
{
    return appShell() && !appShell()->lastPressWasStylus() && !appShell()->lastPressWasTouchScreen();
}

void SetStatusMessage(const char *text)
{
    if (appShell())
        appShell()->setStatusMessage(QString::fromUtf8(text));
}

void ClearStatusMessage() { SetStatusMessage(""); }
