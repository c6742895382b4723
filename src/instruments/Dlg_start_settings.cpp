/*
 * The start timer settings dialog. init copies the start time as local hour, minute and second,
 * copies the after-start page signature, and looks up that page's name. The period and new-track
 * setters write to the timer immediately, while the time fields and the page choice stay in the
 * dialog. Start and Start At set time_of_start and close with code 0. Stop clears the start and
 * saves without closing. Only a dismissal with code 0 writes the page choice back, publishes the
 * timer and saves it.
 */
#include "instruments/Dlg_start_settings.h"
#include "instruments/StartData.h"

#include "views/DisplayView.h"

#include "core/ActionSheetMenu.h"
#include "core/Heartbeat.h"

#include <QPointer>

#include <cmath>
#include <cstring>
#include <ctime>

void CDataStartTimer::showSettingsDialog(OV_HWND anchor)
{
    COVDialog::ShowDialog<CDlg_start_settings>(anchor.data(), QPointF(),
                                               [](CDlg_start_settings *dlg) { dlg->init(&theStartTime); });
}

namespace {

// The page of the current page set that best matches `signature`; null when
// none does or there is no page set.
CDisplayView *bestPage(const int32_t *signature)
{
    // A first signature word of 0 means no page was chosen.
    if (signature[0] == 0 || !startPages())
        return nullptr;
    CDisplayViewPageSet *set = startPages()->currentPageSet();
    return set ? set->bestPageForSignature(signature).first : nullptr;
}

} // namespace

void CDlg_start_settings::init(CDataStartTimer *timer)
{
    m_timer = timer;
    std::tm tm{};
    // A non-finite start time is treated as 0. The hour, minute and second fields are taken only
    // if localtime_r succeeds; otherwise they keep their defaults.
    const std::time_t start = std::time_t(std::isfinite(timer->time_of_start) ? timer->time_of_start : 0);
    if (localtime_r(&start, &tm)) {
        m_hour = tm.tm_hour;
        m_minute = tm.tm_min;
        m_second = tm.tm_sec;
    }
    // The dialog works on a copy of the signature, so the timer's page changes only in onDismiss.
    std::memcpy(m_signature, timer->after_start_page, sizeof m_signature);
    if (CDisplayView *page = bestPage(timer->after_start_page))
        m_pageName = QString::fromStdString(page->getPageName());
    Q_EMIT changed();
}

int CDlg_start_settings::periodMinutes() const { return m_timer ? m_timer->period_minutes : 0; }

void CDlg_start_settings::setPeriodMinutes(int minutes)
{
    // An unchanged value neither marks the dialog modified nor emits changed().
    if (!m_timer || m_timer->period_minutes == minutes)
        return;
    m_timer->period_minutes = minutes;
    modified = true;
    Q_EMIT changed();
}

bool CDlg_start_settings::newTrackAtStart() const { return m_timer && m_timer->new_track_at_start; }

void CDlg_start_settings::setNewTrackAtStart(bool on)
{
    if (!m_timer || m_timer->new_track_at_start == on)
        return;
    m_timer->new_track_at_start = on;
    modified = true;
    Q_EMIT changed();
}

void CDlg_start_settings::setField(int &field, int value)
{
    if (field == value)
        return;
    field = value;
    modified = true;
    Q_EMIT changed();
}

void CDlg_start_settings::setPageAfterStart(const QString &name)
{
    // Sets only the name, not m_chosePage. An empty name clears the timer's page on dismissal; any
    // other name leaves the timer's signature as it was.
    if (m_pageName == name)
        return;
    m_pageName = name;
    Q_EMIT changed();
}

// Example: at 14:00, asking for 13:30 gives tomorrow at 13:30, while asking for 15:00 gives today
// at 15:00. A time equal to now counts as today. The method returns 0 if the local time cannot be
// computed.
double CDlg_start_settings::nextStartAt(double now, int hour, int minute, int second)
{
    const std::time_t whole = std::time_t(std::floor(now));
    std::tm tm{};
    if (!localtime_r(&whole, &tm))
        return 0;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // With tm_isdst set to -1, mktime decides whether summer time applies on the target day.
    tm.tm_isdst = -1;
    std::tm day = tm;
    std::time_t at = std::mktime(&day);
    if (at < whole) {
        // The same time of day tomorrow, by the calendar: 86400 s later is an
        // hour off across a change of summer time.
        day = tm;
        day.tm_mday += 1;
        day.tm_isdst = -1;
        at = std::mktime(&day);
    }
    return double(at);
}

void CDlg_start_settings::onClickedStart()
{
    if (!m_timer)
        return;
    // The start time comes from the timer's own startFrom, applied to the heartbeat clock; closing
    // with 0 then commits the page choice.
    m_timer->time_of_start = m_timer->startFrom(CHeartbeat::Timestamp());
    closeDialog(0);
}

void CDlg_start_settings::onClickedStop()
{
    if (!m_timer)
        return;
    // A time_of_start of 0 is the stopped state. The dialog stays open after Stop.
    m_timer->time_of_start = 0;
    startdata::publish(*m_timer);
    // Saved at once: a start that is stopped must not come back with the
    // next run.
    startdata::saveTimer();
}

void CDlg_start_settings::onClickedStartAt()
{
    if (!m_timer)
        return;
    m_timer->time_of_start = nextStartAt(CHeartbeat::Timestamp(), m_hour, m_minute, m_second);
    closeDialog(0);
}

void CDlg_start_settings::onClickedChooseLayout(QQuickItem *button)
{
    IStartPages *pages = startPages();
    CDisplayViewPageSet *set = pages ? pages->currentPageSet() : nullptr;
    if (!set)
        return;
    CDisplayView *best = bestPage(m_signature);
    auto *menu = new CActionSheetMenu("Layout after start");
    // The QPointer lets a choice made after the dialog has closed do nothing instead of touching
    // freed memory.
    QPointer<CDlg_start_settings> self(this);
    for (CDisplayView *page : set->pages()) {
        struct Choice
        {
            QString name;
            int32_t signature[5];
        } choice{QString::fromStdString(page->getPageName()), {}};
        std::memcpy(choice.signature, page->signature, sizeof choice.signature);
        menu->Add(page->getPageName(), [self, choice] {
            if (!self)
                return;
            std::memcpy(self->m_signature, choice.signature, sizeof self->m_signature);
            self->m_chosePage = true;
            self->m_pageName = choice.name;
            Q_EMIT self->changed();
        }, page == best ? 5 : 0);
    }
    menu->ShowMenu(OV_HWND(button));
}

void CDlg_start_settings::onDismiss(int code)
{
    // Only code 0, which both Start buttons use, writes the page choice; any other way of closing
    // keeps the timer's page.
    if (code != 0 || !m_timer)
        return;
    if (m_pageName.isEmpty())
        std::memset(m_timer->after_start_page, 0, sizeof m_timer->after_start_page);
    else if (m_chosePage)
        std::memcpy(m_timer->after_start_page, m_signature, sizeof m_timer->after_start_page);
    startdata::publish(*m_timer);
    startdata::saveTimer();
}
