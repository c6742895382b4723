import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import com.orvane.ov 1.0

// A push button with an icon and a label; it fades with the window's controls.
DisplayViewButton {
    id: buttonItem
    width: 100
    height: 100
    clip: true

    readonly property bool interactive_controls_visible: parent ? parent.interactive_controls_visible : false
    readonly property real interactive_control_opacity: parent ? parent.interactive_control_opacity : 0
    color: Material.foreground

    RoundButton {
        id: roundButton
        objectName: "button"
        anchors.centerIn: parent
        text: buttonItem.label
        width: buttonItem.width
        height: Math.min(80, buttonItem.height)
        radius: Math.min(10, buttonItem.height / 10)
        visible: buttonItem.interactive_controls_visible
        opacity: buttonItem.interactive_control_opacity
        enabled: buttonItem.enabled
        onClicked: buttonItem.onClicked()

        readonly property bool iconOnly: buttonItem.icon !== "" && (width - buttonItem.iconWidth) < height

        contentItem: Item {
            id: row
            Item {
                id: iconCell
                visible: buttonItem.icon !== ""
                height: row.height
                width: Math.max(buttonItem.iconWidth,
                                Math.min(3 * buttonItem.iconWidth, roundButton.iconOnly ? row.width : row.width - labelText.implicitWidth))
                x: roundButton.iconOnly ? (row.width - width) / 2 : 0
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.horizontalCenter: roundButton.iconOnly ? parent.horizontalCenter : undefined
                    anchors.right: roundButton.iconOnly ? undefined : parent.right
                    source: buttonItem.icon
                    width: buttonItem.iconWidth
                    sourceSize.width: buttonItem.iconWidth
                    fillMode: Image.PreserveAspectFit
                }
            }
            Text {
                id: labelText
                objectName: "label"
                visible: buttonItem.label !== "" && !roundButton.iconOnly
                x: iconCell.visible ? iconCell.width + 4 : 0
                width: row.width - x
                height: row.height
                text: buttonItem.label
                font: roundButton.font
                opacity: buttonItem.enabled ? 1.0 : 0.3
                color: buttonItem.enabled ? buttonItem.color : "grey"
                horizontalAlignment: buttonItem.icon !== "" ? Text.AlignLeft : Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                wrapMode: Text.Wrap
            }
        }

        background: Rectangle {
            radius: roundButton.radius
            color: buttonItem.Material.background
            opacity: roundButton.hovered ? 1 : 0.8
            border.color: buttonItem.enabled ? buttonItem.Material.foreground : "grey"
            border.width: roundButton.pressed ? 3 : 1
        }
    }
}
