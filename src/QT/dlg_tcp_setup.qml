import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_tcp_setup {
    id: dlg

    OVDialogFixedSize {
        id: frame
        title: "TCP Settings"
        help: "NMEA"
        onAccepted: {
            dlg.applyText("ip_addr", ip_addr.text)
            dlg.applyText("port", port.text)
            dlg.instant_acquisition = instant_acquisition.checked
            dlg.nmea_output = nmea_output.checked
        }

        contents: ColumnLayout {
            RowLayout {
                Layout.fillWidth: false
                Label { text: qsTr("Current network: ") }
                Label {
                    id: network_name
                    objectName: "network_name"
                    text: dlg.network_name
                    textFormat: Text.PlainText
                }
            }
            RowLayout {
                Layout.fillWidth: false
                Label {
                    text: qsTr("Host/ IP Addr: ")
                    Layout.alignment: Qt.AlignBaseline
                }
                InlineTextField {
                    id: ip_addr
                    objectName: "ip_addr"
                    text: dlg.ip_addr
                    refused: !dlg.acceptsText("ip_addr", text)
                    selectByMouse: true
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhUrlCharactersOnly
                    Layout.fillWidth: true
                    Layout.minimumWidth: 150
                    Layout.alignment: Qt.AlignBaseline
                }
            }
            RowLayout {
                Layout.fillWidth: false
                Label {
                    text: qsTr("Port: ")
                    Layout.alignment: Qt.AlignBaseline
                }
                InlineTextField {
                    id: port
                    objectName: "port"
                    text: dlg.port.toString()
                    refused: !dlg.acceptsText("port", text)
                    selectByMouse: true
                    inputMethodHints: Qt.ImhDigitsOnly
                    Layout.fillWidth: true
                    Layout.preferredWidth: 80
                    Layout.alignment: Qt.AlignBaseline
                }
            }
            RowLayout {
                Layout.fillWidth: false
                Label { text: qsTr("Instant Acquisition: ") }
                CheckBox {
                    id: instant_acquisition
                    objectName: "instant_acquisition"
                    checked: dlg.instant_acquisition
                }
            }
            RowLayout {
                Layout.fillWidth: false
                Label { text: qsTr("NMEA output: ") }
                CheckBox {
                    id: nmea_output
                    objectName: "nmea_output"
                    checked: dlg.nmea_output
                }
            }
        }
    }
}
