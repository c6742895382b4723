import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

// Shown in place of a 3D map whose view was open when the program last ended
// without shutting down: the 3D view starts only when asked.
ThreeDSafe {
    id: root

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 20
        width: Math.min(root.width - 20, 400)

        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: "The 3D view did not shut down correctly last time."
        }
        Button {
            objectName: "resetButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Re-start 3D"
            onClicked: root.reset()
        }
    }
}
