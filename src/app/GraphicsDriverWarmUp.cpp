#include "app/GraphicsDriverWarmUp.h"

#include "core/platform_utils.h"

#include <QGuiApplication>

// Xlib's macros (None, Bool, Status...) would clash with other files of a
// unity batch: this file compiles on its own (src/app/CMakeLists.txt).
#include <GL/glx.h>
#include <X11/Xlib.h>

QByteArray xDisplayName()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && x11->display() ? QByteArray(DisplayString(x11->display())) : QByteArray();
}

void warmUpGlxDriver(const QByteArray &displayName)
{
    Display *display = XOpenDisplay(displayName.constData());
    if (!display)
        return;
    // Asking for the screen's configurations sets GLX up on this connection,
    // which loads the screen's driver and starts it.
    int count = 0;
    if (GLXFBConfig *configs = glXGetFBConfigs(display, DefaultScreen(display), &count))
        XFree(configs);
    // Closing the connection would unload the driver again.
    keepGraphicsDriversLoaded();
    XCloseDisplay(display);
}
