/*
 * Implements the track editor. open goes through openEditor, and init then fills the distance,
 * moving time and top speed from getStats when the distance is still 0, attaches the shared panel,
 * and formats ascent, descent and highest altitude once. The speed getters convert metres per
 * second to knots before formatting. The appearance dialog writes back into the track's line
 * appearance. onDismiss releases the object, drops the track and reports the end code, in that
 * order.
 */
#include "dialogs/Dlg_edit_track.h"

#include "core/Units.h"
#include "dialogs/Dlg_edit_syncable.h"
#include "dialogs/Dlg_line_appearance.h"
#include "dialogs/MultiEdit.h"
#include "overlays/OverlayTrack.h"

#include <QPointer>

namespace {

// Converts metres per second to knots, e.g. 1000 m in 500 s is 2 m/s, which gives 3.89 knots.
constexpr double kKnotsPerMetrePerSecond = 1.94384449;

QString speedText(double knots)
{
    std::string text;
    CUnits::Default->FormatSpeed(float(knots), text);
    return QString::fromStdString(text);
}

} // namespace

CDlg_edit_track::CDlg_edit_track(QQuickItem *parent) : COVDialog(parent) {}

CDlg_edit_track *CDlg_edit_track::open(COverlayTrack *track, QQuickItem *anchor, bool isTemplate,
                                       std::function<void(int)> done)
{
    return openEditor<CDlg_edit_track>(track, anchor, isTemplate, std::move(done));
}

void CDlg_edit_track::init(COverlayTrack *track, bool isTemplate)
{
    // A distance of 0 is taken as not yet computed; getStats is handed moving_time and max_speed,
    // and its result becomes the distance.
    if (track->distance == 0)
        track->distance = track->getStats(track->moving_time, track->max_speed);
    m_track = track;
    attachPanel(this, track, isTemplate);
    double ascent = 0, descent = 0, highest = 0;
    // Templates show no altitude figures, and the three also stay empty when getAltitudeMetrics
    // fails.
    if (!isTemplate && track->getAltitudeMetrics(ascent, descent, highest)) {
        std::string text;
        CUnits::Default->FormatDepth(float(ascent), text);
        m_ascent = QString::fromStdString(text);
        CUnits::Default->FormatDepth(float(descent), text);
        m_descent = QString::fromStdString(text);
        CUnits::Default->FormatDepth(float(highest), text);
        m_maxElevation = QString::fromStdString(text);
    }
}

QString CDlg_edit_track::distance() const
{
    if (!m_track)
        return {};
    std::string text;
    CUnits::Default->FormatDistance(float(m_track->distance), text);
    return QString::fromStdString(text);
}

QString CDlg_edit_track::elapsed() const
{
    return m_track ? QString::fromStdString(CUnits::FormatElapsedTime(m_track->getElapsedTime())) : QString();
}

QString CDlg_edit_track::timeMoving() const
{
    return m_track ? QString::fromStdString(CUnits::FormatElapsedTime(m_track->getMovingTime())) : QString();
}

QString CDlg_edit_track::avgSpeed() const
{
    if (!m_track)
        return {};
    const double elapsed = m_track->getElapsedTime();
    // An average needs more than 10 seconds of elapsed time; a shorter or zero span shows nothing,
    // which also avoids dividing by zero.
    return elapsed > 10 ? speedText(kKnotsPerMetrePerSecond * m_track->distance / elapsed) : QString();
}

QString CDlg_edit_track::maxSpeed() const
{
    return m_track ? speedText(kKnotsPerMetrePerSecond * m_track->max_speed) : QString();
}

QString CDlg_edit_track::avgSpeedMoving() const
{
    // Written as !(x > 10), so a NaN moving time is rejected as well.
    if (!m_track || !(m_track->moving_time > 10))
        return {};
    return speedText(kKnotsPerMetrePerSecond * m_track->distance / m_track->moving_time);
}

void CDlg_edit_track::clickedAppearance(QQuickItem *button)
{
    if (!m_track)
        return;
    const CLineAppearance &look = m_track->line_appearance;
    auto *d = COVDialog::ShowDialog<CDlg_line_appearance>(
        button, QPointF(), [&look](CDlg_line_appearance *dlg) { dlg->setLine(look.color, look.width, look.style); });
    if (!d)
        return;
    QPointer<CDlg_edit_track> self(this);
    // The appearance dialog can finish after this editor has closed, so the callback checks self
    // and m_track first; a multi-edit's combined track also passes its opacity.
    d->on_done = [self, d](bool accepted) {
        if (!accepted || !self || !self->m_track)
            return;
        COverlayTrack *track = self->m_track;
        CLineAppearance &look = track->line_appearance;
        auto *combined = dynamic_cast<CMultiEditMarkers *>(track);
        d->applyTo(look.color, look.width, look.style, combined ? &combined->opacity : nullptr);
        // A template takes the new look but is neither stamped nor dispatched.
        if (!self->isTemplate()) {
            track->SetModifiedNow();
            track->Dispatch(COverlayObject::APPEARANCE);
        }
        Q_EMIT self->changed();
    };
}

void CDlg_edit_track::onDismiss(int code)
{
    // The panel releases the object first and m_track is cleared before done runs, so the callback
    // sees an editor that holds no object.
    releaseObject(modified);
    m_track = nullptr;
    reportDone(code);
}
