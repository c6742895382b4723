import QtQuick
import QtQuick.Controls

// The full-window overlay while the application works: it dims the window,
// spins an indicator and swallows all pointer and key input.
FocusScope {
    id: busy
    x: 0
    y: 0
    width: parent ? parent.width : 1
    height: parent ? parent.height : 1
    visible: false
    state: "notbusy"

    Rectangle {
        id: dim_background
        anchors.fill: parent
        color: "#808080"
        opacity: 0
    }

    BusyIndicator {
        id: busyIndicator
        anchors.centerIn: parent
        running: false
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Keys.onPressed: (event) => { event.accepted = true }

    function beginChange() {
        if (state === "busy") {
            visible = true
            forceActiveFocus()
        } else {
            busyIndicator.running = false
        }
    }

    function endChange() {
        if (state === "busy")
            busyIndicator.running = true
        else
            visible = false
    }

    states: [
        State { name: "notbusy"; PropertyChanges { dim_background.opacity: 0 } },
        State { name: "busy"; PropertyChanges { dim_background.opacity: 0.5 } }
    ]

    transitions: Transition {
        SequentialAnimation {
            ScriptAction { script: busy.beginChange() }
            NumberAnimation { target: dim_background; property: "opacity"; duration: 200; easing.type: Easing.Linear }
            ScriptAction { script: busy.endChange() }
        }
    }
}
