/*
 * Exposes existing C++ classes to QML. Each class gets an empty struct whose QML_FOREIGN names the
 * class and whose QML_NAMED_ELEMENT gives the element name QML files use; QML_ANONYMOUS instead
 * makes the type known without a creatable name. The structs carry no data. Each is read by the
 * QML type registration step, and QmlTypes.cpp only includes this header. Most QML names equal the
 * class names. A few differ: CButtonAdaptor_q, QQuickRangeModel1, CTickmarkPainter and CThreeDMap.
 */
#pragma once
// C++ types of the program that its QML files create or use, registered in
// the module com.orvane.ov 1.0. Each entry names a class of an area library.
#include <QtQml/qqml.h>

#include "app/OrvaneAppModel.h"
#include "core/platform_utils.h"
#include "dialogs/Dlg_license_login.h"
#include "dialogs/Dlg_map_details.h"
#include "dialogs/Dlg_map_list.h"
#include "input/Dlg_serial_setup.h"
#include "input/Dlg_tcp_setup.h"
#include "input/Dlg_udp_setup.h"
#include "overlays/PaintedIcon.h"

struct COperatingSystemForeign
{
    // Q_GADGET makes moc process the struct. QML_FOREIGN and QML_NAMED_ELEMENT expand to class
    // info, which moc emits only for a gadget or QObject; without it the foreign type would not be
    // registered. The same holds for every struct below.
    Q_GADGET
    QML_FOREIGN(COperatingSystem)
    QML_NAMED_ELEMENT(COperatingSystem)
};

// The QML name can differ from the C++ class. COrvaneAppModel is known to QML files as
// OrvaneAppModel, and those files must use that name.
struct COrvaneAppModelForeign
{
    Q_GADGET
    QML_FOREIGN(COrvaneAppModel)
    QML_NAMED_ELEMENT(OrvaneAppModel)
};

// The dialog kit: the base every dialog file's root derives from, and the
// dialogs of the kit.
#include "ui/Dialog.h"

// QML_ANONYMOUS registers the type without a QML name. Its properties, signals and methods are
// reachable through objects of derived types or properties of this type, but no QML file can
// create it as an element.
struct COVDialogForeign
{
    Q_GADGET
    QML_FOREIGN(COVDialog)
    QML_ANONYMOUS
};

struct CMessageBoxDlgForeign
{
    Q_GADGET
    QML_FOREIGN(CMessageBoxDlg)
    QML_NAMED_ELEMENT(CMessageBoxDlg)
};

struct CDlg_progressForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_progress)
    QML_NAMED_ELEMENT(CDlg_progress)
};

struct CDlg_RenameForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_Rename)
    QML_NAMED_ELEMENT(CDlg_Rename)
};

// These structs have no members, so their names only need to be unique in C++.
struct CPaintedIconForeign
{
    Q_GADGET
    QML_FOREIGN(CPaintedIcon)
    QML_NAMED_ELEMENT(CPaintedIcon)
};

struct CDlg_license_loginForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_license_login)
    QML_NAMED_ELEMENT(CDlg_license_login)
};

struct CDlg_license_createForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_license_create)
    QML_NAMED_ELEMENT(CDlg_license_create)
};

struct CDlg_serial_setupForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_serial_setup)
    QML_NAMED_ELEMENT(CDlg_serial_setup)
};

struct CDlg_tcp_setupForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_tcp_setup)
    QML_NAMED_ELEMENT(CDlg_tcp_setup)
};

struct CDlg_udp_setupForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_udp_setup)
    QML_NAMED_ELEMENT(CDlg_udp_setup)
};

// The bubble of the on-chart selection tools.
#include "dialogs/SelectionTools.h"

// QML_FOREIGN needs the named class declared, so its header is included above the struct that
// names it.
struct COverlayToolItemForeign
{
    Q_GADGET
    QML_FOREIGN(COverlayToolItem)
    QML_NAMED_ELEMENT(COverlayToolItem)
};

// Settings dialogs.
#include "dialogs/Dlg_AIS_settings.h"
#include "dialogs/Dlg_display_settings.h"
#include "dialogs/Dlg_settings_about.h"

struct CDlg_AIS_settingsForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_AIS_settings)
    QML_NAMED_ELEMENT(CDlg_AIS_settings)
};

struct CDlg_display_settingsForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_display_settings)
    QML_NAMED_ELEMENT(CDlg_display_settings)
};

struct CDlg_settings_aboutForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_settings_about)
    QML_NAMED_ELEMENT(CDlg_settings_about)
};

// Tree lists and popup menus, file and folder dialogs.
#include "ui/OVPopupMenu.h"
#include "ui/TreeModel.h"

struct CTreeModelForeign
{
    Q_GADGET
    QML_FOREIGN(CTreeModel)
    QML_NAMED_ELEMENT(CTreeModel)
};

