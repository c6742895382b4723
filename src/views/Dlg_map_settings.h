#pragma once
// CDlg_map_settings: the map settings dialog ("qrc:/QT/dlg_map_settings.qml").
// Its properties read and write the settings that every chart view shares
// (CZentileView's section "CZentileView") directly, so a change shows in
// every view at once; the dialog holds nothing of its own. Accepting marks
// the section modified for the next save and publishes the units, so that
// whatever shows them redraws. It opens from the "Map Options" entry of the
// Settings menu and from a 2D map item's "Map Settings" entry.
// GUI thread only.
#include "core/GlobalSettingsType.h"
#include "ui/OVDialog.h"

class CDlg_map_settings : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(bool change_scale_by_zooming READ change_scale_by_zooming WRITE set_change_scale_by_zooming NOTIFY
                   changeScaleByZoomingChanged)
    Q_PROPERTY(bool show_scalebar READ show_scalebar WRITE set_show_scalebar NOTIFY showScalebarChanged)
    Q_PROPERTY(bool automatic_download READ automatic_download WRITE set_automatic_download NOTIFY automaticDownloadChanged)
    Q_PROPERTY(bool use_hardware_buttons READ use_hardware_buttons WRITE set_use_hardware_buttons NOTIFY useHardwareButtonsChanged)
    Q_PROPERTY(bool has_hardware_buttons READ has_hardware_buttons CONSTANT)
    Q_PROPERTY(bool enhanceMapColors READ enhanceMapColors WRITE setEnhanceMapColors NOTIFY enhanceMapColorsChanged)
    Q_PROPERTY(bool muteMapColors READ muteMapColors WRITE setMuteMapColors NOTIFY muteMapColorsChanged)
    Q_PROPERTY(bool invertMapColors READ invertMapColors WRITE setInvertMapColors NOTIFY invertMapColorsChanged)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_map_settings.qml";
    explicit CDlg_map_settings(QQuickItem *parent = nullptr);

    // Opens the dialog at `anchor`; null when nothing was shown.
    static CDlg_map_settings *show(OV_HWND anchor);

    bool change_scale_by_zooming() const;
    void set_change_scale_by_zooming(bool value);
    bool show_scalebar() const;
    void set_show_scalebar(bool value);
    bool automatic_download() const;
    // Turning automatic download on also retries the terrain tiles that
    // failed to download.
    void set_automatic_download(bool value);
    // This platform has no hardware buttons to zoom with.
    bool use_hardware_buttons() const { return false; }
    void set_use_hardware_buttons(bool) {}
    bool has_hardware_buttons() const { return false; }
    bool enhanceMapColors() const;
    void setEnhanceMapColors(bool value);
    bool muteMapColors() const;
    void setMuteMapColors(bool value);
    bool invertMapColors() const;
    void setInvertMapColors(bool value);

Q_SIGNALS:
    // Each setting tells only of itself: the QML writes its boxes back on
    // accept, and a write must not reset the boxes of the others.
    void changeScaleByZoomingChanged();
    void showScalebarChanged();
    void automaticDownloadChanged();
    void useHardwareButtonsChanged(); // never: the setting stays off
    void enhanceMapColorsChanged();
    void muteMapColorsChanged();
    void invertMapColorsChanged();

protected:
    void onDismiss(int code) override;

private:
    void store(bool &setting, bool value, void (CDlg_map_settings::*changed)());
};

// The "Map Options" entry of the Settings menu.
class MapSettingsType : public CGlobalSettingsType
{
public:
    MapSettingsType() : CGlobalSettingsType("Map Options", 10) {}
    void showDialog(OV_HWND anchor) override;
};
