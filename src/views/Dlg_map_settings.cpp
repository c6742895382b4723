#include "views/Dlg_map_settings.h"

#include "charts/ZentileView.h"
#include "core/AppShell.h"
#include "core/DataSource.h"
#include "core/Units.h"
#include "elevation/gxelevationdata.h"

namespace {
MapSettingsType g_mapSettingsType;
}

CDlg_map_settings::CDlg_map_settings(QQuickItem *parent) : COVDialog(parent) {}

CDlg_map_settings *CDlg_map_settings::show(OV_HWND anchor)
{
    return ShowDialog<CDlg_map_settings>(anchor.data(), QPointF(), [](CDlg_map_settings *) {});
}

bool CDlg_map_settings::change_scale_by_zooming() const { return CZentileView::change_scale_by_zooming; }
void CDlg_map_settings::set_change_scale_by_zooming(bool value) { CZentileView::change_scale_by_zooming = value; }
bool CDlg_map_settings::show_scalebar() const { return CZentileView::show_scale_bar; }
void CDlg_map_settings::set_show_scalebar(bool value) { CZentileView::show_scale_bar = value; }
bool CDlg_map_settings::automatic_download() const { return CZentileView::automatic_download; }

void CDlg_map_settings::set_automatic_download(bool value)
{
    if (value == CZentileView::automatic_download)
        return;
    CZentileView::automatic_download = value;
    if (value && GXElevationData::g_elevation)
        GXElevationData::g_elevation->clearDownloadFailureList();
}

bool CDlg_map_settings::enhanceMapColors() const { return CZentileView::enhanceMapColors; }
void CDlg_map_settings::setEnhanceMapColors(bool value) { CZentileView::enhanceMapColors = value; }
bool CDlg_map_settings::muteMapColors() const { return CZentileView::muteMapColors; }
void CDlg_map_settings::setMuteMapColors(bool value) { CZentileView::muteMapColors = value; }
bool CDlg_map_settings::invertMapColors() const { return CZentileView::invertMapColors; }
void CDlg_map_settings::setInvertMapColors(bool value) { CZentileView::invertMapColors = value; }

void CDlg_map_settings::onDismiss(int code)
{
    if (code != 0 || !appShell())
        return;
    CZentileView::persistor.modified = true;
    if (CUnits::Default)
        Listener<CUnits>::Publish(*CUnits::Default);
}

void MapSettingsType::showDialog(OV_HWND anchor) { CDlg_map_settings::show(anchor); }
