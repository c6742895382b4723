import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_serial_setup {
    id: dlg

    OVDialogFixedSize {
        id: frame
        title: "Serial Port setup"
        onAccepted: {
            dlg.port_sel = port_combo.currentIndex
            // A path typed into the box rather than picked from the list.
            if (port_combo.editText !== port_combo.currentText)
                dlg.typed_path = port_combo.editText.trim()
            dlg.baud_sel = baud_combo.currentIndex
            dlg.nmea_output = nmea_output.checked
        }

        contents: GridLayout {
            columns: 2
            columnSpacing: 10
            rowSpacing: 10

            Label { text: qsTr("Port: ") }
            ComboBox {
                id: port_combo
                objectName: "port_combo"
                model: dlg.dataList
                currentIndex: dlg.port_sel
                editable: true
                implicitWidth: 300
            }
            Label { text: qsTr("Baud rate: ") }
            ComboBox {
                id: baud_combo
                objectName: "baud_combo"
                model: ["4800", "9600", "14400", "19200", "38400", "57600", "115200"]
                currentIndex: dlg.baud_sel
                implicitWidth: 200
            }
            Label { text: qsTr("NMEA output: ") }
            CheckBox {
                id: nmea_output
                objectName: "nmea_output"
                checked: dlg.nmea_output
            }
        }
    }
}
