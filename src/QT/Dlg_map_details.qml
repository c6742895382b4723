import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

// What one chart, or the charts of a folder, are, where they lie and the
// space they take, with the bulk download, the chunk view and deletion.
CDlg_map_details {
    id: dlg

    OVDialogFixedSize {
        id: frame
        title: "Map Details"
        showAcceptButton: false
        showRejectButton: false
        showCloseButton: true

        contents: ColumnLayout {
            spacing: 15
            width: Math.min(frame.availableWidth, 300)

            Label {
                objectName: "details"
                text: dlg.details
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                Layout.preferredWidth: 300
                Layout.maximumWidth: frame.availableWidth
            }
            Label {
                objectName: "path"
                text: dlg.path
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                Layout.preferredWidth: 300
                Layout.maximumWidth: frame.availableWidth
            }
            Label {
                objectName: "sizeOnDisk"
                text: dlg.sizeOnDisk
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            DialogShapedButton {
                id: bulkButton
                objectName: "bulkDownload"
                text: "Bulk Download"
                visible: dlg.bulkDownloadVisible
                Layout.alignment: Qt.AlignHCenter
                onClicked: dlg.bulkDownload(bulkButton)
            }
            DialogShapedButton {
                objectName: "chunkStatus"
                text: "Chunk Download Status"
                visible: dlg.chunkStatusVisible
                Layout.alignment: Qt.AlignHCenter
                onClicked: dlg.showChunks()
            }
            DialogShapedButton {
                id: deleteButton
                objectName: "deleteMaps"
                text: "Delete Map(s)"
                highlighted: true
                visible: dlg.deleteVisible
                Layout.alignment: Qt.AlignHCenter
                onClicked: dlg.deleteMaps(deleteButton)
            }
        }
    }
}
