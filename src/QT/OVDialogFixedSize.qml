import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.orvane.ov 1.0

// The frame of a dialog whose size follows its contents. The dialog file
// declares it as a direct child of its COVDialog root.
Item {
    id: dlgitem
    objectName: "dlgFixedSize"

    property string title: "Dialog"
    property var contents: Item { visible: false }
    property var footer: Item { visible: false }
    property bool isTransitioning: true
    property bool showAcceptButton: true
    property bool showRejectButton: true
    property bool showCloseButton: false
    property string help: ""
    property real margins: 15
    property real dlgWidth: Math.min(col.implicitWidth + 2 * margins, safeArea.width)
    property real dlgHeight: Math.min(col.implicitHeight + 2 * margins + 2 + title_contents.implicitHeight,
                                      safeArea.height)
    property real dlgX: (safeArea.width - dlgWidth) / 2
    property real dlgY: (safeArea.height - dlgHeight) / 2
    property real title_bar_height_ratio: dlgHeight > 0 ? title_contents.implicitHeight / dlgHeight : 0
    property real availableWidth: safeArea.width - 2 * margins
    property real availableHeight: safeArea.height - (2 * margins + 2)
    property real contentsWidth: availableWidth
    property bool draggable: true

    readonly property var dialog: parent

    signal accepted()
    signal rejected()

    function setExpanded() { state = "expanded" }
    function transitionStarts() { isTransitioning = true }
    function transitionEnds() {
        if (state === "collapsed")
            dlgitem.dialog.destroyDialog()
        else
            dlgitem.isTransitioning = false
    }
    function accept() { accepted(); dialog.closeDialog(0) }
    function reject() { rejected(); dialog.closeDialog(1) }

    x: 0
    y: 0
    width: Window.window ? Window.width : 1
    height: Window.window ? Window.height : 1

    Keys.onPressed: (event) => {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && dlgitem.showAcceptButton) {
            event.accepted = true
            accept()
        } else if ((event.key === Qt.Key_Escape || event.key === Qt.Key_Back)
                   && (dlgitem.showRejectButton || dlgitem.showCloseButton)) {
            event.accepted = true
            reject()
        } else if (event.key === Qt.Key_Tab) {
            event.accepted = true
            dlgitem.contents.forceActiveFocus()
        } else {
            event.accepted = false
        }
    }

    COperatingSystem { id: os }

    Rectangle {
        id: dim_background
        anchors.fill: parent
        color: "#808080"
        opacity: 0
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Item {
        id: safeArea
        objectName: "safeArea"
        x: dlgitem.dialog ? dlgitem.dialog.safeAreaLeft : 0
        y: dlgitem.dialog ? dlgitem.dialog.safeAreaTop : 0
        width: dlgitem.width - (dlgitem.dialog ? dlgitem.dialog.safeAreaLeft + dlgitem.dialog.safeAreaRight : 0)
        height: dlgitem.height - (dlgitem.dialog ? dlgitem.dialog.safeAreaTop + dlgitem.dialog.safeAreaBottom : 0)

        function onResized() {
            if (dlgbox.x > width - dlgbox.width)
                dlgbox.x = width - dlgbox.width
            if (dlgbox.y > height - dlgbox.height)
                dlgbox.y = height - dlgbox.height
        }
        onWidthChanged: if (dlgitem.dialog && dlgitem.dialog.changedPosition) Qt.callLater(onResized)
        onHeightChanged: if (dlgitem.dialog && dlgitem.dialog.changedPosition) Qt.callLater(onResized)

        DialogGlow {
            target: dlgbox
            radius: dlgbox.radius + 10
        }

        Rectangle {
            id: dlgbox
            objectName: "dlgbox"
            color: Material.background
            radius: 5
            border.width: 1
            border.color: Material.foreground

            Rectangle {
                id: title_box
                objectName: "titleBar"
                x: dlgbox.border.width
                y: dlgbox.border.width
                width: dlgbox.width - 2
                height: dlgitem.title_bar_height_ratio * dlgbox.height
                color: Material.primary
                radius: dlgbox.radius - 1
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: parent.height / 2
                    color: parent.color
                }
                DragHandler {
                    enabled: dlgitem.draggable
                    target: dlgbox
                    grabPermissions: PointerHandler.CanTakeOverFromItems
                    xAxis.minimum: 0
                    xAxis.maximum: safeArea.width - dlgbox.width
                    yAxis.minimum: 0
                    yAxis.maximum: safeArea.height - dlgbox.height
                    onActiveChanged: if (active) dlgitem.dialog.changedPosition = true
                }
            }

            RowLayout {
                id: title_contents
                anchors.fill: title_box
                spacing: 0
                visible: !dlgitem.isTransitioning

                DialogTitleButton {
                    id: close_button
                    objectName: "dialogBack"
                    visible: dlgitem.showRejectButton
                    usingTouch: os.usingTouch
                    Layout.leftMargin: 4
                    icon.source: hovered ? "qrc:/Rounded_Button_Arrow_Left_Red_n.svg"
                                         : "qrc:/Rounded_Arrow_Left_white_n.svg"
                    icon.color: "transparent"
                    onClicked: dlgitem.reject()
                }
                Label {
                    id: title_text
                    text: dlgitem.title
                    textFormat: Text.PlainText
                    color: "white"
                    font.bold: true
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    Layout.margins: 7
                    Layout.leftMargin: 10
                }
                DialogTitleButton {
                    id: help_button
                    visible: dlgitem.help.length > 0
                    usingTouch: os.usingTouch
                    Layout.rightMargin: 6
                    icon.source: "qrc:/Help.svg"
                    icon.color: hovered ? Material.accent : "white"
                    onClicked: dlgitem.dialog.onHelp(dlgitem.help)
                }
                DialogTitleButton {
                    id: ok_button
                    visible: dlgitem.showAcceptButton
                    usingTouch: os.usingTouch
                    Layout.rightMargin: 6
                    icon.source: "qrc:/checkmark.svg"
                    icon.color: "white"
                    faceColor: hovered ? Material.accent : "transparent"
                    faceBorder: hovered ? 1 : 0
                    onClicked: dlgitem.accept()
                }
                DialogTitleButton {
                    visible: dlgitem.showCloseButton
                    usingTouch: os.usingTouch
                    Layout.rightMargin: 6
                    objectName: "dialogClose"
                    // A white cross on the title bar; the red disc when hovered.
                    icon.source: hovered ? "qrc:/red_x.svg" : "qrc:/close_x.svg"
                    icon.color: "transparent"
                    onClicked: dlgitem.reject()
                }
            }

            ColumnLayout {
                id: col
                anchors.fill: parent
                anchors.margins: dlgitem.margins
                anchors.topMargin: title_box.y + title_box.height + dlgitem.margins
                visible: !dlgitem.isTransitioning

                ScrollView {
                    id: contentsScrollView
                    objectName: "dlgFocusScope"
                    focus: true
                    clip: true
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumWidth: Math.min(300, availableWidth)
                    Layout.preferredWidth: dlgitem.contents ? dlgitem.contents.width : 0
                    Layout.preferredHeight: dlgitem.contents ? dlgitem.contents.height : 0
                    contentWidth: dlgitem.contents ? dlgitem.contents.width : 0
                    contentHeight: dlgitem.contents ? dlgitem.contents.height : 0
                    Item {
                        id: contentsHolder
                        width: dlgitem.contents ? dlgitem.contents.width : 0
                        height: dlgitem.contents ? dlgitem.contents.height : 0
                    }
                }
                Item {
                    id: footerHolder
                    Layout.fillWidth: true
                    Layout.minimumWidth: dlgitem.footer ? dlgitem.footer.implicitWidth : 0
                    Layout.preferredWidth: dlgitem.footer ? dlgitem.footer.implicitWidth : 0
                    Layout.preferredHeight: dlgitem.footer ? dlgitem.footer.implicitHeight : 0
                }
            }
        }
    }

    Component.onCompleted: {
        dlgitem.contents.parent = contentsHolder
        dlgitem.footer.parent = footerHolder
    }

    Connections {
        target: dlgitem.dialog
        function onRemoveDialog() { dlgitem.state = "collapsed" }
    }

    state: "collapsed"
    states: [
        State {
            name: "collapsed"
            PropertyChanges {
                target: dlgbox
                x: dlgitem.dialog.origin.x - 10
                y: dlgitem.dialog.origin.y - 10
                width: 20
                height: 20
            }
            PropertyChanges { target: dim_background; opacity: 0 }
        },
        State {
            name: "expanded"
            PropertyChanges {
                target: dlgbox
                x: dlgitem.dlgX
                y: dlgitem.dlgY
                width: dlgitem.dlgWidth
                height: dlgitem.dlgHeight
            }
            PropertyChanges { target: dim_background; opacity: 0.5 }
        }
    ]
    transitions: Transition {
        SequentialAnimation {
            ScriptAction { script: dlgitem.transitionStarts() }
            NumberAnimation { properties: "x,y,width,height,opacity"; duration: 250; easing.type: Easing.Linear }
            ScriptAction { script: dlgitem.transitionEnds() }
        }
    }
}
