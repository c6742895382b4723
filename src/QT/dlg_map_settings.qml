import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_map_settings {
    id: dlg

    OVDialogFixedSize {
        id: frame
        title: "Map Settings"
        onAccepted: {
            // Read every box before writing any: a write updates the boxes
            // bound to what it changed (the mute box shows the enhancement too).
            const zoom = zoomBox.checked, scaleBar = scaleBarBox.checked, download = downloadBox.checked
            const hardware = hardwareBox.checked, enhance = enhanceBox.checked, mute = muteBox.checked
            const invert = invertBox.checked
            dlg.change_scale_by_zooming = zoom
            dlg.show_scalebar = scaleBar
            dlg.automatic_download = download
            dlg.use_hardware_buttons = hardware
            dlg.enhanceMapColors = enhance
            dlg.muteMapColors = mute
            dlg.invertMapColors = invert
        }

        contents: ColumnLayout {
            spacing: 0

            CheckBox {
                id: zoomBox
                objectName: "zoomBox"
                text: "Change to the next map when zooming"
                checked: dlg.change_scale_by_zooming
            }
            CheckBox {
                id: scaleBarBox
                objectName: "scaleBarBox"
                text: "Show scale bar"
                checked: dlg.show_scalebar
            }
            CheckBox {
                id: downloadBox
                objectName: "downloadBox"
                text: "Automatic download"
                checked: dlg.automatic_download
                onCheckedChanged: dlg.automatic_download = checked
            }
            CheckBox {
                id: hardwareBox
                objectName: "hardwareBox"
                text: "Zoom with the hardware buttons"
                visible: dlg.has_hardware_buttons
                checked: dlg.use_hardware_buttons
            }
            CheckBox {
                id: enhanceBox
                objectName: "enhanceBox"
                text: "Enhance map colours"
                checked: dlg.enhanceMapColors
                onToggled: if (checked) muteBox.checked = false
            }
            CheckBox {
                id: muteBox
                objectName: "muteBox"
                text: "Mute map colours"
                // A settings file with both set shows only the enhancement.
                checked: dlg.muteMapColors && !dlg.enhanceMapColors
                onToggled: if (checked) enhanceBox.checked = false
            }
            CheckBox {
                id: invertBox
                objectName: "invertBox"
                text: "Invert map colours in the dark theme"
                checked: dlg.invertMapColors
            }
        }
    }
}
