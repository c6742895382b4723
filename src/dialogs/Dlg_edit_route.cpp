/*
 * Backs the route editor, which changes the route in place and releases it on dismiss. The
 * cross-track alarm is a global mark-manager setting, so it is held in m_crossTrack and stored and
 * saved only when the dialog ends with code 0 or 2. UpdateElevationProfile computes the ascent,
 * descent, highest point and estimated time into cached strings. It runs when the editor opens,
 * when elevation data updates and when the route settings dialog it opens is removed. When the
 * route is a CMultiEditMarkers, its geofence and exclusion flags may be marked as differing, and
 * the getters and save_alarms respect this.
 */
#include "dialogs/Dlg_edit_route.h"

#include "core/PersistantData.h"
#include "core/Units.h"
#include "dialogs/Dlg_Route_Settings.h"
#include "dialogs/Dlg_edit_mark.h"
#include "dialogs/Dlg_edit_syncable.h"
#include "dialogs/Dlg_line_appearance.h"
#include "dialogs/MultiEdit.h"
#include "elevation/gxelevationdata.h"
#include "input/UserNotificationManager.h"
#include "overlays/MarkManager.h"

#include <QPointer>

CDlg_edit_route::CDlg_edit_route(QQuickItem *parent)
    : CSettingsDialog(parent), m_crossTrack(int(g_mark_manager.cross_track_alarm))
{
    m_fields = {{"crosstrack_alarm", 0, kMaxCrossTrack, true}};
}

CDlg_edit_route *CDlg_edit_route::open(COverlayRoute *route, QQuickItem *anchor, bool isTemplate,
                                       std::function<void(int)> done)
{
    return openEditor<CDlg_edit_route>(route, anchor, isTemplate, std::move(done));
}

void CDlg_edit_route::init(COverlayRoute *r, bool isTemplate)
{
    route = r;
    attachPanel(this, r, isTemplate);
    UpdateElevationProfile();
}

QString CDlg_edit_route::distance() const
{
    if (!route)
        return {};
    std::string text;
    CUnits::Default->FormatDistance(float(route->getTotalLengthMeters()), text);
    return QString::fromStdString(text);
}

bool CDlg_edit_route::hasAlarms() { return !g_user_notification_manager.interfaces().empty(); }

bool CDlg_edit_route::geofenceAlarm() const
{
    const auto *combined = dynamic_cast<const CMultiEditMarkers *>(route);
    // A flag the routes differ in reads false here, while alarmsOn counts it as on, so the alarm
    // box shows ticked with neither button set.
    return route && route->geofence_alarm && !(combined && combined->geofence_differs);
}
bool CDlg_edit_route::exclusionAlarm() const
{
    const auto *combined = dynamic_cast<const CMultiEditMarkers *>(route);
    return route && route->exclusion_alarm && !(combined && combined->exclusion_differs);
}

bool CDlg_edit_route::alarmsOn() const
{
    if (!route)
        return false;
    const auto *combined = dynamic_cast<const CMultiEditMarkers *>(route);
    return route->geofence_alarm || route->exclusion_alarm || m_crossTrack > 0 ||
           (combined && (combined->geofence_differs || combined->exclusion_differs));
}

void CDlg_edit_route::setGeofenceAlarm(bool on)
{
    if (!route || bool(route->geofence_alarm) == on)
        return;
    route->geofence_alarm = on;
    modified = true;
    Q_EMIT changed();
}

void CDlg_edit_route::setExclusionAlarm(bool on)
{
    if (!route || bool(route->exclusion_alarm) == on)
        return;
    route->exclusion_alarm = on;
    modified = true;
    Q_EMIT changed();
}

void CDlg_edit_route::setCrosstrackAlarm(int metres)
{
    // Checks for an unchanged value first, then the field range; a refused value leaves
    // m_crossTrack as it was.
    if (metres == m_crossTrack || !acceptsValue(QStringLiteral("crosstrack_alarm"), metres))
        return;
    m_crossTrack = metres;
    Q_EMIT changed();
}

void CDlg_edit_route::save_alarms(bool enabled, bool geofence, bool exclusion, const QString &crossTrack)
{
    if (!route)
        return;
    auto *combined = dynamic_cast<CMultiEditMarkers *>(route);
    // On a multi-edit, a flag the routes differ in stays each route's own
    // unless the user chose a button or unticked the box.
    const bool keepDiffering = combined && enabled && !geofence && !exclusion;
    if (!keepDiffering || !combined->geofence_differs)
        setGeofenceAlarm(enabled && geofence);
    if (!keepDiffering || !combined->exclusion_differs)
        setExclusionAlarm(enabled && exclusion);
    if (combined && !keepDiffering)
        combined->geofence_differs = combined->exclusion_differs = false;
    // Unticking sets the alarm to 0; text the field refuses leaves the held value unchanged.
    if (!enabled)
        setCrosstrackAlarm(0);
    else if (const auto metres = numberFromText(crossTrack, m_fields.front()))
        setCrosstrackAlarm(int(*metres));
}

