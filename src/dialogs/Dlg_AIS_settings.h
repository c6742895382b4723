#pragma once
// The AIS settings dialog ("dlg_ais_settings.qml"): the collision alarm of
// the AIS target manager. The distances, the closing speed and the two
// switches are the manager's settings, written when the user accepts; the
// time to CPA is edited in minutes and stored, in seconds, by onDismiss.
// Accepting saves the section "CAISTargetManager" when anything changed.
//
// A number that is not finite or lies outside its field's range is refused:
// the field keeps showing it as refused and the setting keeps its value, so
// an emptied or mistyped field never switches the alarm off unseen.
// GUI thread only.
#include "input/AISTargetManager.h"
#include "ui/Dialog.h"
#include "ui/FieldText.h"

#include "core/GlobalSettingsType.h"

class CDlg_AIS_settings : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(bool alarm_beep READ alarmBeep WRITE setAlarmBeep NOTIFY alarmBeepChanged)
    Q_PROPERTY(float cpa_alarm_distance READ cpaAlarmDistance WRITE setCpaAlarmDistance NOTIFY cpaAlarmDistanceChanged)
    Q_PROPERTY(float cpa_classB_distance READ cpaClassBDistance WRITE setCpaClassBDistance NOTIFY cpaClassBDistanceChanged)
    Q_PROPERTY(float cpa_alarm_time READ cpaAlarmTime WRITE setCpaAlarmTime NOTIFY cpaAlarmTimeChanged)
    Q_PROPERTY(float cpa_min_closing_velocity_knots READ minClosingVelocity WRITE setMinClosingVelocity NOTIFY minClosingVelocityChanged)
    Q_PROPERTY(bool show_ais_range_ring READ showRangeRing WRITE setShowRangeRing NOTIFY showRangeRingChanged)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_ais_settings.qml";
    // What the number fields take: distances in metres, the time in minutes,
    // the closing speed in knots.
    static const FieldRange kFields[4];

    explicit CDlg_AIS_settings(QQuickItem *parent = nullptr);

    CAISTargetManager *manager;
    float alarm_time_minutes;

    bool alarmBeep() const;
    void setAlarmBeep(bool on);
    float cpaAlarmDistance() const;
    void setCpaAlarmDistance(float metres);
    float cpaClassBDistance() const;
    void setCpaClassBDistance(float metres);
    float cpaAlarmTime() const { return alarm_time_minutes; }
    void setCpaAlarmTime(float minutes);
    float minClosingVelocity() const;
    void setMinClosingVelocity(float knots);
    bool showRangeRing() const;
    void setShowRangeRing(bool on);

    Q_INVOKABLE bool acceptsText(const QString &field, const QString &text) const;
    // Writes the field's number when the field takes it.
    Q_INVOKABLE bool applyText(const QString &field, const QString &text);

Q_SIGNALS:
    // Each value tells only of itself: the QML writes its fields back on
    // accept, and a write must not reset the fields of the others.
    void alarmBeepChanged();
    void cpaAlarmDistanceChanged();
    void cpaClassBDistanceChanged();
    void cpaAlarmTimeChanged();
    void minClosingVelocityChanged();
    void showRangeRingChanged();

protected:
    void onDismiss(int code) override;

private:
    template <class T>
    void store(T &target, T value, void (CDlg_AIS_settings::*changed)());
    // A number the field `row` of kFields takes.
    static bool inRange(int row, float value);
};

class CAISTargetManager::SettingsType : public CGlobalSettingsType
{
public:
    SettingsType() : CGlobalSettingsType("AIS Settings", 80) {}
    // Listed only once AIS data has come (true keeps the entry out).
    bool addMenu(CMenuTree *menu, const std::string &prefix, OV_HWND anchor) override;
    void showDialog(OV_HWND anchor) override;

    static SettingsType entry;
};
