import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

// The overlay list: every mark, route and track by category, with a search
// field; the rows' check boxes show or hide the objects on the charts.
CDlg_overlay_list {
    id: dlg

    OVDialogVariableSize {
        id: frame
        title: "Overlay List"
        help: "overlaysList"
        showAcceptButton: false
        showRejectButton: true
        showMenuButton: true
        margins: 2
        dlgWidth: Math.min(500, availableWidth)
        dlgHeight: Math.min(700, availableHeight)
        onMenuButtonClicked: (menu_button) => dlg.menuButtonClicked(menu_button)

        contents: ColumnLayout {
            width: frame.contentsWidth
            height: frame.contentsHeight

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 9
                Layout.leftMargin: 10
                Layout.rightMargin: 25

                Image {
                    source: "qrc:/Search_Magnifying_Glass_n.svg"
                    sourceSize.width: 24
                    sourceSize.height: 24
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                }
                TextField {
                    id: searchText
                    objectName: "searchText"
                    placeholderText: qsTr("Search overlays")
                    selectByMouse: true
                    Layout.fillWidth: true
                    onTextChanged: dlg.onSearchChanged(text)
                    onAccepted: focus = false
                    onEditingFinished: focus = false
                }
                Button {
                    objectName: "clearSearch"
                    text: "✖"
                    flat: true
                    background: null
                    visible: searchText.displayText.length > 0
                    onClicked: {
                        searchText.text = ""
                        searchText.forceActiveFocus()
                    }
                }
            }

            CTreeModel {
                id: treemodel
                objectName: "treemodel"
                onClickedItem: (index, item) => dlg.itemSelected(index, item)
                onDoubleClickedItem: (index, item) => dlg.itemDoubleClicked(index, item)
                onRightClickedItem: (index, item) => dlg.onRightClickedItem(index, item)
                onClickedCheckbox: (index) => dlg.onClickedCheckbox(index)
            }

            CustomTreeView {
                id: tree
                objectName: "overlayTree"
                model: treemodel
                focus: true
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: contentHeight
            }
        }
    }
}
