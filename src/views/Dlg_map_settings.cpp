/*
 * Maps each dialog property straight onto a static setting of CZentileView. Getters read the
 * setting, and setters go through store, which writes the value and emits that property's own
 * signal only when the value changes. Accepting marks the shared settings for saving and
 * republishes the current units.
 */
#include "views/Dlg_map_settings.h"

#include "charts/ZentileView.h"
#include "core/AppShell.h"
#include "core/DataSource.h"
#include "core/Units.h"
#include "elevation/gxelevationdata.h"

namespace {
// The Settings menu entry whose showDialog opens this dialog.
MapSettingsType g_mapSettingsType;
}

CDlg_map_settings::CDlg_map_settings(QQuickItem *parent) : COVDialog(parent) {}

CDlg_map_settings *CDlg_map_settings::show(OV_HWND anchor)
{
    return ShowDialog<CDlg_map_settings>(anchor.data(), QPointF(), [](CDlg_map_settings *) {});
}

bool CDlg_map_settings::change_scale_by_zooming() const { return CZentileView::change_scale_by_zooming; }
// The signal is passed as a member-function pointer so that one helper serves every property.
void CDlg_map_settings::store(bool &setting, bool value, void (CDlg_map_settings::*changed)())
{
    if (setting == value)
        return;
    setting = value;
    Q_EMIT(this->*changed)();
}

void CDlg_map_settings::set_change_scale_by_zooming(bool value)
{
    store(CZentileView::change_scale_by_zooming, value, &CDlg_map_settings::changeScaleByZoomingChanged);
}
bool CDlg_map_settings::show_scalebar() const { return CZentileView::show_scale_bar; }
void CDlg_map_settings::set_show_scalebar(bool value)
{
    store(CZentileView::show_scale_bar, value, &CDlg_map_settings::showScalebarChanged);
}
bool CDlg_map_settings::automatic_download() const { return CZentileView::automatic_download; }

void CDlg_map_settings::set_automatic_download(bool value)
{
    // Checked here as well as in store, so the failure list is cleared only on a real switch from
    // off to on.
    if (value == CZentileView::automatic_download)
        return;
    store(CZentileView::automatic_download, value, &CDlg_map_settings::automaticDownloadChanged);
    if (value && GXElevationData::g_elevation)
        GXElevationData::g_elevation->clearDownloadFailureList();
}

bool CDlg_map_settings::enhanceMapColors() const { return CZentileView::enhanceMapColors; }
void CDlg_map_settings::setEnhanceMapColors(bool value)
{
    store(CZentileView::enhanceMapColors, value, &CDlg_map_settings::enhanceMapColorsChanged);
}
bool CDlg_map_settings::muteMapColors() const { return CZentileView::muteMapColors; }
void CDlg_map_settings::setMuteMapColors(bool value)
{
    store(CZentileView::muteMapColors, value, &CDlg_map_settings::muteMapColorsChanged);
}
bool CDlg_map_settings::invertMapColors() const { return CZentileView::invertMapColors; }
void CDlg_map_settings::setInvertMapColors(bool value)
{
    store(CZentileView::invertMapColors, value, &CDlg_map_settings::invertMapColorsChanged);
}

void CDlg_map_settings::onDismiss(int code)
{
    // Cancelling, or having no application shell, leaves the section unmarked, although the
    // setters have already changed the settings themselves.
    if (code != 0 || !appShell())
        return;
    CZentileView::persistor.modified = true;
    if (CUnits::Default)
        Listener<CUnits>::Publish(*CUnits::Default);
}

void MapSettingsType::showDialog(OV_HWND anchor) { CDlg_map_settings::show(anchor); }
