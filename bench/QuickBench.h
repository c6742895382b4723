#pragma once
// Helpers of the benchmarks that time Qt Quick windows up to a shown frame.
#include <QEventLoop>
#include <QObject>
#include <QQuickWindow>
#include <QTimer>

// Waits for the next frame `window` shows (at most 2 s).
inline void waitNextFrame(QQuickWindow *window)
{
    QEventLoop loop;
    QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    window->update();
    loop.exec();
}
