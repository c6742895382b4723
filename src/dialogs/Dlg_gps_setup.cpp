/*
 * Implements the GPS Setup dialog directly over the static settings of COverlayMovingTarget and
 * COverlayGPSPosition, keeping no copy of its own. The constructor picks the user's distance
 * family, falling back to nautical outside 0 to 2, and sets range limits for the vector scale and
 * the ring radius. The setters check these limits through acceptsValue before writing. Each setter
 * returns early on an unchanged value and emits only its own signal. onDismiss with code 0 marks
 * the section modified and saves all persistent data.
 */
#include "dialogs/Dlg_gps_setup.h"
#include "dialogs/Dlg_line_appearance.h"

#include "core/PersistantData.h"
#include "core/Units.h"
#include "input/DataConnection.h"

// The single static Settings entry; its constructor passes the name and the order.
COverlayGPSPosition::SettingsType COverlayGPSPosition::SettingsType::entry;

void COverlayGPSPosition::SettingsType::showDialog(OV_HWND anchor)
{
    COVDialog::ShowDialog<CDlg_gps_setup>(anchor.data(), QPointF(), [](CDlg_gps_setup *) {});
}

CDlg_gps_setup::CDlg_gps_setup(QQuickItem *parent)
    : CSettingsDialog(parent), m_family(CUnits::Default ? CUnits::Default->units : CUnits::nautical)
{
    // Keeps m_family a valid index, since tab_dist_factors and tab_dist_units are read with it.
    if (m_family < 0 || m_family > 2)
        m_family = CUnits::nautical;
    // The radius limit is kMaxRingRadiusNM converted with ×1852 and the family's factor, the same
    // conversion rangeRingRadius shows values in.
    m_fields = {{"velocity_vector_scale", 0, kMaxVectorMinutes, false},
                {"range_ring_radius", 0, kMaxRingRadiusNM * 1852 * double(distanceFactor()), false}};
}

float CDlg_gps_setup::distanceFactor() const { return CUnits::tab_dist_factors[m_family]; }

bool CDlg_gps_setup::showVector() const { return COverlayMovingTarget::show_vector; }
void CDlg_gps_setup::setShowVector(bool on)
{
    if (COverlayMovingTarget::show_vector == on)
        return;
    COverlayMovingTarget::show_vector = on;
    Q_EMIT showVectorChanged();
}

double CDlg_gps_setup::velocityVectorScale() const { return COverlayMovingTarget::velocity_vector_scale; }
void CDlg_gps_setup::setVelocityVectorScale(double minutes)
{
    if (!acceptsValue(QStringLiteral("velocity_vector_scale"), minutes) ||
        COverlayMovingTarget::velocity_vector_scale == float(minutes))
        return;
    COverlayMovingTarget::velocity_vector_scale = float(minutes);
    Q_EMIT velocityVectorScaleChanged();
}

bool CDlg_gps_setup::showRangeRing() const { return COverlayMovingTarget::num_range_rings > 0; }
void CDlg_gps_setup::setShowRangeRing(bool on)
{
    // Showing comes with a ring count; hiding sets it to 0 (which tells).
    if (!on)
        setNumRangeRings(0);
}

// Single precision throughout, as the stored radius is.
double CDlg_gps_setup::rangeRingRadius() const
{
    // The stored radius is in nautical miles; ×1852 and the family's factor turn it into the shown
    // unit.
    return double(1852.0f * COverlayMovingTarget::range_ring_radius * distanceFactor());
}
void CDlg_gps_setup::setRangeRingRadius(double radius)
{
    if (!acceptsValue(QStringLiteral("range_ring_radius"), radius))
        return;
    // The inverse of rangeRingRadius; the float comparison means a value that rounds to the stored
    // one emits nothing.
    const float stored = float(radius) / distanceFactor() / 1852.0f;
    if (COverlayMovingTarget::range_ring_radius == stored)
        return;
    COverlayMovingTarget::range_ring_radius = stored;
    Q_EMIT rangeRingRadiusChanged();
}

QString CDlg_gps_setup::rangeRingUnits() const { return QString::fromLatin1(CUnits::tab_dist_units[m_family]); }

