import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

// The map list: the charts on the device or the maps of the shop, covering
// the view or anywhere, as a tree; choosing one opens it.
CDlg_map_list {
    id: dlg

    component ButtonCheckable: Button {
        id: checkButton
        checkable: true
        font.bold: checked
        background: Rectangle {
            radius: 0
            color: checkButton.checked ? checkButton.palette.highlight : checkButton.palette.button
            border.color: checkButton.palette.mid
            border.width: 1
        }
    }

    OVDialogVariableSize {
        id: frame
        title: "Map List"
        help: "mapList"
        showAcceptButton: false
        showRejectButton: true
        showMenuButton: true
        margins: 2
        dlgWidth: Math.min(600, availableWidth)
        dlgHeight: Math.min(850, availableHeight)
        onMenuButtonClicked: (menu_button) => dlg.menuButtonClicked(menu_button)

        readonly property bool wide: availableWidth > 460
        readonly property real scopeSpacing: contentsWidth > 450 ? 10 + (contentsWidth - 450) / 10 : 10

        contents: ColumnLayout {
            width: frame.contentsWidth
            height: frame.contentsHeight

            RowLayout {
                objectName: "scopeRow"
                spacing: frame.scopeSpacing
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                Layout.leftMargin: 2 + frame.scopeSpacing
                Layout.rightMargin: 2 + frame.scopeSpacing

                Label {
                    text: "Scope:"
                    visible: frame.availableWidth > 545
                }
                ButtonCheckable {
                    objectName: "mapsOnDevice"
                    text: frame.wide ? "Maps on Device" : "Maps on\nDevice"
                    checked: !dlg.show_ovs
                    leftInset: 0
                    rightInset: 0
                    Layout.fillWidth: true
                    onClicked: { checked = Qt.binding(() => !dlg.show_ovs); dlg.clickedMapsOnDevice() }
                }
                ButtonCheckable {
                    objectName: "myOnlineMaps"
                    text: frame.wide ? "My Online Maps" : "My Online\nMaps"
                    checked: dlg.show_ovs && dlg.my_maps_only
                    leftInset: 0
                    rightInset: 0
                    Layout.fillWidth: true
                    onClicked: { checked = Qt.binding(() => dlg.show_ovs && dlg.my_maps_only); dlg.clickedMyOnlineMaps() }
                }
                ButtonCheckable {
                    objectName: "shop"
                    text: "Tavrindel"
                    checked: dlg.show_ovs && !dlg.my_maps_only
                    leftInset: 0
                    rightInset: 0
                    Layout.fillWidth: true
                    onClicked: { checked = Qt.binding(() => dlg.show_ovs && !dlg.my_maps_only); dlg.clickedOVS() }
                }
            }

            RowLayout {
                objectName: "coverageRow"
                Layout.fillWidth: true
                Layout.leftMargin: 15
                Layout.rightMargin: 15

                Label { text: frame.wide ? "Maps Covering:" : "Covering:" }
                Item { Layout.fillWidth: true; Layout.maximumWidth: 20 }
                ButtonCheckable {
                    objectName: "currentView"
                    text: "Current View"
                    checked: !dlg.showing_all
                    onClicked: { checked = Qt.binding(() => !dlg.showing_all); dlg.clickedMapsAtView() }
                }
                Item { Layout.fillWidth: true; Layout.maximumWidth: 20 }
                ButtonCheckable {
                    objectName: "everywhere"
                    text: "Everywhere"
                    checked: dlg.showing_all
                    onClicked: { checked = Qt.binding(() => dlg.showing_all); dlg.clickedMapsEverywhere() }
                }
            }

            RowLayout {
                objectName: "searchRow"
                visible: dlg.showing_all && (!dlg.my_maps_only || !dlg.show_ovs)
                Layout.fillWidth: true
                Layout.leftMargin: 15
                Layout.rightMargin: 15

                TextField {
                    id: searchField
                    objectName: "searchField"
                    text: dlg.searchString
                    selectByMouse: true
                    placeholderText: dlg.show_ovs ? "Placename, Publisher or Keyword" : "Map Name"
                    rightPadding: clearButton.visible ? clearButton.width : 6
                    Layout.fillWidth: true
                    Layout.preferredWidth: 200
                    Layout.minimumWidth: 100
                    // The scope buttons empty the search text.
                    Connections {
                        target: dlg
                        function onFilterChanged() {
                            if (searchField.text !== dlg.searchString)
                                searchField.text = dlg.searchString
                        }
                    }
                    Keys.onReturnPressed: dlg.clickedSearch(searchField.text)
                    Keys.onEnterPressed: dlg.clickedSearch(searchField.text)
                    onDisplayTextChanged: if (displayText.length === 0) dlg.clickedSearch("")

                    Button {
                        id: clearButton
                        objectName: "clearButton"
                        text: " ✖ "
                        flat: true
                        background: null
                        padding: 4
                        anchors.right: searchField.right
                        anchors.verticalCenter: searchField.verticalCenter
                        visible: searchField.displayText.length > 0
                        onClicked: searchField.text = ""
                    }
                }
                DialogShapedButton {
                    id: searchButton
                    objectName: "searchButton"
                    text: "Search"
                    highlighted: true
                    enabled: searchField.displayText.length > 2
                    opacity: enabled ? 1 : 0.4
                    onClicked: dlg.clickedSearch(searchField.text)
                }
            }

            CTreeModel {
                id: treemodel
                objectName: "treemodel"
                onClickedItem: (index, item) => dlg.itemSelected(index, item)
                onClickedItemButton: (index, item) => dlg.clickedItemButton(index, item)
            }

            CustomTreeView {
                id: tree
                objectName: "mapTree"
                model: treemodel
                focus: true
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.maximumWidth: frame.availableWidth
            }
        }
    }
}
