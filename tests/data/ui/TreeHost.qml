import QtQuick
import com.orvane.ov 1.0
import "qrc:/QT"

// A list dialog's contents, reduced to the tree list and its model.
Item {
    width: 400
    height: 300

    CTreeModel {
        id: treemodel
        objectName: "treemodel"
    }

    CustomTreeView {
        objectName: "tree"
        anchors.fill: parent
        model: treemodel
    }
}
