#pragma once
// One call after the next frame a Qt Quick window swaps: the frame drawn
// when it was asked for (or a later one) is then on screen. The window
// swaps on its render thread; `fn` runs on `context`'s thread (queued when
// that is another) unless `type` says otherwise, and it runs once however
// many swaps are on their way when the first one reaches it. Nothing runs
// when `context` or the window goes first.
//
// Threads: any; `fn` on the thread the connection type gives.
#include <QObject>

#include <functional>

class QQuickWindow;

void afterNextFrameSwap(QQuickWindow *window, QObject *context, std::function<void()> fn,
                        Qt::ConnectionType type = Qt::AutoConnection);