int CDlg_gps_setup::numRangeRings() const { return COverlayMovingTarget::num_range_rings; }
void CDlg_gps_setup::setNumRangeRings(int count)
{
    // Counts outside 0 to 5 are ignored. showRangeRingChanged fires only when the count crosses
    // between 0 and positive, e.g. going from 2 to 3 emits only numRangeRingsChanged.
    if (count < 0 || count > 5 || count == COverlayMovingTarget::num_range_rings)
        return;
    const bool wasShown = COverlayMovingTarget::num_range_rings > 0;
    COverlayMovingTarget::num_range_rings = count;
    Q_EMIT numRangeRingsChanged();
    if (wasShown != (count > 0))
        Q_EMIT showRangeRingChanged();
}

bool CDlg_gps_setup::connectionDebuggable() const
{
    return CDataConnection::theConnection && CDataConnection::theConnection->debug_capable;
}
bool CDlg_gps_setup::isDebugging() const { return CDataConnection::isDebugging(); }

int CDlg_gps_setup::backgroundMode() const { return COverlayGPSPosition::record_in_background_mode; }
void CDlg_gps_setup::setBackgroundMode(int mode)
{
    if (COverlayGPSPosition::record_in_background_mode == mode)
        return;
    COverlayGPSPosition::record_in_background_mode = mode;
    // The data connection learns of the new mode before QML is notified.
    CDataConnection::UpdatedBackgroundSettings();
    Q_EMIT backgroundModeChanged();
}

QColor CDlg_gps_setup::gpsColor() const { return COverlayGPSPosition::gc_color.toQColor(); }

bool CDlg_gps_setup::hasCompass() const { return CDataConnection::hasBuiltinCompass(); }
bool CDlg_gps_setup::showCompass() const { return COverlayGPSPosition::show_heading; }
void CDlg_gps_setup::setShowCompass(bool on)
{
    if (COverlayGPSPosition::show_heading == on)
        return;
    COverlayGPSPosition::show_heading = on;
    Q_EMIT showCompassChanged();
}

void CDlg_gps_setup::onClickedDataConnection(QQuickItem *button)
{
    QPointer<CDlg_gps_setup> self(this);
    // The callback can run after the dialog is gone, so a QPointer guards it; changed refreshes
    // the connection-dependent properties.
    CDataConnection::SelectConnectionType(OV_HWND(button), [self](bool) {
        if (self)
            Q_EMIT self->changed();
    });
}

void CDlg_gps_setup::onClickedDebug()
{
    // Toggles the debug log; stopping it is anchored at this dialog.
    if (CDataConnection::isDebugging())
        CDataConnection::stopDebug(OV_HWND(this));
    else
        CDataConnection::startDebug();
    Q_EMIT changed();
}

void CDlg_gps_setup::onClickedColor(QQuickItem *button)
{
    QPointer<CDlg_gps_setup> self(this);
    COVDialog::ShowDialog<CDlg_line_appearance>(button, QPointF(), [self](CDlg_line_appearance *d) {
        d->selectedColor = COverlayGPSPosition::gc_color.toQColor();
        d->line_style = -1;
        d->title = QStringLiteral("GPS Color");
        // Accepting stores the colour and reloads the position icons even if this dialog has
        // closed; only the notification needs self.
        d->on_done = [d, self](bool accepted) {
            if (!accepted)
                return;
            COverlayGPSPosition::gc_color = GraphicsColor(d->selectedColor);
            COverlayGPSPosition::theLatestPosition.LoadIconImages();
            if (self)
                Q_EMIT self->gpsColorChanged();
        };
    });
}

void CDlg_gps_setup::onDismiss(int code)
{
    // Only code 0 saves; other codes leave the values already written by the setters in memory,
    // unsaved.
    if (code != 0)
        return;
    COverlayGPSPosition::persistor.modified = true;
    PersistantData::SaveAll();
    // Runs after the save: with the heading display off, the latest position is given
    // set_heading(999, 0).
    if (!COverlayGPSPosition::show_heading)
        COverlayGPSPosition::theLatestPosition.set_heading(999, 0);
}
