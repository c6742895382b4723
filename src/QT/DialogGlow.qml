pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material

// A soft glow around a dialog box, drawn as rings of fading outlines (no
// shader, so it draws on every renderer).
Item {
    id: glow
    property Item target
    property real radius: 15
    property real glowRadius: 10
    property color color: Qt.tint(Material.foreground, "#80808080")

    x: target ? target.x - glowRadius : 0
    y: target ? target.y - glowRadius : 0
    width: target ? target.width + 2 * glowRadius : 0
    height: target ? target.height + 2 * glowRadius : 0

    Repeater {
        model: 5
        Rectangle {
            required property int index
            readonly property real inset: index * glow.glowRadius / 5
            x: inset
            y: inset
            width: glow.width - 2 * inset
            height: glow.height - 2 * inset
            radius: Math.max(0, glow.radius - inset)
            color: "transparent"
            border.width: glow.glowRadius / 5
            border.color: glow.color
            opacity: 0.06 + 0.06 * index
        }
    }
}
