/*
 * Drives the progress dialog from a 200 ms coarse timer started at construction. Each poll copies
 * the shared CProgressDialogData into the dialog's fields and refreshes the time estimate; once
 * the finished flag is set, it closes or raises the error box. A Cancel starts the count that
 * unlocks abandon. The dismissal function is taken out before it runs, so it runs at most once.
 */
#include "ui/Dlg_progress.h"

#include "core/CProgressDialogData.h"
#include "core/MessageBox.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QTimerEvent>

#include <cstdio>

namespace {

// Shared by every progress dialog; it stays empty until setBatteryStateSource gives it a source.
std::function<int()> &batteryState()
{
    static std::function<int()> source;
    return source;
}

} // namespace

CDlg_progress::CDlg_progress(QQuickItem *parent)
    : COVDialog(parent)
{
    timer_id = startTimer(200, Qt::CoarseTimer);
}

void CDlg_progress::setBatteryStateSource(std::function<int()> source) { batteryState() = std::move(source); }

void CDlg_progress::setMessage(const std::string &text)
{
    if (text == m_message)
        return;
    m_message = text;
    Q_EMIT changed();
}

void CDlg_progress::setProgress(double value)
{
    if (value == progress)
        return;
    progress = value;
    Q_EMIT changed();
}

void CDlg_progress::setCancelable(bool value)
{
    if (value == cancelable)
        return;
    cancelable = value;
    Q_EMIT changed();
}

void CDlg_progress::setPlugInMessageHidden(bool value)
{
    if (value == plug_in_message_hidden)
        return;
    plug_in_message_hidden = value;
    Q_EMIT changed();
}

void CDlg_progress::setTimeRemaining(const QString &text)
{
    const std::string value = text.toStdString();
    if (value == time_remaining)
        return;
    time_remaining = value;
    Q_EMIT changed();
}

std::string CDlg_progress::formatTimeRemaining(int seconds)
{
    // For 3725 seconds, hours is 1, minutes 2 and secs 5, giving "1 hour , 2 mins"; each %c adds a
    // space or an s.
    const int hours = seconds / 3600, minutes = (seconds / 60) % 60, secs = seconds % 60;
    char text[64];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%d hour%c, %d min%c", hours, hours == 1 ? ' ' : 's', minutes,
                      minutes == 1 ? ' ' : 's');
    else if (minutes > 1)
        std::snprintf(text, sizeof text, "%d minutes", minutes);
    else if (minutes == 1)
        std::snprintf(text, sizeof text, "1 m, %d s", secs);
    else
        std::snprintf(text, sizeof text, "%d second%c", secs, secs == 1 ? ' ' : 's');
    return text;
}

void CDlg_progress::stopTimer()
{
    if (timer_id != -1)
        killTimer(timer_id);
    timer_id = -1;
}

void CDlg_progress::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == timer_id)
        poll();
    else
        COVDialog::timerEvent(event);
}

void CDlg_progress::poll()
{
    CProgressDialogData *data = progress_data;
    if (!data)
        return;
    ++ticks;
    if (data->finished.load(std::memory_order_acquire)) {
        finish();
        return;
    }
    const int64_t total = data->bytesTotal.load();
    if (total != 0) {
        progress = double(data->bytesDone.load()) / double(total);
        if (ticks >= 15) {
            const double diff = progress - last_progress;
            // The rate is this window's progress averaged with the previous rate, or with itself
            // on the first estimate.
            rate = ((rate > 0 ? rate : diff) + diff) * 0.5;
            // When progress has not moved, ticks keep counting, so the next estimate covers a
            // longer window.
            if (diff > 0 && rate > 0.0001) {
                // The window's seconds (ticks * 200 ms) times the fraction left, over the rate:
                // for 15 ticks, progress 0.5 and rate 0.1, 3 * 0.5 / 0.1 = 15 s.
                const int seconds = int(double(ticks * 200) / 1000 * (1 - progress) / rate);
                ticks = 0;
                last_progress = progress;
                const int battery = batteryState() ? batteryState()() : 0;
                // The plug-in hint shows only when the source reports 1 and at least five minutes
                // remain.
                plug_in_message_hidden = battery != 1 || seconds < 300;
                time_remaining = formatTimeRemaining(seconds);
            }
        }
    }
    if (!data->pendingMessage.empty()) {
        m_message = data->pendingMessage;
        data->pendingMessage.clear();
    }
    if (data->restartEstimate.exchange(false)) {
        ticks = 0;
        last_progress = 0;
    }
    // Counting starts only after a Cancel (-1 before). After kAbandonTicks polls, 50 at 200 ms or
    // about 10 s, Close is offered.
    if (m_ticksSinceCancel >= 0 && ++m_ticksSinceCancel >= kAbandonTicks)
        m_abandonable = true;
    Q_EMIT changed();
}

void CDlg_progress::finish()
{
    stopTimer();
    // Without an error, the code is -1 when the data was marked cancelled, else 0.
    if (progress_data->errorMessage.empty()) {
        closeDialog(progress_data->cancelled ? -1 : 0);
        return;
    }
    // The box grows from the middle of this dialog's box; OK closes this one.
    QQuickItem *anchor = findChild<QQuickItem *>(QStringLiteral("dlgbox"));
    // The QPointer lets the OK callback skip closing when this dialog is already destroyed.
    QPointer<CDlg_progress> self(this);
    MessageBoxOK(OV_HWND(anchor ? anchor : this), "Error", progress_data->errorMessage.c_str(), [self] {
        if (self)
            self->closeDialog(1);
    });
}

void CDlg_progress::clickedCancel()
{
    if (!progress_data)
        return;
    if (progress_data->cancelAction)
        progress_data->cancelAction();
    progress_data->cancelled = true;
    if (m_ticksSinceCancel < 0)
        m_ticksSinceCancel = 0;
}

void CDlg_progress::abandon()
{
    if (!m_abandonable || closed)
        return;
    // The data stays with a watcher until the worker is done with it; the
    // opener hears of the end only then, and never through this dialog.
    CProgressDialogData *data = progress_data;
    // The function is taken and progress_data cleared before closing, so the later onDismiss finds
    // nothing to call.
    auto dismiss = std::move(on_dismiss);
    on_dismiss = nullptr;
    progress_data = nullptr;
    stopTimer();
    if (data && dismiss) {
        // The watcher is parented to the application and deletes itself once finished is set;
        // without data or a function, nothing watches.
        auto *watch = new QTimer(QCoreApplication::instance());
        watch->setInterval(200);
        QObject::connect(watch, &QTimer::timeout, watch, [watch, data, dismiss] {
            if (!data->finished.load(std::memory_order_acquire))
                return;
            watch->stop();
            watch->deleteLater();
            dismiss(data);
        });
        watch->start();
    }
    closeDialog(-1);
}

void CDlg_progress::onDismiss(int)
{
    stopTimer();
    if (on_dismiss) {
        auto dismiss = std::move(on_dismiss);
        on_dismiss = nullptr;
        dismiss(progress_data);
    }
}
