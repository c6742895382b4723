import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A button against an edge or in a corner: its pill-shaped background is
// larger than the button and clipped, so it looks cut off by the edge.
Button {
    id: control
    hoverEnabled: true
    // A click leaves the keyboard where it was: the page keeps its keys.
    focusPolicy: Qt.NoFocus

    property bool atTop: false
    property bool atLeft: false
    property bool atBottom: false
    property bool atRight: false
    readonly property bool inCorner: (atLeft || atRight) && (atTop || atBottom)
    property real safeAreaInset: 0
    readonly property real insidePadding: inCorner ? 20 : 10
    readonly property real outsidePadding: inCorner ? safeAreaInset + 10 : safeAreaInset + 5

    topPadding: atTop ? outsidePadding : insidePadding
    bottomPadding: atBottom ? outsidePadding : insidePadding
    leftPadding: atLeft ? outsidePadding : insidePadding
    rightPadding: atRight ? outsidePadding : insidePadding
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0

    background: Item {
        clip: true
        implicitWidth: Math.max((control.atTop || control.atBottom) ? 60 : 0,
                                control.contentItem.implicitWidth + 16)
        implicitHeight: Math.max(60, control.contentItem.implicitHeight + 16)

        Rectangle {
            objectName: "pill"
            width: control.background.width * ((control.atLeft || control.atRight) ? 1.7 : 1)
            height: control.background.height * ((control.atTop || control.atBottom) ? 1.7 : 1)
            x: control.atLeft ? control.background.width - width : 0
            y: control.atTop ? control.background.height - height : 0
            radius: height / 2
            color: control.highlighted ? control.Material.accentColor : control.Material.backgroundColor
            border.color: control.Material.foreground
            border.width: control.pressed ? 3 : 1
        }
    }
}