void CDlg_edit_route::UpdateElevationProfile()
{
    // With fewer than two waypoints the cached strings keep their previous values, which are empty
    // when the editor opens.
    if (!route || route->waypoints.size() < 2)
        return;
    double ascent = 0, descent = 0, highest = 0;
    // When no elevation is available, only the highest point is cleared; ascent and descent stay 0
    // for the time estimate.
    if (route->getAscentDescent(ascent, descent, highest)) {
        std::string text;
        CUnits::Default->FormatDepth(float(ascent), text);
        m_ascent = QString::fromStdString(text);
        CUnits::Default->FormatDepth(float(descent), text);
        m_descent = QString::fromStdString(text);
        CUnits::Default->FormatDepth(float(highest), text);
        m_maxElevation = QString::fromStdString(text);
    } else {
        m_maxElevation.clear();
    }
    const CMarkManager &m = g_mark_manager;
    // A speed of 0 or less would divide by zero, so the estimate is left blank instead.
    if (m.horiz_speed > 0) {
        route->checkSegments();
        // For example, 10000 m at 2 m/s is 5000 s, plus 100 m of ascent at 6 s/m and 100 m of
        // descent at 2 s/m, which gives 5800 s.
        const double seconds = route->TotalLengthofSegments() / m.horiz_speed + m.ascent_sec_per_meter * ascent +
                               m.descent_sec_per_meter * descent;
        m_estimatedTime = QString::fromStdString(CUnits::FormatElapsedTimeHoursMins(seconds));
    } else {
        m_estimatedTime.clear();
    }
}

void CDlg_edit_route::OnUpdate(GXElevationData &)
{
    if (!route)
        return;
    UpdateElevationProfile();
    Q_EMIT changed();
}

void CDlg_edit_route::clickedAppearance(QQuickItem *button)
{
    if (!route)
        return;
    COverlayRoute *r = route;
    auto *d = COVDialog::ShowDialog<CDlg_line_appearance>(
        button, QPointF(), [r](CDlg_line_appearance *dlg) { dlg->setLine(r->color, r->line_width, r->line_style); });
    if (!d)
        return;
    QPointer<CDlg_edit_route> self(this);
    // The callback re-reads route through the QPointer, since the editor or its route may be gone
    // by the time the appearance dialog ends. Opacity is passed only for a multi-edit.
    d->on_done = [self, d](bool accepted) {
        if (!accepted || !self || !self->route)
            return;
        COverlayRoute *route = self->route;
        auto *combined = dynamic_cast<CMultiEditMarkers *>(route);
        d->applyTo(route->color, route->line_width, route->line_style, combined ? &combined->opacity : nullptr);
        // A template is not stamped or dispatched; only a stored route is.
        if (!self->isTemplate()) {
            route->SetModifiedNow();
            route->Dispatch(COverlayObject::APPEARANCE);
        }
        Q_EMIT self->changed();
    };
}

void CDlg_edit_route::clickedWaypoints(QQuickItem *button)
{
    if (!route || route->waypoints.empty())
        return;
    const COverlayMark *first = route->waypoints.front();
    // The sample is owned by the done callback, which deletes it after applying it to every
    // waypoint on code 0. When open fails, done never runs, so it is deleted here. Only the
    // default route passes its first waypoint's name on to the sample.
    auto *sample = new COverlayMark;
    sample->name = route == &g_mark_manager.default_route ? first->name : std::string();
    sample->icon = first->icon;
    sample->color = first->color;
    // Giving the sample a route makes the mark editor treat it as a waypoint.
    sample->setRoute(route);
    QPointer<CDlg_edit_route> self(this);
    auto done = [self, sample](int code) {
        if (code == 0 && self && self->route)
            self->route->SetAllWaypointsLike(*sample);
        delete sample;
    };
    if (!CDlg_edit_mark::open(sample, button, true, done))
        delete sample;
}

void CDlg_edit_route::clickedSettings(QQuickItem *button)
{
    CDlg_Route_Settings *settings =
        COVDialog::ShowDialog<CDlg_Route_Settings>(button, QPointF(), [](CDlg_Route_Settings *) {});
    if (!settings)
        return;
    // The connection is tied to this editor, so it ends with it. Recomputing picks up any speed or
    // climb rates the settings dialog saved.
    connect(settings, &COVDialog::removeDialog, this, [this] {
        if (!route)
            return;
        UpdateElevationProfile();
        Q_EMIT changed();
    });
}

void CDlg_edit_route::onDismiss(int code)
{
    // Only codes 0 and 2 store the cross-track alarm. For example, a held 50 against a stored 0 is
    // written and saved, and notifications are enabled whenever the alarm is above 0.
    if (code == 0 || code == 2) {
        CMarkManager &m = g_mark_manager;
        if (m_crossTrack != int(m.cross_track_alarm)) {
            m.cross_track_alarm = float(m_crossTrack);
            if (PersistantData *p = PersistantData::find_persistor("CMarkManager:cross_track_alarm"))
                p->modified = true;
            PersistantData::SaveAll();
        }
        if (m_crossTrack > 0)
            CMarkManager::enable_alarm_notifications = true;
    }
    // The route is released whatever the end code, passing whether it was modified.
    releaseObject(modified);
    route = nullptr;
    reportDone(code);
}
