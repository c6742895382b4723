// A gauge ring drawn item by item, each mark a Rectangle and each label a
// Text placed and turned the way the ring's layout describes, at the angles
// of the ring it is given: what the ring's painter is compared with, pixel
// by pixel.
import QtQuick

Item {
    id: reference

    required property Item ring
    readonly property real r: ring.outerRadius

    width: 2 * r
    height: width

    component Mark: Rectangle {
        id: mark
        required property real modelData
        property real inset: 0
        antialiasing: true
        color: reference.ring.tickmarkColor
        x: reference.r
        y: inset
        transform: Rotation {
            origin.x: 0
            origin.y: reference.r - mark.inset
            angle: mark.modelData - (mark.width / reference.r) * 90 / Math.PI
        }
    }

    Repeater {
        model: reference.ring.tickmarkAngles
        delegate: Mark {
            width: reference.ring.tickmarkSize.width
            height: reference.ring.tickmarkSize.height
            inset: reference.ring.tickmarkInset
        }
    }
    Repeater {
        model: reference.ring.minorTickmarkAngles
        delegate: Mark {
            width: reference.ring.minorTickmarkSize.width
            height: reference.ring.minorTickmarkSize.height
            inset: reference.ring.minorTickmarkInset
        }
    }
    Repeater {
        model: reference.ring.labelAngles
        delegate: Text {
            id: label
            required property real modelData
            required property int index
            readonly property real screenAngle: (modelData - 90) * Math.PI / 180
            readonly property real distance: reference.r - reference.ring.labelInset
            text: String(reference.ring.labelValues[index])
            font.pixelSize: reference.ring.labelPixelSize
            color: reference.ring.tickmarkColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            antialiasing: true
            x: reference.r - width / 2 + distance * Math.cos(screenAngle)
            y: reference.r - height / 2 + distance * Math.sin(screenAngle)
        }
    }
}
