import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import com.orvane.ov 1.0

// The window of a 2D map: the chart painted in C++, input routed to its
// slots, the map-list and GPS-lock buttons and the scale bar.
CDVI_Zentile_Window {
    id: chartWindow
    focus: true

    readonly property DisplayViewPage page: parent as DisplayViewPage
    readonly property bool interactive_controls_visible: page ? page.interactive_controls_visible : false
    readonly property real interactive_control_opacity: page ? page.interactive_control_opacity : 0
    readonly property bool arranging_layout: page ? page.arranging : false

    function colorWithAlpha(color, alpha) {
        return Qt.rgba(color.r, color.g, color.b, alpha)
    }

    MultiPointTouchArea {
        id: touchArea
        objectName: "touchArea"
        anchors.fill: parent
        mouseEnabled: false
        property int numTouches: 0

        onTouchUpdated: (touchPoints) => {
            const points = touchPoints
            const n = points.length
            if (n > 2)
                return
            let cx = 0, cy = 0, dsq = 0
            if (n === 2) {
                const dx = points[0].x - points[1].x
                const dy = points[0].y - points[1].y
                cx = (points[0].x + points[1].x) / 2
                cy = (points[0].y + points[1].y) / 2
                dsq = dx * dx + dy * dy
            }
            const was = numTouches
            if (was === 0 && n === 1)
                chartWindow.onSingleTouchDown(points[0].x, points[0].y)
            else if (was === 1 && n === 0)
                chartWindow.onSingleTouchUp()
            else if (was === 1 && n === 1)
                chartWindow.onSingleTouchMove(points[0].x, points[0].y)
            else if (was < 2 && n === 2)
                chartWindow.onPinchBegin(cx, cy, dsq)
            else if (was === 2 && n === 2)
                chartWindow.onPinchMove(cx, cy, dsq)
            else if (was === 2 && n < 2)
                chartWindow.onPinchEnd()
            numTouches = n
        }
    }

    MouseArea {
        objectName: "mouseArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.MiddleButton | Qt.RightButton | Qt.TaskButton
        scrollGestureEnabled: true

        onPressed: (mouse) => {
            chartWindow.forceActiveFocus(Qt.MouseFocusReason)
            if (mouse.source !== Qt.MouseEventNotSynthesized) {
                mouse.accepted = false
                return
            }
            mouse.accepted = chartWindow.onPressed(mouse.button, mouse.x, mouse.y)
        }
        onPressAndHold: (mouse) => chartWindow.onPressAndHold(mouse.button, mouse.x, mouse.y)
        onReleased: (mouse) => chartWindow.onReleased(mouse.button, mouse.x, mouse.y)
        onPositionChanged: (mouse) => chartWindow.onMouseDragged(mouse.x, mouse.y)
        onWheel: (wheel) => chartWindow.onScrollGesture(wheel.pixelDelta, wheel.inverted)
    }

    MouseArea {
        objectName: "wheelArea"
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        scrollGestureEnabled: false
        property bool hasTrackPad: false

        onWheel: (wheel) => {
            const dx = wheel.angleDelta.x, dy = wheel.angleDelta.y
            const dsq = dx * dx + dy * dy
            if (dsq === 14400)
                hasTrackPad = false
            else if (dsq < 484)
                hasTrackPad = true
            if (!hasTrackPad)
                chartWindow.onMouseWheel(-dy, wheel.x, wheel.y)
            else
                chartWindow.onScrollGesture(Qt.point(dx, dy), true)
        }
    }

    EdgeButton {
        id: maplistButton
        objectName: "maplistButton"
        icon.source: "qrc:/OpenMap.svg"
        visible: chartWindow.interactive_controls_visible && !chartWindow.arranging_layout
        opacity: chartWindow.interactive_control_opacity * (hovered ? 0.9 : 0.8)
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.bottomMargin: chartWindow.safeAreaBottomLeft
        atBottom: true
        atLeft: true
        onClicked: chartWindow.onClickedMaps(maplistButton)
    }

    EdgeButton {
        id: gpsLockButton
        objectName: "gpsLockButton"
        icon.source: chartWindow.gpsLockedOn ? "qrc:/LockGPSon.svg" : "qrc:/LockGPS.svg"
        visible: chartWindow.interactive_controls_visible && !chartWindow.arranging_layout
        opacity: chartWindow.interactive_control_opacity * (hovered ? 0.9 : 0.8)
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: chartWindow.safeAreaBottomRight
        atBottom: true
        atRight: true
        onClicked: chartWindow.onClickedLockGPS()
    }

    Rectangle {
        objectName: "scaleBar"
        visible: chartWindow.scaleBarWidth > 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 25
        height: 25
        width: chartWindow.scaleBarWidth
        border.width: 1
        border.color: Material.foreground
        color: chartWindow.colorWithAlpha(Material.background, 0.5)

        Label {
            anchors.centerIn: parent
            text: chartWindow.scaleBarText
        }
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_M && !chartWindow.arranging_layout) {
            chartWindow.onClickedMaps(maplistButton)
            event.accepted = true
            return
        }
        event.accepted = chartWindow.onKeyPressed(event.key, event.modifiers)
    }
}
