#include "app/GraphicsDriverWarmUp.h"

#include <QGuiApplication>

// Xlib's macros (None, Bool, Status...) would clash with other files of a
// unity batch: this file compiles on its own (src/app/CMakeLists.txt).
#include <GL/glx.h>
#include <X11/Xlib.h>

void *applicationXDisplay()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

void warmUpGlxDriver(void *xDisplay)
{
    // Asking for the screen's configurations sets GLX up for the display,
    // which loads the screen's driver and starts it.
    auto *display = static_cast<Display *>(xDisplay);
    int count = 0;
    if (GLXFBConfig *configs = glXGetFBConfigs(display, DefaultScreen(display), &count))
        XFree(configs);
}
