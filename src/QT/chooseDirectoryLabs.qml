import QtQuick
import QtQuick.Dialogs
import com.orvane.ov 1.0

// The folder chooser behind the program's dialog mechanism: the item stays
// invisible, only the toolkit's folder dialog shows, at once.
CDlgChooseFolder {
    id: root

    FolderDialog {
        id: dialog
        objectName: "folderDialog"
        modality: Qt.WindowModal
        onAccepted: {
            root.directory = dialog.selectedFolder
            root.closeDialog(0)
        }
        onRejected: root.closeDialog(1)
    }

    Component.onCompleted: {
        dialog.currentFolder = root.directory
        root.openToolkitDialog(dialog)
    }
}
