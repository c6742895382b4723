import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

// The ways of storing a chunked chart ahead of time, and the whole-chart
// download.
CDlg_bulk_download {
    id: dlg

    OVDialogFixedSize {
        id: frame
        title: "Bulk Download"
        help: "downloadingMaps"
        showAcceptButton: false
        showRejectButton: false
        showCloseButton: true

        contents: ColumnLayout {
            spacing: 15
            width: Math.min(frame.availableWidth, 300)

            Label {
                text: "The best way to bulk download this map is to use the route operations menu."
                font.bold: true
                wrapMode: Text.WordWrap
                Layout.preferredWidth: 300
                Layout.maximumWidth: frame.availableWidth
            }
            Label {
                text: "You can download the area of map you need along a planned route, or you can use a route as an outline and download all the enclosed area of the map."
                wrapMode: Text.WordWrap
                Layout.preferredWidth: 300
                Layout.maximumWidth: frame.availableWidth
            }
            Label {
                text: "Many topo maps are extremely large (many GB). However, you may like to try downloading the whole map, by clicking the button below."
                visible: dlg.downloadWholeMapVisible
                wrapMode: Text.WordWrap
                Layout.preferredWidth: 300
                Layout.maximumWidth: frame.availableWidth
            }
            DialogShapedButton {
                id: wholeButton
                objectName: "downloadWholeMap"
                text: "Download whole map"
                visible: dlg.downloadWholeMapVisible
                Layout.alignment: Qt.AlignHCenter
                onClicked: dlg.downloadWholeMap(wholeButton)
            }
            Label {
                text: "This map has limited download options. Try downloading along a planned route."
                visible: !dlg.downloadWholeMapVisible
                wrapMode: Text.WordWrap
                Layout.preferredWidth: 300
                Layout.maximumWidth: frame.availableWidth
            }
        }
    }
}
