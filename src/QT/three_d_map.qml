import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick3D as Q3D
import com.orvane.ov 1.0
import com.orvane.ov.threed

// The 3D map: three terrain layers (coarse, middle, fine) under one camera
// that glides to the places the program sets and follows the user's hand at
// once; mouse, wheel, touch and keys move the camera or, in lighting mode,
// the light; the map list and GPS lock buttons; the "3D Settings" panel.
// Each layer's mesh (ThreeDMapGeometry) is shown by a TerrainGeometry of the
// program's 3D plugin, which the engine loads with this file.
ThreeDMap {
    id: my3DMap
    focus: true

    readonly property DisplayViewPage page: parent as DisplayViewPage
    readonly property bool arranging_layout: page ? page.arranging : false
    readonly property bool adjustLighting: lightingButton.checked
    property real roughness: 0.6
    readonly property bool interactive_controls_visible: page ? page.interactive_controls_visible : false
    readonly property real interactive_control_opacity: page ? page.interactive_control_opacity : 0
    property bool interactive: true
    property real distanceToMove: 1

    function toRad(d) {
        return d * Math.PI / 180
    }

    function limitPitch(x) {
        return Math.max(-89.9, Math.min(my3DMap.cameraFOV / 3, x))
    }

    function setLighting(mX, mY) {
        const er = my3DMap.cameraRotation.toEulerAngles()
        const x = 2 * mX / width - 1
        const y = 2 * mY / height - 1
        const a = Math.atan2(x, y) * 180 / Math.PI + er.y
        const b = Math.max(Math.abs(x), Math.abs(y))
        const c = -90 * (1 - b)
        my3DMap.lightDirection = Q3D.Quaternion.fromEulerAngles(c, a, 0)
    }

    // The ground follows the pointer, turned with the camera's yaw.
    function dragBy(pos, dX, dY, yaw) {
        const dist = (100 + my3DMap.cameraHeight()) / 500
        const c = Math.cos(toRad(yaw)), s = Math.sin(toRad(yaw))
        return Qt.vector3d(pos.x - dist * (dY * s + dX * c), pos.y, pos.z - dist * (dY * c - dX * s))
    }

    // Size changes of one turn of the event loop give one onResized.
    onWidthChanged: if (width * height > 0) resizeTimer.restart()
    onHeightChanged: if (width * height > 0) resizeTimer.restart()

    Timer {
        id: resizeTimer
        interval: 0
        onTriggered: my3DMap.onResized()
    }

    onFlyThroughPausedChanged: {
        if (flyThroughPaused) {
            my3DMap.cameraPosition = smooth.smoothedCameraPosition
            my3DMap.cameraRotation = smooth.smoothedCameraRotation
        }
    }

    Keys.onPressed: (event) => {
        if (arranging_layout) {
            event.accepted = false
            return
        }
        const plain = !(event.modifiers & (Qt.ShiftModifier | Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
        const d = distanceToMove
        let lookRight = 0, lookUp = 0, moveX = 0, moveY = 0, climb = 0
        switch (event.key) {
        case Qt.Key_7:
        case Qt.Key_Home:
            distanceToMove = distanceToMove * 2
            event.accepted = true
            return
        case Qt.Key_1:
        case Qt.Key_End:
            distanceToMove = distanceToMove * 0.5
            event.accepted = true
            return
        case Qt.Key_Space:
        case Qt.Key_MediaPause:
        case Qt.Key_MediaPlay:
            my3DMap.onToggleFlyThough()
            event.accepted = true
            return
        case Qt.Key_4:
        case Qt.Key_Left:
            if (plain) lookRight = -1; else moveX = -d
            break
        case Qt.Key_6:
        case Qt.Key_Right:
            if (plain) lookRight = 1; else moveX = d
            break
        case Qt.Key_8:
        case Qt.Key_Up:
            if (plain) lookUp = 1; else moveY = -d
            break
        case Qt.Key_2:
        case Qt.Key_Down:
            if (plain) lookUp = -1; else moveY = d
            break
        case Qt.Key_9:
        case Qt.Key_Minus:
        case Qt.Key_Underscore:
            climb = d
            break
        case Qt.Key_3:
        case Qt.Key_Plus:
        case Qt.Key_Equal:
            climb = -d
            break
        default:
            event.accepted = false
            return
        }
        event.accepted = true
        my3DMap.interactive = true
        const er = my3DMap.cameraRotation.toEulerAngles()
        if (lookRight !== 0 || lookUp !== 0) {
            er.y -= 30 * lookRight * my3DMap.cameraFOV / height
            er.x = limitPitch(er.x + 30 * lookUp * my3DMap.cameraFOV / height)
            my3DMap.movingCameraInteractively()
            my3DMap.cameraRotation = Q3D.Quaternion.fromEulerAngles(er.x, er.y, 0)
        } else if (moveX !== 0 || moveY !== 0) {
            const dist = (100 + my3DMap.cameraHeight()) / 100
            const c = Math.cos(toRad(er.y)), s = Math.sin(toRad(er.y))
            const p = my3DMap.cameraPosition
            my3DMap.movingCameraInteractively()
            my3DMap.cameraPosition = Qt.vector3d(p.x + dist * (moveY * s + moveX * c), p.y,
                                                 p.z + dist * (moveY * c - moveX * s))
        } else {
            const dist = d * (100 + my3DMap.cameraHeight()) / 100
            const p = my3DMap.cameraPosition
            my3DMap.movingCameraInteractively()
            my3DMap.cameraPosition = Qt.vector3d(p.x, p.y + dist * (climb / d) * 0.5, p.z)
        }
        my3DMap.interactive = false
    }

    Item {
        id: smooth
        objectName: "smooth"
        anchors.fill: parent

        property vector3d smoothedCameraPosition: my3DMap.cameraPosition
        property quaternion smoothedCameraRotation: my3DMap.cameraRotation

        Behavior on smoothedCameraPosition {
            enabled: !my3DMap.interactive
            Vector3dAnimation { duration: 2000 }
        }
        Behavior on smoothedCameraRotation {
            enabled: !my3DMap.interactive
            Q3D.QuaternionAnimation { duration: 2000 }
        }

        Q3D.View3D {
            objectName: "skyView3d"
            anchors.fill: parent
            camera: camera1
            environment: Q3D.SceneEnvironment {
                backgroundMode: Q3D.SceneEnvironment.SkyBoxCubeMap
                skyBoxCubeMap: Q3D.CubeMapTexture {
                    source: "qrc:/skyLR.jpg;qrc:/skyLR.jpg;qrc:/skyT.jpg;qrc:/skyB.jpg;qrc:/skyFB.jpg;qrc:/skyFB.jpg"
                }
            }
            Q3D.PerspectiveCamera {
                id: camera1
                fieldOfView: my3DMap.cameraFOV
                fieldOfViewOrientation: my3DMap.width > my3DMap.height ? Q3D.PerspectiveCamera.Horizontal
                                                                       : Q3D.PerspectiveCamera.Vertical
                position: smooth.smoothedCameraPosition
                rotation: smooth.smoothedCameraRotation
                clipFar: 6000000.0
            }
            Q3D.DirectionalLight { rotation: my3DMap.lightDirection }
            Q3D.DirectionalLight { eulerRotation.x: -90; brightness: 0.1 }
            Q3D.Node {
                eulerRotation.x: -90
                scale: Qt.vector3d(1, 1, my3DMap.verticalExaggeration)
                Q3D.Model {
                    castsReflections: false
                    geometry: TerrainGeometry {
                        mesh: ThreeDMapGeometry { objectName: "coarseGeometry"; level: 5; numTiles: 3 }
                    }
                    materials: Q3D.PrincipledMaterial {
                        alphaMode: Q3D.PrincipledMaterial.Opaque
                        roughness: my3DMap.roughness
                        baseColor: "#D0E0D0"
                    }
                }
            }
        }

        Q3D.View3D {
            objectName: "middleView3d"
            anchors.fill: parent
            camera: camera2
            environment: Q3D.SceneEnvironment { backgroundMode: Q3D.SceneEnvironment.Transparent }
            Q3D.PerspectiveCamera {
                id: camera2
                fieldOfView: my3DMap.cameraFOV
                fieldOfViewOrientation: camera1.fieldOfViewOrientation
                position: smooth.smoothedCameraPosition
                rotation: smooth.smoothedCameraRotation
                clipFar: 6000000.0
            }
            Q3D.DirectionalLight { rotation: my3DMap.lightDirection }
            Q3D.DirectionalLight { eulerRotation.x: -90; brightness: 0.1 }
            Q3D.Node {
                eulerRotation.x: -90
                scale: Qt.vector3d(1, 1, my3DMap.verticalExaggeration)
                Q3D.Model {
                    castsReflections: false
                    geometry: TerrainGeometry {
                        mesh: ThreeDMapGeometry { objectName: "middleGeometry"; level: 2; numTiles: 3 }
                    }
                    materials: Q3D.PrincipledMaterial {
                        alphaMode: Q3D.PrincipledMaterial.Opaque
                        roughness: my3DMap.roughness
                        baseColorMap: Q3D.Texture {
                            flipV: true
                            sourceItem: ThreeDMapTexture { drawOverlays: false }
                        }
                    }
                }
            }
        }

        Q3D.View3D {
            objectName: "myView3d"
            anchors.fill: parent
            camera: camera3
            environment: Q3D.SceneEnvironment { backgroundMode: Q3D.SceneEnvironment.Transparent }
            Q3D.PerspectiveCamera {
                id: camera3
                objectName: "myCamera"
                fieldOfView: my3DMap.cameraFOV
                fieldOfViewOrientation: camera1.fieldOfViewOrientation
                position: smooth.smoothedCameraPosition
                rotation: smooth.smoothedCameraRotation
                clipFar: 6000000.0
            }
            Q3D.DirectionalLight { rotation: my3DMap.lightDirection }
            Q3D.DirectionalLight { eulerRotation.x: -90; brightness: 0.1 }
            Q3D.Node {
                eulerRotation.x: -90
                scale: Qt.vector3d(1, 1, my3DMap.verticalExaggeration)
                Q3D.Model {
                    castsReflections: false
                    geometry: TerrainGeometry {
                        mesh: ThreeDMapGeometry { objectName: "fineGeometry"; level: 0; numTiles: 3 }
                    }
                    materials: Q3D.PrincipledMaterial {
                        alphaMode: Q3D.PrincipledMaterial.Opaque
                        roughness: my3DMap.roughness
                        baseColorMap: Q3D.Texture {
                            flipV: true
                            sourceItem: ThreeDMapTexture { drawOverlays: true }
                        }
                    }
                }
            }
        }
    }

    MouseArea {
        id: mouseArea
        objectName: "mouseArea"
        anchors.fill: parent
        visible: !my3DMap.arranging_layout
        acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.MiddleButton
        property real dragFromX: 0
        property real dragFromY: 0

        onPressed: (mouse) => {
            my3DMap.forceActiveFocus(Qt.MouseFocusReason)
            dragFromX = mouse.x
            dragFromY = mouse.y
            if (my3DMap.adjustLighting)
                my3DMap.setLighting(mouse.x, mouse.y)
            else
                my3DMap.interactive = true
        }
        onReleased: my3DMap.interactive = false
        onPositionChanged: (mouse) => {
            const dX = mouse.x - dragFromX, dY = mouse.y - dragFromY
            dragFromX = mouse.x
            dragFromY = mouse.y
            if (my3DMap.adjustLighting) {
                my3DMap.setLighting(mouse.x, mouse.y)
                return
            }
            const er = my3DMap.cameraRotation.toEulerAngles()
            if (mouse.modifiers === Qt.NoModifier) {
                my3DMap.cameraPosition = my3DMap.dragBy(my3DMap.cameraPosition, dX, dY, er.y)
            } else {
                er.y += dX * my3DMap.cameraFOV / my3DMap.height
                er.x = my3DMap.limitPitch(er.x + dY * my3DMap.cameraFOV / my3DMap.height)
                my3DMap.cameraRotation = Q3D.Quaternion.fromEulerAngles(er.x, er.y, 0)
            }
        }
        onWheel: (wheel) => {
            const er = my3DMap.cameraRotation.toEulerAngles()
            const dist = (100 + my3DMap.cameraHeight()) * wheel.angleDelta.y / 3000
            const hdist = dist * Math.cos(my3DMap.toRad(er.x))
            const p = my3DMap.cameraPosition
            my3DMap.movingCameraInteractively()
            my3DMap.interactive = true
            my3DMap.cameraPosition = Qt.vector3d(p.x - hdist * Math.sin(my3DMap.toRad(er.y)),
                                                 p.y + dist * Math.sin(my3DMap.toRad(er.x)),
                                                 p.z - hdist * Math.cos(my3DMap.toRad(er.y)))
            my3DMap.interactive = false
        }
    }

    MultiPointTouchArea {
        id: touchArea
        objectName: "touchArea"
        anchors.fill: parent
        visible: !my3DMap.arranging_layout
        mouseEnabled: false
        property int numTouches: 0
        property real dragFromX: 0
        property real dragFromY: 0
        property real lastDsquared: 0
        property real lastAngle: 0
        property bool twoFingerTilting: false

        onTouchUpdated: (touchPoints) => {
            const n = touchPoints.length
            if (n > 2)
                return
            let dx = 0, dy = 0, cx = 0, cy = 0
            if (n === 2) {
                dx = touchPoints[0].x - touchPoints[1].x
                dy = touchPoints[0].y - touchPoints[1].y
                cx = (touchPoints[0].x + touchPoints[1].x) / 2
                cy = (touchPoints[0].y + touchPoints[1].y) / 2
            }
            if (n > 0 && numTouches === 0)
                my3DMap.interactive = true
            else if (n === 0 && numTouches > 0)
                my3DMap.interactive = false
            const er = my3DMap.cameraRotation.toEulerAngles()
            if (numTouches === 0 && n === 1) {
                my3DMap.forceActiveFocus(Qt.MouseFocusReason)
                if (my3DMap.adjustLighting)
                    my3DMap.setLighting(touchPoints[0].x, touchPoints[0].y)
                dragFromX = touchPoints[0].x
                dragFromY = touchPoints[0].y
            } else if (numTouches === 1 && n === 0) {
                // nothing
            } else if (numTouches === 1 && n === 1) {
                const tX = touchPoints[0].x, tY = touchPoints[0].y
                if (my3DMap.adjustLighting) {
                    my3DMap.setLighting(tX, tY)
                } else {
                    my3DMap.cameraPosition = my3DMap.dragBy(my3DMap.cameraPosition, tX - dragFromX, tY - dragFromY, er.y)
                }
                dragFromX = tX
                dragFromY = tY
            } else if (n === 2 && numTouches < 2) {
                dragFromX = cx
                dragFromY = cy
                lastDsquared = dx * dx + dy * dy
                lastAngle = Math.atan2(dy, dx)
                twoFingerTilting = lastDsquared < 20000
            } else if (n === 2 && numTouches === 2) {
                const dX = cx - dragFromX, dY = cy - dragFromY
                dragFromX = cx
                dragFromY = cy
                const dSquared = dx * dx + dy * dy
                const angle = Math.atan2(dy, dx)
                let pos = my3DMap.cameraPosition
                if (dSquared > 20000 && lastDsquared > 20000) {
                    twoFingerTilting = false
                    const h = 100 + my3DMap.cameraHeight()
                    const dist = h * 0.5 * (dSquared / lastDsquared - 1)
                    const hdist = dist * Math.cos(my3DMap.toRad(er.x))
                    pos = Qt.vector3d(pos.x - hdist * Math.sin(my3DMap.toRad(er.y)),
                                      pos.y + dist * Math.sin(my3DMap.toRad(er.x)),
                                      pos.z - hdist * Math.cos(my3DMap.toRad(er.y)))
                    let rot = (angle - lastAngle) * 180 / Math.PI
                    while (rot > 180) rot -= 360
                    while (rot < -180) rot += 360
                    if (er.x < -10) {
                        if (er.x > -80) {
                            const hd = my3DMap.cameraHeight() / Math.tan(my3DMap.toRad(er.x))
                            const side = hd * Math.sin(my3DMap.toRad(rot))
                            pos = Qt.vector3d(pos.x - side * Math.cos(my3DMap.toRad(er.y)), pos.y,
                                              pos.z + side * Math.sin(my3DMap.toRad(er.y)))
                        }
                        er.y += rot
                    }
                }
                if (twoFingerTilting) {
                    const dtilt = -dY * my3DMap.cameraFOV / my3DMap.height
                    er.x = my3DMap.limitPitch(er.x + dtilt)
                    const angleDown = my3DMap.cameraFOV * 0.2 - er.x
                    if (angleDown > 20) {
                        const h2 = my3DMap.cameraHeight() / Math.sin(my3DMap.toRad(angleDown))
                        const dd = h2 * Math.sin(my3DMap.toRad(dtilt))
                        const hd2 = dd * Math.sin(my3DMap.toRad(angleDown))
                        pos = Qt.vector3d(pos.x + hd2 * Math.sin(my3DMap.toRad(er.y)),
                                          pos.y - dd * Math.cos(my3DMap.toRad(angleDown)),
                                          pos.z + hd2 * Math.cos(my3DMap.toRad(er.y)))
                    }
                } else {
                    pos = my3DMap.dragBy(pos, dX, dY, er.y)
                }
                my3DMap.movingCameraInteractively()
                my3DMap.cameraPosition = pos
                my3DMap.cameraRotation = Q3D.Quaternion.fromEulerAngles(er.x, er.y, 0)
                lastDsquared = dSquared
                lastAngle = angle
            } else if (numTouches === 2 && n < 2) {
                twoFingerTilting = false
                if (n === 1) {
                    dragFromX = touchPoints[0].x
                    dragFromY = touchPoints[0].y
                }
            }
            numTouches = n
        }
    }

    MapControls {
        id: mapControls
        objectName: "mapcontrols"
        arranging: my3DMap.arranging_layout
        controlsShown: my3DMap.interactive_controls_visible
        controlOpacity: my3DMap.interactive_control_opacity
        gpsLockedOn: my3DMap.gpsLockedOn
        safeAreaBottomLeft: my3DMap.safeAreaBottomLeft
        safeAreaBottomRight: my3DMap.safeAreaBottomRight
        onGpsLockClicked: my3DMap.gpsLockedOn = true
        onGpsContextClicked: settingsDialog.visible = true
    }

    Rectangle {
        id: settingsDialog
        objectName: "settingsDialog"
        visible: false
        color: Material.background
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 5
        radius: 5
        width: settingsColumn.implicitWidth + 10
        height: settingsColumn.implicitHeight + 10

        ColumnLayout {
            id: settingsColumn
            x: 5
            y: 5

            RowLayout {
                spacing: 0
                Label {
                    text: "3D Settings"
                    font.bold: true
                    Layout.margins: 7
                    Layout.leftMargin: 10
                    Layout.fillWidth: true
                }
                ToolButton {
                    id: helpButton
                    icon.source: "qrc:/Help.svg"
                    icon.color: hovered ? Material.accent : Material.foreground
                    onClicked: my3DMap.onHelp("threeD")
                }
                RoundButton {
                    id: closeButton
                    objectName: "closeSettings"
                    Layout.margins: 0
                    Layout.rightMargin: 6
                    icon.source: "qrc:/red_x.svg"
                    icon.color: hovered ? Material.accent : "transparent"
                    onClicked: {
                        settingsDialog.visible = false
                        lightingButton.checked = false
                    }
                }
            }
            Button {
                id: lightingButton
                objectName: "lightingButton"
                text: "Lighting"
                checkable: true
            }
            RowLayout {
                Label { text: "Exaggeration: " }
                Label {
                    objectName: "exaggerationText"
                    text: my3DMap.verticalExaggeration.toFixed(1) + "x"
                }
            }
            Slider {
                id: verticalExaggerationSlider
                objectName: "verticalExaggerationSlider"
                from: 0
                to: Math.log(10)
                value: Math.log(my3DMap.verticalExaggeration)
                onMoved: my3DMap.verticalExaggeration = Math.exp(value)
            }
        }
    }
}
