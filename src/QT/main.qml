import QtQuick
import QtQuick.Controls
import com.orvane.ov 1.0

ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    width: 1024
    height: 700
    visible: true
    title: qsTr("Orvanta")

    OrvaneAppModel {
        id: app
    }

    COperatingSystem {
        id: os
    }

    FocusScope {
        id: dlgParent
        objectName: "dlgParent"
        anchors.fill: parent
        z: 10
    }

    Label {
        objectName: "statusBanner"
        anchors.centerIn: parent
        // Alert texts carry names received over the air: shown as typed.
        textFormat: Text.PlainText
        text: app.statusMessage.length > 0 ? app.statusMessage : qsTr("Orvanta")
        font.pixelSize: 28
    }
}
