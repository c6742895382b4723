import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.orvane.ov 1.0

// The edge buttons of the 3D map (map list, GPS lock) and an optional scale
// bar, over the enclosing 3D map. M opens the map list; other keys pass
// on to the map.
Item {
    id: root
    anchors.fill: parent
    focus: true

    signal clickedMaps(Item button)
    signal gpsContextClicked(Item button)
    signal keyPressed(int key)

    property real scaleBarWidth: 0
    property string scaleBarText: ""

    // What the enclosing map tells: whether the page is being arranged,
    // the controls' visibility and opacity, the GPS lock and the insets.
    property bool arranging: false
    property bool controlsShown: false
    property real controlOpacity: 0
    property bool gpsLockedOn: false
    property real safeAreaBottomLeft: 0
    property real safeAreaBottomRight: 0
    readonly property bool controlsVisible: controlsShown && !arranging
    signal gpsLockClicked()

    function colorWithAlpha(color, alpha) {
        return Qt.rgba(color.r, color.g, color.b, alpha)
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_M && !root.arranging) {
            root.clickedMaps(maplistButton)
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    EdgeButton {
        id: maplistButton
        objectName: "maplistButton"
        icon.source: "qrc:/OpenMap.svg"
        visible: root.controlsVisible
        opacity: root.controlOpacity * (hovered ? 0.9 : 0.8)
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.safeAreaBottomLeft
        atBottom: true
        atLeft: true
        onClicked: root.clickedMaps(maplistButton)
    }

    EdgeButton {
        id: gpsLockButton
        objectName: "gpsLockButton"
        icon.source: root.gpsLockedOn ? "qrc:/LockGPSon.svg" : "qrc:/LockGPS.svg"
        visible: root.controlsVisible
        opacity: root.controlOpacity * (hovered ? 0.9 : 0.8)
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.safeAreaBottomRight
        atBottom: true
        atRight: true
        onClicked: root.gpsLockClicked()
        onPressAndHold: root.gpsContextClicked(gpsLockButton)

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton | Qt.TaskButton
            onPressed: root.gpsContextClicked(gpsLockButton)
        }
    }

    Rectangle {
        objectName: "scaleBar"
        visible: root.scaleBarWidth > 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 25
        height: 25
        width: root.scaleBarWidth
        border.width: 1
        border.color: Material.foreground
        color: root.colorWithAlpha(Material.background, 0.5)

        Label {
            anchors.centerIn: parent
            text: root.scaleBarText
        }
    }
}
