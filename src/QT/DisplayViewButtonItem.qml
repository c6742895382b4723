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

    // The page item's controls state, which follows the window's fade-out.
    readonly property DisplayViewPage page: parent as DisplayViewPage
    readonly property bool interactive_controls_visible: page ? page.interactive_controls_visible : false
    readonly property real interactive_control_opacity: page ? page.interactive_control_opacity : 0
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

        readonly property bool hasIcon: buttonItem.icon !== ""
        readonly property bool iconOnly: hasIcon && (width - buttonItem.iconWidth) < height
        readonly property bool showsLabel: buttonItem.label !== "" && !iconOnly
        readonly property real rowWidth: width - leftPadding - rightPadding
        readonly property real labelWidth: showsLabel ? Math.min(labelMetrics.advanceWidth, rowWidth) : 0
        readonly property real iconCellWidth: hasIcon ? Math.max(buttonItem.iconWidth,
                                                                 Math.min(3 * buttonItem.iconWidth, rowWidth - labelWidth)) : 0

        TextMetrics {
            id: labelMetrics
            font: roundButton.font
            text: buttonItem.label
        }

        contentItem: Item {
            Item {
                objectName: "iconCell"
                visible: roundButton.hasIcon
                height: parent.height
                width: roundButton.iconCellWidth
                x: roundButton.iconOnly ? (parent.width - width) / 2 : 0
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    x: roundButton.iconOnly ? (parent.width - width) / 2 : parent.width - width
                    source: buttonItem.icon
                    width: buttonItem.iconWidth
                    sourceSize.width: buttonItem.iconWidth
                    fillMode: Image.PreserveAspectFit
                }
            }
            Text {
                objectName: "label"
                visible: roundButton.showsLabel
                x: roundButton.hasIcon ? roundButton.iconCellWidth : 0
                width: parent.width - x
                height: parent.height
                text: buttonItem.label
                textFormat: Text.PlainText
                font: roundButton.font
                opacity: buttonItem.enabled ? 1.0 : 0.3
                color: buttonItem.enabled ? buttonItem.color : "grey"
                horizontalAlignment: roundButton.hasIcon ? Text.AlignLeft : Text.AlignHCenter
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
