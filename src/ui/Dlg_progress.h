#pragma once
// CDlg_progress: the wait dialog of long operations ("qrc:/QT/dlg_progress.qml",
// "Please wait..."). The operation fills a CProgressDialogData; the dialog
// polls it every 200 ms, shows done / total and the estimated time left, and
// closes itself when the work has finished: 0 on success, -1 after a cancel,
// 1 once the user has dismissed the "Error" box of a failure.
//
// A worker that does not stop after Cancel: once kAbandonTicks polls have
// passed since the Cancel, the dialog offers "Close", which lets the user go
// while a watcher keeps the data until the worker finishes and only then
// hands it to the opener's dismissal function.
// GUI thread only.
#include "ui/OVDialog.h"

#include <functional>
#include <string>

class CProgressDialogData;

class CDlg_progress : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(double progress READ getProgress WRITE setProgress NOTIFY changed)
    Q_PROPERTY(bool cancelable READ getCancelable WRITE setCancelable NOTIFY changed)
    Q_PROPERTY(bool plug_in_message_hidden READ getPlugInMessageHidden WRITE setPlugInMessageHidden NOTIFY changed)
    Q_PROPERTY(QString message READ getMessage WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QString time_remaining READ getTimeRemaining WRITE setTimeRemaining NOTIFY changed)
    Q_PROPERTY(bool abandonable READ getAbandonable NOTIFY changed)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_progress.qml";
    static constexpr int kAbandonTicks = 50;
    explicit CDlg_progress(QQuickItem *parent = nullptr);

    double progress = 0;
    std::string time_remaining;
    bool cancelable = true;
    std::function<void(CProgressDialogData *)> on_dismiss;
    CProgressDialogData *progress_data = nullptr;
    int ticks = 0;
    double last_progress = 0;
    double rate = 0;
    bool plug_in_message_hidden = true;
    int timer_id = -1;

    // The opener's side.
    void setProgressData(CProgressDialogData *data) { progress_data = data; }
    void setMessage(const std::string &text);
    void setMessage(const char *text) { setMessage(std::string(text ? text : "")); }
    void setDismissFunction(std::function<void(CProgressDialogData *)> f) { on_dismiss = std::move(f); }
    const std::string &message() const { return m_message; }
    double fraction() const { return progress; }

    double getProgress() const { return progress; }
    void setProgress(double value);
    bool getCancelable() const { return cancelable; }
    void setCancelable(bool value);
    bool getPlugInMessageHidden() const { return plug_in_message_hidden; }
    void setPlugInMessageHidden(bool value);
    QString getMessage() const { return QString::fromStdString(m_message); }
    void setMessage(const QString &text) { setMessage(text.toStdString()); }
    QString getTimeRemaining() const { return QString::fromStdString(time_remaining); }
    void setTimeRemaining(const QString &text);
    bool getAbandonable() const { return m_abandonable; }

    void stopTimer();
    // One poll, as the timer runs it.
    void poll();

    // "3 seconds", "1 m, 1 s", "2 minutes", "2 hours, 1 min " ...
    static std::string formatTimeRemaining(int seconds);
    // The device's battery state (1: discharging); none: unknown.
    static void setBatteryStateSource(std::function<int()> source);

public Q_SLOTS:
    void clickedCancel();
    void onCancel() { clickedCancel(); }
    // Closes a dialog whose worker has not stopped since the Cancel.
    void abandon();

Q_SIGNALS:
    void changed();

protected:
    void timerEvent(QTimerEvent *event) override;
    void onDismiss(int code) override;

private:
    void finish();
    std::string m_message;
    int m_ticksSinceCancel = -1;
    bool m_abandonable = false;
};