struct COVPopupMenuForeign
{
    Q_GADGET
    QML_FOREIGN(COVPopupMenu)
    QML_NAMED_ELEMENT(COVPopupMenu)
};

struct CDlgQMLFileDialogForeign
{
    Q_GADGET
    QML_FOREIGN(CDlgQMLFileDialog)
    QML_NAMED_ELEMENT(CDlgQMLFileDialog)
};

struct CDlgChooseFolderForeign
{
    Q_GADGET
    QML_FOREIGN(CDlgChooseFolder)
    QML_NAMED_ELEMENT(CDlgChooseFolder)
};

// Pages and the windows of their items.
#include "views/DisplayViewPage.h"

// Anonymous like CPaintAdaptor_q next: both adaptor types reach QML only as property values or
// bases, never as elements.
struct CViewAdaptor_qForeign
{
    Q_GADGET
    QML_FOREIGN(CViewAdaptor_q)
    QML_ANONYMOUS
};

struct CPaintAdaptor_qForeign
{
    Q_GADGET
    QML_FOREIGN(CPaintAdaptor_q)
    QML_ANONYMOUS
};

struct CDisplayViewPageForeign
{
    Q_GADGET
    QML_FOREIGN(CDisplayViewPage)
    QML_NAMED_ELEMENT(CDisplayViewPage)
};

struct CTextViewAdaptorForeign
{
    Q_GADGET
    QML_FOREIGN(CTextViewAdaptor)
    QML_NAMED_ELEMENT(CTextViewAdaptor)
};

// Known in QML as DisplayViewButton, not by its class name; a QML file that writes
// CButtonAdaptor_q will not find the type.
struct CButtonAdaptor_qForeign
{
    Q_GADGET
    QML_FOREIGN(CButtonAdaptor_q)
    QML_NAMED_ELEMENT(DisplayViewButton)
};

struct CImageItemForeign
{
    Q_GADGET
    QML_FOREIGN(CImageItem)
    QML_NAMED_ELEMENT(CImageItem)
};

// The map settings dialog.
#include "views/Dlg_map_settings.h"

struct CDlg_map_settingsForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_map_settings)
    QML_NAMED_ELEMENT(CDlg_map_settings)
};

// The pages and screens dialog and the screen layout dialog.
#include "views/Dlg_ScreenSettings.h"
#include "views/Dlg_pages_list.h"

struct CDlg_pages_listForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_pages_list)
    QML_NAMED_ELEMENT(CDlg_pages_list)
};

struct CDlg_ScreenSettingsForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_ScreenSettings)
    QML_NAMED_ELEMENT(CDlg_ScreenSettings)
};

// The settings dialogs and the line appearance picker.
#include "dialogs/DlgAltitudeSettings.h"
#include "dialogs/Dlg_Route_Settings.h"
#include "dialogs/Dlg_gps_setup.h"
#include "dialogs/Dlg_line_appearance.h"

// CSettingsDialog is anonymous while the settings dialogs after it are named. QML files can create
// those dialogs by name, but not CSettingsDialog itself.
struct CSettingsDialogForeign
{
    Q_GADGET
    QML_FOREIGN(CSettingsDialog)
    QML_ANONYMOUS
};

struct CDlg_gps_setupForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_gps_setup)
    QML_NAMED_ELEMENT(CDlg_gps_setup)
};

struct CDlgAltitudeSettingsForeign
{
    Q_GADGET
    QML_FOREIGN(CDlgAltitudeSettings)
    QML_NAMED_ELEMENT(CDlgAltitudeSettings)
};

struct CDlg_Route_SettingsForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_Route_Settings)
    QML_NAMED_ELEMENT(CDlg_Route_Settings)
};

struct CDlg_line_appearanceForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_line_appearance)
    QML_NAMED_ELEMENT(CDlg_line_appearance)
};

// The place finder.
#include "dialogs/DlgFindPlace.h"

struct CDlgFindPlaceForeign
{
    Q_GADGET
    QML_FOREIGN(CDlgFindPlace)
    QML_NAMED_ELEMENT(CDlgFindPlace)
};

// The overlay list.
#include "dialogs/Dlg_overlay_list.h"

struct CDlg_overlay_listForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_overlay_list)
    QML_NAMED_ELEMENT(CDlg_overlay_list)
};

// The property editors of marks, routes and tracks, their shared panel and
// the icon picker.
#include "dialogs/Dlg_edit_mark.h"
#include "dialogs/Dlg_edit_route.h"
#include "dialogs/Dlg_edit_syncable.h"
#include "dialogs/Dlg_edit_track.h"
#include "dialogs/Dlg_icon.h"

struct CDlg_edit_syncableForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_edit_syncable)
    QML_NAMED_ELEMENT(CDlg_edit_syncable)
};

struct CDlg_edit_markForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_edit_mark)
    QML_NAMED_ELEMENT(CDlg_edit_mark)
};

