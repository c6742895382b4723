#pragma once
// The start timer settings dialog ("qrc:/QT/Dlg_start_settings.qml"): start
// a countdown, stop the timer, set a start at a time of day, choose the page
// shown at the gun and switch the new track at the start on or off. It edits
// theStartTime. The countdown and the new-track choice go into the timer as
// they are written; the page chosen from "Layout after start" is held by the
// dialog until it is accepted. Accepting (and Start, Set Start-At) publishes
// and saves the timer; Stop clears the start, publishes and saves at once.
// GUI thread only.
#include "ui/OVDialog.h"

#include <QString>

#include <cstdint>

class CDataStartTimer;

class CDlg_start_settings : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(int period_minutes READ periodMinutes WRITE setPeriodMinutes NOTIFY changed)
    Q_PROPERTY(int start_at_hour READ startAtHour WRITE setStartAtHour NOTIFY changed)
    Q_PROPERTY(int start_at_minute READ startAtMinute WRITE setStartAtMinute NOTIFY changed)
    Q_PROPERTY(int start_at_second READ startAtSecond WRITE setStartAtSecond NOTIFY changed)
    Q_PROPERTY(bool new_track_at_start READ newTrackAtStart WRITE setNewTrackAtStart NOTIFY changed)
    Q_PROPERTY(QString page_after_start READ pageAfterStart WRITE setPageAfterStart NOTIFY changed)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/Dlg_start_settings.qml";

    explicit CDlg_start_settings(QQuickItem *parent = nullptr) : COVDialog(parent) {}

    // Points the dialog at `timer` and fills its fields from it.
    void init(CDataStartTimer *timer);

    int periodMinutes() const;
    void setPeriodMinutes(int minutes);
    int startAtHour() const { return m_hour; }
    void setStartAtHour(int v) { setField(m_hour, v); }
    int startAtMinute() const { return m_minute; }
    void setStartAtMinute(int v) { setField(m_minute, v); }
    int startAtSecond() const { return m_second; }
    void setStartAtSecond(int v) { setField(m_second, v); }
    bool newTrackAtStart() const;
    void setNewTrackAtStart(bool on);
    QString pageAfterStart() const { return m_pageName; }
    void setPageAfterStart(const QString &name);

    // The next moment, at or after `now`, whose local time of day is
    // hour:minute:second (fields out of range carry over as the platform's
    // local-time conversion does). Tomorrow's is found by the calendar, so
    // a change of summer time in between does not move it off that time.
    static double nextStartAt(double now, int hour, int minute, int second);

public Q_SLOTS:
    void onClickedStart();
    void onClickedStop();
    void onClickedStartAt();
    void onClickedChooseLayout(QQuickItem *button);

Q_SIGNALS:
    void changed();

protected:
    void onDismiss(int code) override;

private:
    void setField(int &field, int value);

    CDataStartTimer *m_timer = nullptr;
    int m_hour = 0;
    int m_minute = 0;
    int m_second = 0;
    QString m_pageName;
    // The signature of the page chosen in this opening, taken on accept.
    int32_t m_signature[5] = {0, 0, 0, 0, 0};
    bool m_chosePage = false;
};
