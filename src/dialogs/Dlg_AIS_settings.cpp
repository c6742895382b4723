/*
 * Backs the AIS settings dialog by writing the AIS target manager's static settings directly,
 * apart from the alarm time, which is held in minutes in alarm_time_minutes. Each number setter
 * first checks its value against its row of kFields. store then assigns, marks the dialog modified
 * and emits that value's own signal. Without a manager, or when the value is unchanged, store does
 * nothing. onDismiss with code 0 converts the time back to seconds and saves all persistent data.
 */
#include "dialogs/Dlg_AIS_settings.h"

#include "core/PersistantData.h"

// The order of rows is the one inRange's callers use: 0 alarm distance, 1 class B distance, 2
// time, 3 closing speed.
const FieldRange CDlg_AIS_settings::kFields[4] = {
    {"cpa_alarm_distance", 1, 50000, false},
    {"cpa_classB_distance", 1, 50000, false},
    {"cpa_alarm_time", 1, 120, false},
    {"cpa_min_closing_velocity_knots", 0, 50, false},
};

CAISTargetManager::SettingsType CAISTargetManager::SettingsType::entry;

bool CAISTargetManager::SettingsType::addMenu(CMenuTree *, const std::string &, OV_HWND)
{
    return !CAISTargetManager::enable_settings;
}

void CAISTargetManager::SettingsType::showDialog(OV_HWND anchor)
{
    COVDialog::ShowDialog<CDlg_AIS_settings>(anchor.data(), QPointF(), [](CDlg_AIS_settings *) {});
}

// Seconds become minutes here, e.g. 360 gives 6.
CDlg_AIS_settings::CDlg_AIS_settings(QQuickItem *parent)
    : COVDialog(parent), manager(&the_CAISTargetManager),
      alarm_time_minutes(CAISTargetManager::cpa_alarm_time / 60)
{
}

// The member-function pointer picks the single signal to emit. Without a manager, or with an equal
// value, neither the target nor modified changes.
template <class T>
void CDlg_AIS_settings::store(T &target, T value, void (CDlg_AIS_settings::*changed)())
{
    if (!manager || target == value)
        return;
    target = value;
    modified = true;
    Q_EMIT(this->*changed)();
}

// `row` must be 0 to 3, since kFields has four entries.
bool CDlg_AIS_settings::inRange(int row, float value) { return rangeTakes(kFields[row], value); }

// Without a manager the getters give false or 0, although the settings are static.
bool CDlg_AIS_settings::alarmBeep() const { return manager && CAISTargetManager::alarm_beep; }
void CDlg_AIS_settings::setAlarmBeep(bool on) { store(CAISTargetManager::alarm_beep, on, &CDlg_AIS_settings::alarmBeepChanged); }

float CDlg_AIS_settings::cpaAlarmDistance() const { return manager ? CAISTargetManager::cpa_alarm_distance : 0; }
void CDlg_AIS_settings::setCpaAlarmDistance(float metres)
{
    if (inRange(0, metres))
        store(CAISTargetManager::cpa_alarm_distance, metres, &CDlg_AIS_settings::cpaAlarmDistanceChanged);
}

float CDlg_AIS_settings::cpaClassBDistance() const { return manager ? CAISTargetManager::cpa_classB_distance : 0; }
void CDlg_AIS_settings::setCpaClassBDistance(float metres)
{
    if (inRange(1, metres))
        store(CAISTargetManager::cpa_classB_distance, metres, &CDlg_AIS_settings::cpaClassBDistanceChanged);
}

void CDlg_AIS_settings::setCpaAlarmTime(float minutes)
{
    // The minutes go only to the dialog's own copy; the manager gets them in onDismiss.
    if (inRange(2, minutes))
        store(alarm_time_minutes, minutes, &CDlg_AIS_settings::cpaAlarmTimeChanged);
}

float CDlg_AIS_settings::minClosingVelocity() const
{
    return manager ? CAISTargetManager::cpa_min_closing_velocity_knots : 0;
}
void CDlg_AIS_settings::setMinClosingVelocity(float knots)
{
    if (inRange(3, knots))
        store(CAISTargetManager::cpa_min_closing_velocity_knots, knots, &CDlg_AIS_settings::minClosingVelocityChanged);
}

bool CDlg_AIS_settings::showRangeRing() const { return manager && CAISTargetManager::show_ais_range_ring; }
void CDlg_AIS_settings::setShowRangeRing(bool on) { store(CAISTargetManager::show_ais_range_ring, on, &CDlg_AIS_settings::showRangeRingChanged); }

bool CDlg_AIS_settings::acceptsText(const QString &field, const QString &text) const
{
    // The 4 is kFields' length and must change with it.
    return fieldAcceptsText(kFields, 4, field, text);
}

bool CDlg_AIS_settings::applyText(const QString &field, const QString &text)
{
    return applyFieldText(this, kFields, 4, field, text);
}

void CDlg_AIS_settings::onDismiss(int code)
{
    // Nothing is saved unless the dialog is accepted and store changed something.
    if (code != 0 || !modified || !manager)
        return;
    // Minutes back to seconds, e.g. 6 gives 360. This is written even when only other settings
    // changed.
    CAISTargetManager::cpa_alarm_time = 60 * alarm_time_minutes;
    CAISTargetManager::persistor.modified = true;
    PersistantData::SaveAll();
}
