import QtQuick
import QtQuick.Controls
import com.orvane.ov 1.0
import "qrc:/QT"

// A list-style dialog on the resizable frame, for the frame's tests.
CDlg_Rename {
    id: root
    OVDialogVariableSize {
        id: frame
        title: root.title
        showAcceptButton: false
        showMenuButton: true
        margins: 2
        dlgWidth: Math.min(500, availableWidth)
        dlgHeight: Math.min(400, availableHeight)
        contents: ListView {
            width: frame.contentsWidth
            height: frame.contentsHeight
            model: 30
            delegate: Label { text: "Row " + modelData; padding: 6 }
        }
    }
}
