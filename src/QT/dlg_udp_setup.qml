import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_udp_setup {
    id: dlg

    OVDialogFixedSize {
        id: frame
        title: "UDP Settings"
        help: "NMEA"
        onAccepted: dlg.applyText("port", port.text)

        contents: ColumnLayout {
            width: 200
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
                    Layout.preferredWidth: 70
                    Layout.alignment: Qt.AlignBaseline
                }
            }
        }
    }
}
