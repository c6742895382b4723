import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_AIS_settings {
    id: dlg

    OVDialogFixedSize {
        id: frame
        title: "AIS Settings"
        help: "AIS"
        contentsWidth: Math.min(frame.availableWidth, 300)
        onAccepted: {
            dlg.alarm_beep = alarm_beep.checked
            dlg.applyText("cpa_alarm_distance", cpa_alarm_distance.text)
            dlg.applyText("cpa_classB_distance", cpa_classB_distance.text)
            dlg.applyText("cpa_alarm_time", cpa_alarm_time.text)
            dlg.applyText("cpa_min_closing_velocity_knots", cpa_min_closing_velocity_knots.text)
            dlg.show_ais_range_ring = show_ais_range_ring.checked
        }

        contents: ColumnLayout {
            width: frame.contentsWidth

            CheckBox {
                id: alarm_beep
                objectName: "alarm_beep"
                text: qsTr("Enable Collision Alarm")
                checked: dlg.alarm_beep
            }
            RowLayout {
                Label {
                    text: qsTr("CPA distance, class A: ")
                    Layout.alignment: Qt.AlignBaseline
                }
                InlineTextField {
                    id: cpa_alarm_distance
                    objectName: "cpa_alarm_distance"
                    text: Math.round(dlg.cpa_alarm_distance).toString()
                    refused: !dlg.acceptsText("cpa_alarm_distance", text)
                    inputMethodHints: Qt.ImhDigitsOnly
                    selectByMouse: true
                    Layout.preferredWidth: 40
                    Layout.alignment: Qt.AlignBaseline
                }
                Label {
                    text: qsTr("m")
                    Layout.alignment: Qt.AlignBaseline
                }
            }
            RowLayout {
                Label {
                    text: qsTr("CPA distance, class B: ")
                    Layout.alignment: Qt.AlignBaseline
                }
                InlineTextField {
                    id: cpa_classB_distance
                    objectName: "cpa_classB_distance"
                    text: Math.round(dlg.cpa_classB_distance).toString()
                    refused: !dlg.acceptsText("cpa_classB_distance", text)
                    inputMethodHints: Qt.ImhDigitsOnly
                    selectByMouse: true
                    Layout.preferredWidth: 40
                    Layout.alignment: Qt.AlignBaseline
                }
                Label {
                    text: qsTr("m")
                    Layout.alignment: Qt.AlignBaseline
                }
            }
            RowLayout {
                Label {
                    text: qsTr("Time to CPA: ")
                    Layout.alignment: Qt.AlignBaseline
                }
                InlineTextField {
                    id: cpa_alarm_time
                    objectName: "cpa_alarm_time"
                    text: Math.round(dlg.cpa_alarm_time).toString()
                    refused: !dlg.acceptsText("cpa_alarm_time", text)
                    inputMethodHints: Qt.ImhDigitsOnly
                    selectByMouse: true
                    Layout.preferredWidth: 30
                    Layout.alignment: Qt.AlignBaseline
                }
                Label {
                    text: qsTr("minutes")
                    Layout.alignment: Qt.AlignBaseline
                }
            }
            RowLayout {
                Label {
                    text: qsTr("Min closing speed: ")
                    Layout.alignment: Qt.AlignBaseline
                }
                InlineTextField {
                    id: cpa_min_closing_velocity_knots
                    objectName: "cpa_min_closing_velocity_knots"
                    text: Math.round(dlg.cpa_min_closing_velocity_knots).toString()
                    refused: !dlg.acceptsText("cpa_min_closing_velocity_knots", text)
                    inputMethodHints: Qt.ImhDigitsOnly
                    selectByMouse: true
                    Layout.preferredWidth: 20
                    Layout.alignment: Qt.AlignBaseline
                }
                Label {
                    text: qsTr("knots")
                    Layout.alignment: Qt.AlignBaseline
                }
            }
            CheckBox {
                id: show_ais_range_ring
                objectName: "show_ais_range_ring"
                text: qsTr("Show target range rings")
                checked: dlg.show_ais_range_ring
            }
        }
    }
}
