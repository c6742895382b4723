#include "views/FrameSwap.h"

#include <QQuickWindow>

#include <memory>
#include <mutex>

void afterNextFrameSwap(QQuickWindow *window, QObject *context, std::function<void()> fn, Qt::ConnectionType type)
{
    if (!window || !context || !fn)
        return;
    // The swap may reach the slot on another thread before connect() has
    // returned the connection to cut: whichever of the two comes second
    // cuts it.
    struct Once
    {
        std::mutex lock;
        bool done = false;
        QMetaObject::Connection connection;
        std::function<void()> fn;
    };
    auto once = std::make_shared<Once>();
    once->fn = std::move(fn);
    const QMetaObject::Connection connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, context,
        [once] {
            std::function<void()> call;
            {
                std::lock_guard<std::mutex> held(once->lock);
                if (once->done)
                    return;
                once->done = true;
                QObject::disconnect(once->connection);
                call = std::move(once->fn);
            }
            call();
        },
        type);
    std::lock_guard<std::mutex> held(once->lock);
    once->connection = connection;
    if (once->done)
        QObject::disconnect(connection);
}
