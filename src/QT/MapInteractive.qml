import QtQuick

// The chart window's input routing as signals: touch, mouse, wheel and
// trackpad, without buttons, scale bar or keys.
Item {
    id: interactive
    anchors.fill: parent

    signal singleTouchDown(real xPosition, real yPosition)
    signal singleTouchUp()
    signal singleTouchMove(real xPosition, real yPosition)
    signal pinchBegin(real centerX, real centerY, real distSquared)
    signal pinchMove(real centerX, real centerY, real distSquared)
    signal pinchEnd()
    signal mousePressed(int button, real X, real Y)
    signal mousePressAndHold(int button, real X, real Y)
    signal mouseReleased(int button, real X, real Y)
    signal mouseDragged(real X, real Y)
    signal mouseWheel(real zDelta, real X, real Y)
    signal trackpadScroll(point pixelDelta, bool inverted)

    MultiPointTouchArea {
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
                interactive.singleTouchDown(points[0].x, points[0].y)
            else if (was === 1 && n === 0)
                interactive.singleTouchUp()
            else if (was === 1 && n === 1)
                interactive.singleTouchMove(points[0].x, points[0].y)
            else if (was < 2 && n === 2)
                interactive.pinchBegin(cx, cy, dsq)
            else if (was === 2 && n === 2)
                interactive.pinchMove(cx, cy, dsq)
            else if (was === 2 && n < 2)
                interactive.pinchEnd()
            numTouches = n
        }
    }

    MouseArea {
        objectName: "mouseArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.MiddleButton | Qt.RightButton | Qt.TaskButton
        scrollGestureEnabled: true

        onPressed: (mouse) => {
            if (mouse.source !== Qt.MouseEventNotSynthesized) {
                mouse.accepted = false
                return
            }
            interactive.mousePressed(mouse.button, mouse.x, mouse.y)
        }
        onPressAndHold: (mouse) => interactive.mousePressAndHold(mouse.button, mouse.x, mouse.y)
        onReleased: (mouse) => interactive.mouseReleased(mouse.button, mouse.x, mouse.y)
        onPositionChanged: (mouse) => interactive.mouseDragged(mouse.x, mouse.y)
        onWheel: (wheel) => interactive.trackpadScroll(wheel.pixelDelta, wheel.inverted)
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
                interactive.mouseWheel(-dy, wheel.x, wheel.y)
            else
                interactive.trackpadScroll(Qt.point(dx, dy), true)
        }
    }
}
