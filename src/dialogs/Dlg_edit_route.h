#pragma once
// CDlg_edit_route ("qrc:/QT/Dlg_edit_route.qml"): the property editor of a
// route or of a route template (the default route, a multi-edit's combined
// route). It shows the route's length, estimated time and, where terrain
// heights are known, its ascent, descent and highest elevation (refreshed as
// elevation tiles arrive and when the route settings close), opens the line
// appearance, the look of all waypoints and the route settings, and edits
// the geofence or exclusion alarm and the cross-track distance (a setting
// shared by all routes: whole metres from 0 to kMaxCrossTrack; another text
// keeps it and shows refused).
// GUI thread only.
#include "dialogs/SettingsDialog.h"

#include "core/DataSource.h"
#include "dialogs/Dlg_edit_syncable.h"

#include <QString>

#include <functional>

class COverlayRoute;
class GXElevationData;

class CDlg_edit_route : public CSettingsDialog, public CObjectEditor, public Listener<GXElevationData>
{
    Q_OBJECT
    Q_PROPERTY(QString distance READ distance NOTIFY changed)
    Q_PROPERTY(QString ascent MEMBER m_ascent NOTIFY changed)
    Q_PROPERTY(QString descent MEMBER m_descent NOTIFY changed)
    Q_PROPERTY(QString maxElevation MEMBER m_maxElevation NOTIFY changed)
    Q_PROPERTY(QString estimatedTime MEMBER m_estimatedTime NOTIFY changed)
    Q_PROPERTY(bool hasElevation READ hasElevation NOTIFY changed)
    Q_PROPERTY(bool hasAlarms READ hasAlarms CONSTANT)
    Q_PROPERTY(bool geofenceAlarm READ geofenceAlarm WRITE setGeofenceAlarm NOTIFY changed)
    Q_PROPERTY(bool exclusionAlarm READ exclusionAlarm WRITE setExclusionAlarm NOTIFY changed)
    Q_PROPERTY(int crosstrack_alarm READ crosstrackAlarm WRITE setCrosstrackAlarm NOTIFY changed)
    Q_PROPERTY(bool alarmsOn READ alarmsOn NOTIFY changed)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/Dlg_edit_route.qml";
    static constexpr double kMaxCrossTrack = 100000;

    explicit CDlg_edit_route(QQuickItem *parent = nullptr);

    // Opens the editor on `route` at `anchor`; `done` gets the end code
    // once. Null (and `done` never runs) when it could not be opened.
    static CDlg_edit_route *open(COverlayRoute *route, QQuickItem *anchor, bool isTemplate,
                                 std::function<void(int)> done);

    // The edited route; null before the editor opens and after it closed.
    COverlayRoute *route = nullptr;

    QString distance() const;
    bool hasElevation() const { return !m_maxElevation.isEmpty(); }
    static bool hasAlarms();
    bool geofenceAlarm() const;
    void setGeofenceAlarm(bool on);
    bool exclusionAlarm() const;
    void setExclusionAlarm(bool on);
    int crosstrackAlarm() const { return m_crossTrack; }
    void setCrosstrackAlarm(int metres);
    // The Alarm box opens ticked: an alarm flag is set (in a multi-edit, set
    // in some of the routes) or the cross-track distance is above 0.
    bool alarmsOn() const;

    // Recomputes ascent, descent, highest elevation and the time estimate
    // (no signal).
    void UpdateElevationProfile();
    void OnUpdate(GXElevationData &) override;

    // The accept handler's alarms: the box, the chosen radio button, and the
    // cross-track text (taken when the box is ticked and the field takes it).
    Q_INVOKABLE void save_alarms(bool enabled, bool geofence, bool exclusion, const QString &crossTrack);
    Q_INVOKABLE void clickedAppearance(QQuickItem *button);
    Q_INVOKABLE void clickedWaypoints(QQuickItem *button);
    Q_INVOKABLE void clickedSettings(QQuickItem *button);

Q_SIGNALS:
    void changed();

protected:
    void onDismiss(int code) override;

private:
    friend class CObjectEditor;
    void init(COverlayRoute *route, bool isTemplate);

    QString m_ascent, m_descent, m_maxElevation, m_estimatedTime;
    int m_crossTrack;
};
