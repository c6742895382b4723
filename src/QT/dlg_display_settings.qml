import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_display_settings {
    id: dlg

    OVDialogFixedSize {
        id: frame
        title: "Display Settings"
        help: "display"
        onAccepted: {
            dlg.keepAlive = keepAlive.checked
            dlg.fullScreen = fullScreen.checked
            dlg.showWhenLocked = showWhenLocked.checked
        }

        contents: ColumnLayout {
            id: column
            spacing: 13
            width: Math.min(frame.availableWidth, 320)

            RowLayout {
                Label { text: qsTr("Appearance: ") }
                ComboBox {
                    id: iconControl
                    objectName: "iconControl"
                    model: ["Light", "Dark", "System"]
                    currentIndex: dlg.theme
                    Layout.preferredWidth: 150
                    onActivated: (index) => { dlg.theme = index }
                }
            }
            Label {
                text: "Brightness"
                Layout.bottomMargin: -10
            }
            Slider {
                id: brightnessSlider
                objectName: "brightnessSlider"
                from: 0.05
                to: 1
                value: dlg.brightness
                Layout.fillWidth: true
                Layout.topMargin: -10
                onValueChanged: dlg.brightness = value
            }
            Label {
                text: "Backlight"
                visible: dlg.backlight >= 0
                Layout.bottomMargin: -10
            }
            Slider {
                objectName: "backlightSlider"
                from: 0
                to: 1
                value: dlg.backlight
                visible: dlg.backlight >= 0
                Layout.fillWidth: true
                Layout.topMargin: -10
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: -10
                Label {
                    text: qsTr("Hide controls after:")
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "uiTimeoutText"
                    text: dlg.timeoutText(dlg.uiTimeout)
                    Layout.alignment: Qt.AlignRight
                }
            }
            Slider {
                id: uiTimeoutSlider
                objectName: "uiTimeoutSlider"
                from: 0
                to: 1
                Layout.fillWidth: true
                Layout.topMargin: -10
                onMoved: dlg.uiTimeout = dlg.timeoutFromSlider(value)
            }
            CheckBox {
                id: keepAlive
                objectName: "keepAlive"
                text: qsTr("Keep screen on")
                checked: dlg.keepAlive
                visible: dlg.hasKeepAlive
            }
            CheckBox {
                id: fullScreen
                objectName: "fullScreen"
                text: qsTr("Full Screen")
                checked: dlg.fullScreen
                visible: dlg.hasFullScreen
            }
            CheckBox {
                id: showWhenLocked
                objectName: "showWhenLocked"
                text: qsTr("Show When Locked")
                checked: dlg.showWhenLocked
                visible: dlg.canShowWhenLocked
            }

            Component.onCompleted: uiTimeoutSlider.value = dlg.sliderFromTimeout(dlg.uiTimeout)
        }
    }
}