struct CDlg_edit_routeForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_edit_route)
    QML_NAMED_ELEMENT(CDlg_edit_route)
};

struct CDlg_edit_trackForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_edit_track)
    QML_NAMED_ELEMENT(CDlg_edit_track)
};

struct CDlg_iconForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_icon)
    QML_NAMED_ELEMENT(CDlg_icon)
};

// The 2D map's window.
#include "views/DisplayViewZentile.h"

struct CDVI_Zentile_WindowForeign
{
    Q_GADGET
    QML_FOREIGN(CDVI_Zentile_Window)
    QML_NAMED_ELEMENT(CDVI_Zentile_Window)
};

// The dials: the range model of the circular gauge and the painter of its
// ring, the speedometer and wind dial objects, and the profile item's window.
#include "instruments/Dials.h"
#include "instruments/ProfileItem.h"
#include "instruments/RangeModel.h"
#include "instruments/TickmarkPainter.h"

// QQuickRangeModel1 is exposed as RangeModel. TickmarkPainter likewise drops its C, while
// CSpeedometer and CWindDial keep theirs.
struct QQuickRangeModel1Foreign
{
    Q_GADGET
    QML_FOREIGN(QQuickRangeModel1)
    QML_NAMED_ELEMENT(RangeModel)
};

struct CTickmarkPainterForeign
{
    Q_GADGET
    QML_FOREIGN(CTickmarkPainter)
    QML_NAMED_ELEMENT(TickmarkPainter)
};

struct CSpeedometerForeign
{
    Q_GADGET
    QML_FOREIGN(CSpeedometer)
    QML_NAMED_ELEMENT(CSpeedometer)
};

struct CWindDialForeign
{
    Q_GADGET
    QML_FOREIGN(CWindDial)
    QML_NAMED_ELEMENT(CWindDial)
};

struct CDVI_ProfileWindowForeign
{
    Q_GADGET
    QML_FOREIGN(CDVI_ProfileWindow)
    QML_NAMED_ELEMENT(CDVI_ProfileWindow)
};

// The 3D map: the view, its terrain meshes and chart textures, and the panel
// shown in its place after an unclean exit.
#include "threed/ChartPainters.h"
#include "threed/ThreeDMap.h"
#include "threed/ThreeDMapItem.h"
#include "threed/ThreeDMapTexture.h"
#include "threed/TerrainMesh.h"

// Exposed as ThreeDMap; a rename here changes the element name that every QML file must use.
struct CThreeDMapForeign
{
    Q_GADGET
    QML_FOREIGN(CThreeDMap)
    QML_NAMED_ELEMENT(ThreeDMap)
};

struct ThreeDMapGeometryForeign
{
    Q_GADGET
    QML_FOREIGN(ThreeDMapGeometry)
    QML_NAMED_ELEMENT(ThreeDMapGeometry)
};

struct ThreeDMapTextureForeign
{
    Q_GADGET
    QML_FOREIGN(ThreeDMapTexture)
    QML_NAMED_ELEMENT(ThreeDMapTexture)
};

struct MapImagePainterForeign
{
    Q_GADGET
    QML_FOREIGN(MapImagePainter)
    QML_NAMED_ELEMENT(MapImagePainter)
};

struct OverlayPainterForeign
{
    Q_GADGET
    QML_FOREIGN(OverlayPainter)
    QML_NAMED_ELEMENT(OverlayPainter)
};

struct MapImagePainter2Foreign
{
    Q_GADGET
    QML_FOREIGN(MapImagePainter2)
    QML_NAMED_ELEMENT(MapImagePainter2)
};

struct ThreeDSafeForeign
{
    Q_GADGET
    QML_FOREIGN(ThreeDSafe)
    QML_NAMED_ELEMENT(ThreeDSafe)
};

// The map list and map details dialogs sit in this group, but their headers come from the includes
// at the top.
struct CDlg_map_listForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_map_list)
    QML_NAMED_ELEMENT(CDlg_map_list)
};

struct CDlg_map_detailsForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_map_details)
    QML_NAMED_ELEMENT(CDlg_map_details)
};

struct CDlg_bulk_downloadForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_bulk_download)
    QML_NAMED_ELEMENT(CDlg_bulk_download)
};

// The race start dialogs.
#include "instruments/Dlg_axis_settings.h"
#include "instruments/Dlg_start_settings.h"

struct CDlg_start_settingsForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_start_settings)
    QML_NAMED_ELEMENT(CDlg_start_settings)
};

// To expose another class, include its header and add a struct like these with Q_GADGET,
// QML_FOREIGN naming the class, and either QML_NAMED_ELEMENT or QML_ANONYMOUS.
struct CDlg_axis_settingsForeign
{
    Q_GADGET
    QML_FOREIGN(CDlg_axis_settings)
    QML_NAMED_ELEMENT(CDlg_axis_settings)
};
