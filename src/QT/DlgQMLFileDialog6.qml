import QtQuick
import QtQuick.Dialogs
import com.orvane.ov 1.0

// The file dialog behind the program's dialog mechanism: the item stays
// invisible, only the toolkit's file dialog shows.
CDlgQMLFileDialog {
    id: root

    FileDialog {
        id: dialog
        objectName: "fileDialog"
        modality: Qt.WindowModal
        onAccepted: {
            root.urls = dialog.selectedFiles
            root.filename = dialog.selectedFile
            root.directory = dialog.currentFolder
            root.closeDialog(0)
        }
        onRejected: root.closeDialog(-1)
    }

    function start(mode) {
        dialog.nameFilters = root.extensions
        dialog.fileMode = mode
        // The toolkit's dialog keeps "Open" on its button in every mode.
        dialog.acceptLabel = mode === FileDialog.SaveFile ? qsTr("Save") : qsTr("Open")
        dialog.currentFolder = root.directory
        if (mode === FileDialog.SaveFile)
            dialog.selectedFile = root.filename
        root.openToolkitDialog(dialog)
    }

    onOpenFile: start(FileDialog.OpenFile)
    onOpenMultiFile: start(FileDialog.OpenFiles)
    onSaveFile: start(FileDialog.SaveFile)
}
