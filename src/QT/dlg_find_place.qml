import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

// Finds a place name of the chart's database, a mark, route or track, or a
// typed position, and shows the chosen one on the map.
CDlgFindPlace {
    id: dlg

    OVDialogVariableSize {
        id: frame
        title: "Find Place"
        help: "gettingStarted_search"
        showAcceptButton: false
        dlgWidth: Math.min(350, availableWidth)
        dlgHeight: Math.min(500, availableHeight)

        contents: ColumnLayout {
            width: frame.contentsWidth
            height: frame.contentsHeight

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 15
                Layout.rightMargin: 15

                Image {
                    source: "qrc:/Search_Magnifying_Glass_n.svg"
                    sourceSize.width: 24
                    sourceSize.height: 24
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                }
                TextField {
                    id: searchField
                    objectName: "searchField"
                    focus: true
                    selectByMouse: true
                    Layout.fillWidth: true
                    Layout.preferredWidth: 200
                    Layout.minimumWidth: 100
                    text: dlg.searchString
                    // Return leaves the keyboard here: what is typed next
                    // goes on into the search.
                    onTextChanged: dlg.onChangedSearch(text)
                }
                Button {
                    objectName: "clearSearch"
                    text: "✖"
                    flat: true
                    visible: searchField.text.length > 0
                    background: Rectangle {
                        radius: width / 2
                        color: "transparent"
                    }
                    onClicked: {
                        searchField.text = ""
                        searchField.forceActiveFocus()
                    }
                }
            }

            CTreeModel {
                id: treemodel
                objectName: "treemodel"
                onClickedItem: (index, item) => dlg.itemSelected(index, item)
            }

            CustomTreeView {
                id: tree
                objectName: "placesTree"
                model: treemodel
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }
    }
}
