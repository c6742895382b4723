import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A text button with a hand-drawn shape: fully rounded, or with small
// rounded corners; the highlighted one in the accent colour.
Button {
    id: button
    property bool fullyRounded: true

    leftPadding: fullyRounded ? 10 : 5
    rightPadding: fullyRounded ? 10 : 5
    topPadding: 8
    bottomPadding: 8
    font.capitalization: Font.MixedCase

    contentItem: Label {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: button.highlighted ? "white" : Material.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 36
        radius: button.fullyRounded ? height / 2 : 4
        color: button.highlighted ? (button.down ? Qt.darker(Material.accent, 1.2) : Material.accent)
                                  : (button.down ? Qt.rgba(0.5, 0.5, 0.5, 0.35) : Qt.rgba(0.5, 0.5, 0.5, 0.18))
        border.width: button.visualFocus ? 2 : 0
        border.color: Material.accent
    }
}
