import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

// The user's screen layouts, pages, layers and items as one tree; a tap opens
// the menu of a node, the menu button the menu of the whole layout.
CDlg_pages_list {
    id: dlg

    OVDialogVariableSize {
        id: frame
        title: "Pages List"
        help: "gettingStarted_pages"
        showAcceptButton: false
        showMenuButton: true
        margins: 2
        dlgWidth: Math.min(350, availableWidth)
        dlgHeight: Math.min(700, availableHeight)
        onMenuButtonClicked: (menu_button) => dlg.menuButtonClicked(menu_button)

        contents: ColumnLayout {
            width: frame.contentsWidth
            height: frame.contentsHeight

            CTreeModel {
                id: treemodel
                objectName: "treemodel"
                onClickedItem: (index, item) => dlg.itemSelected(index, item)
                onRightClickedItem: (index, item) => dlg.itemSelected(index, item)
            }

            CustomTreeView {
                id: tree
                objectName: "pagesTree"
                model: treemodel
                focus: true
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: contentHeight
            }
        }
    }
}
