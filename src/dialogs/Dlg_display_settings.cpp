/*
 * Implements the display dialog's properties as pass-throughs. The theme goes to a declared
 * property of the dialog's window; brightness, full screen and the controls' time-out go to the
 * installed IDisplayOptions; keep-alive and lock-screen display go to the own-ship overlay and are
 * saved at once. With no such window property or no IDisplayOptions installed, the getters return
 * fixed defaults and the setters do nothing. Static helpers map time-outs to and from slider
 * positions and label them.
 */
#include "dialogs/Dlg_display_settings.h"

#include "input/OverlayGPSPosition.h"

#include "core/PersistantData.h"
#include "core/platform_utils.h"

#include <QQuickWindow>

#include <algorithm>
#include <cmath>

DisplaySettingsType theDisplaySettingsType;

void DisplaySettingsType::showDialog(OV_HWND anchor)
{
    COVDialog::ShowDialog<CDlg_display_settings>(anchor.data(), QPointF(), [](CDlg_display_settings *) {});
}

namespace {

// A window that remembers its theme has this property: 0 Light, 1 Dark,
// 2 System.
constexpr const char *kThemeProperty = "material_theme";

// Only a declared property counts, since indexOfProperty does not see dynamic ones, so setTheme
// never adds a dynamic property to a window that lacks it.
bool hasTheme(const QQuickWindow *window)
{
    return window && window->metaObject()->indexOfProperty(kThemeProperty) >= 0;
}

// Stores an own-ship screen setting and saves it; false when it was so.
bool storeOwnShipSetting(bool &setting, bool on)
{
    if (setting == on)
        return false;
    setting = on;
    // Each change is saved immediately through the own-ship persistor.
    COverlayGPSPosition::persistor.modified = true;
    PersistantData::SaveAll();
    return true;
}

} // namespace

CDlg_display_settings::CDlg_display_settings(QQuickItem *parent) : COVDialog(parent) {}

int CDlg_display_settings::theme() const
{
    // Falls back to 2 (System) when the window cannot hold a theme.
    return hasTheme(window()) ? window()->property(kThemeProperty).toInt() : 2;
}

void CDlg_display_settings::setTheme(int value)
{
    // Values outside 0 to 2, or equal to the current theme, are ignored.
    if (!hasTheme(window()) || value < 0 || value > 2 || value == theme())
        return;
    window()->setProperty(kThemeProperty, value);
    Q_EMIT themeChanged();
}

double CDlg_display_settings::brightness() const
{
    return displayOptions() ? 1 - displayOptions()->screenDimmer() : 1;
}

void CDlg_display_settings::setBrightness(double value)
{
    // The slider stops at 0.05: the window never goes wholly black.
    if (!displayOptions() || !std::isfinite(value))
        return;
    const double before = brightness();
    // Brightness is 1 minus the dimmer, and the clamp keeps the dimmer within 0 to 0.95: a value
    // of 0.01 becomes 0.05 and sets the dimmer to 0.95.
    displayOptions()->setScreenDimmer(1 - std::clamp(value, 0.05, 1.0));
    // Compared on the re-read value, so a write that the clamp or the options leave unchanged
    // emits nothing.
    if (brightness() != before)
        Q_EMIT brightnessChanged();
}

bool CDlg_display_settings::keepAlive() const { return COverlayGPSPosition::screen_keep_alive; }
void CDlg_display_settings::setKeepAlive(bool on)
{
    if (storeOwnShipSetting(COverlayGPSPosition::screen_keep_alive, on))
        Q_EMIT keepAliveChanged();
}

bool CDlg_display_settings::fullScreen() const { return displayOptions() && displayOptions()->fullScreen(); }
void CDlg_display_settings::set_fullScreen(bool on)
{
    if (!displayOptions() || displayOptions()->fullScreen() == on)
        return;
    displayOptions()->setFullScreen(on);
    Q_EMIT fullScreenChanged();
}

// 5000 ms is reported when no IDisplayOptions is installed.
int CDlg_display_settings::uiTimeout() const { return displayOptions() ? displayOptions()->uiTimeout() : 5000; }
void CDlg_display_settings::setUiTimeout(int ms)
{
    if (!displayOptions() || ms == displayOptions()->uiTimeout())
        return;
    displayOptions()->setUiTimeout(ms);
    Q_EMIT uiTimeoutChanged();
}

bool CDlg_display_settings::canShowWhenLocked() const { return ::canShowWhenLocked(); }
bool CDlg_display_settings::showWhenLocked() const { return COverlayGPSPosition::showOnLockScreen; }
void CDlg_display_settings::setShowWhenLocked(bool on)
{
    if (storeOwnShipSetting(COverlayGPSPosition::showOnLockScreen, on))
        Q_EMIT showWhenLockedChanged();
}

// Returns the position of the first row whose bound is above ms: 45000 gives 0.6, and 1000000 or
// more, kNever included, gives 1.0.
double CDlg_display_settings::sliderFromTimeout(int ms)
{
    static const struct { int below; double position; } table[] = {
        {5000, 0}, {10000, 0.2}, {30000, 0.4}, {60000, 0.6}, {120000, 0.7}, {1000000, 0.8},
    };
    for (const auto &row : table)
        if (ms < row.below)
            return row.position;
    return 1.0;
}

// Returns the time-out of the first row whose bound is above the position: 0.65 gives 30000, and
// 0.9 or more gives kNever. Each position sliderFromTimeout returns maps to a time-out that gives
// that position again, for example 0.6 gives 30000, which gives 0.6.
int CDlg_display_settings::timeoutFromSlider(double position)
{
    static const struct { double below; int ms; } table[] = {
        {0.1, 3000}, {0.3, 5000}, {0.5, 10000}, {0.7, 30000}, {0.8, 60000}, {0.9, 120000},
    };
    for (const auto &row : table)
        if (position < row.below)
            return row.ms;
    return kNever;
}

QString CDlg_display_settings::timeoutText(int ms)
{
    // kNever falls above this bound; other values are rounded to whole seconds, so 2500 gives
    // "3s".
    if (ms > 120000)
        return QStringLiteral("Never");
    return QString::number(std::lround(ms / 1000.0)) + "s";
}
