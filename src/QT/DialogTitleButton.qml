import QtQuick
import QtQuick.Controls

// A title-bar button of the dialog frames: a 25 x 25 face, and on a touch
// screen a 45 x 45 area around it.
Button {
    id: button
    property bool usingTouch: false
    property color faceColor: "transparent"
    property real faceBorder: 0

    hoverEnabled: true
    padding: 0
    topInset: usingTouch ? 10 : 0
    bottomInset: usingTouch ? 10 : 0
    leftInset: usingTouch ? 10 : 0
    rightInset: usingTouch ? 10 : 0
    leftPadding: leftInset
    rightPadding: rightInset
    topPadding: topInset
    bottomPadding: bottomInset
    display: AbstractButton.IconOnly
    icon.width: 25
    icon.height: 25
    focusPolicy: Qt.NoFocus
    background: Rectangle {
        implicitWidth: 25
        implicitHeight: 25
        radius: 3
        color: button.faceColor
        border.width: button.faceBorder
        border.color: "white"
    }
}
