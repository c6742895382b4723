import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt.labs.settings
import com.orvane.ov 1.0

// The program's one window: two page items that slide, the edge buttons,
// the controls' fade-out, the screen lock, the status banner, the parent of
// every dialog, the busy overlay and the screen dimmer.
ApplicationWindow {
    id: main_window
    objectName: "main_window"
    // Shown from Component.onCompleted, once the saved size and place are
    // set: a window shown first and resized after can be exposed, and laid
    // out, between its new width and its new height.
    visible: false
    title: qsTr("Orvanta")
    width: 1024
    height: 768
    font.pixelSize: 15
    font.capitalization: Font.MixedCase
    visibility: theApp.fullScreen ? Window.FullScreen : Window.AutomaticVisibility
    Material.theme: material_theme === 0 ? Material.Light : (material_theme === 1 ? Material.Dark : Material.System)

    property CDisplayViewPage current_page: dv_page1
    property int material_theme: 2
    property real interactive_control_opacity: 1.0
    readonly property bool interactive_controls_visible: interactive_control_opacity > 0.1
    property real unlock_button_opacity: 0
    property bool locked_screen: false
    property bool hiden_lock_button: true
    property bool hiden_controls: false
    property int fade_duration: 3000
    property bool inactivityTimeoutEnabled: true
    property bool pageTransitionInProgress: false

    COperatingSystem {
        id: system
    }

    OrvaneAppModel {
        id: theApp
        darkTheme: main_window.Material.theme === Material.Dark

        onFinishSlide: {
            dv_page1_animation.complete()
            dv_page2_animation.complete()
        }
        onTransition: (old_item, new_item, slide_direction) => {
            new_item.x = main_window.width * slide_direction
            new_item.my_animation.to = 0
            old_item.my_animation.to = main_window.width * -slide_direction
            old_item.my_animation.start()
            new_item.my_animation.start()
            main_window.pageTransitionInProgress = true
            main_window.current_page = new_item
        }
        onEnableInactivityTimeout: (enable_timeout) => {
            main_window.inactivityTimeoutEnabled = enable_timeout
            if (enable_timeout) {
                main_window.setInteractiveTimer()
                displayViewScope.forceActiveFocus()
            } else {
                main_window.stopInteractiveTimer()
            }
        }
        onSetInteractive: main_window.setInteractiveTimer()
        onThemeChanged: {
            dv_page1.onThemeChanged()
            dv_page2.onThemeChanged()
        }
        onScreenLocked: {
            main_window.locked_screen = true
            main_window.setInteractiveTimer()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.tint(main_window.Material.backgroundColor, "#40808080")
    }

    FocusScope {
        id: displayViewScope
        objectName: "displayViewScope"
        anchors.fill: parent
        focus: true

        DisplayViewPage {
            id: dv_page1
            objectName: "dv_page1"
            property NumberAnimation my_animation: dv_page1_animation
            interactive_controls_visible: main_window.interactive_controls_visible
            interactive_control_opacity: main_window.interactive_control_opacity
            fullScreen: theApp.fullScreen
            onLeaveFullScreen: main_window.leaveFullScreen()
            width: main_window.width
            height: main_window.height
            x: 0
            y: 0
            focus: true
        }
        DisplayViewPage {
            id: dv_page2
            objectName: "dv_page2"
            property NumberAnimation my_animation: dv_page2_animation
            interactive_controls_visible: main_window.interactive_controls_visible
            interactive_control_opacity: main_window.interactive_control_opacity
            fullScreen: theApp.fullScreen
            onLeaveFullScreen: main_window.leaveFullScreen()
            width: main_window.width
            height: main_window.height
            x: -main_window.width
            y: 0
        }

        Keys.onPressed: (event) => {
            switch (event.key) {
            case Qt.Key_PageDown:
            case Qt.Key_MediaNext:
                theApp.nextPage()
                event.accepted = true
                break
            case Qt.Key_PageUp:
            case Qt.Key_MediaPrevious:
                theApp.previousPage()
                event.accepted = true
                break
            case Qt.Key_Q:
                if (!theApp.showDoneButton) {
                    theApp.onMenuButtonClicked(mainMenuButton)
                    event.accepted = true
                }
                break
            case Qt.Key_L:
                if (!main_window.current_page.arranging) {
                    theApp.showOverlaysList(overlaysButton)
                    event.accepted = true
                }
                break
            }
        }
    }

    NumberAnimation {
        id: dv_page1_animation
        target: dv_page1
        property: "x"
        duration: 200
        easing.type: Easing.Linear
        to: 0
        onFinished: {
            main_window.setInteractiveTimer()
            if (to !== 0)
                theApp.detachItem(dv_page1)
            else
                dv_page1.animationFinished()
            main_window.pageTransitionInProgress = false
        }
    }
    NumberAnimation {
        id: dv_page2_animation
        target: dv_page2
        property: "x"
        duration: 200
        easing.type: Easing.Linear
        to: 0
        onFinished: {
            if (to !== 0)
                theApp.detachItem(dv_page2)
            else
                dv_page2.animationFinished()
        }
    }

    EdgeButton {
        id: mainMenuButton
        objectName: "mainMenuButton"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.topMargin: main_window.current_page.safeAreaTopLeft
        atTop: true
        atLeft: true
        icon.source: "qrc:/menubutton.svg"
        visible: main_window.interactive_controls_visible && !theApp.showDoneButton
        opacity: main_window.interactive_control_opacity * (hovered ? 0.9 : 0.8)
        onClicked: theApp.onMenuButtonClicked(mainMenuButton)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton | Qt.TaskButton
            onPressed: theApp.onMenuButtonClicked(mainMenuButton)
        }
    }
    EdgeButton {
        id: doneButton
        objectName: "doneButton"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.topMargin: main_window.current_page.safeAreaTopLeft
        atTop: true
        atLeft: true
        text: qsTr("Done")
        font.bold: true
        highlighted: true
        visible: theApp.showDoneButton
        onClicked: theApp.onDoneButton()
    }
    EdgeButton {
        id: overlaysButton
        objectName: "overlaysButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: main_window.current_page.safeAreaTopRight
        atTop: true
        atRight: true
        icon.source: "qrc:/Overlays.svg"
        visible: main_window.interactive_controls_visible && !main_window.current_page.arranging
        opacity: main_window.interactive_control_opacity * (hovered ? 0.9 : 0.8)
        onClicked: theApp.onOverlaysButtonClicked(overlaysButton)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton | Qt.TaskButton
            onPressed: theApp.onOverlaysButtonClicked(overlaysButton)
        }
    }
    EdgeButton {
        id: pagesButton
        objectName: "pagesButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: main_window.current_page.safeAreaTopRight
        atTop: true
        atRight: true
        text: qsTr("Pages")
        font.bold: true
        highlighted: true
        visible: main_window.current_page.arranging
        onClicked: theApp.onPagesButton(pagesButton)
    }
    EdgeButton {
        id: pageBackButton
        objectName: "pageBackButton"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        atLeft: true
        safeAreaInset: main_window.current_page.safeAreaLeft
        text: "<<"
        visible: main_window.interactive_controls_visible && theApp.hasPages
        enabled: !main_window.pageTransitionInProgress
        opacity: main_window.interactive_control_opacity * (hovered ? 0.9 : 0.7)
        onClicked: theApp.previousPage()
    }
    EdgeButton {
        id: pageForwardButton
        objectName: "pageForwardButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        atRight: true
        safeAreaInset: main_window.current_page.safeAreaRight
        text: ">>"
        visible: main_window.interactive_controls_visible && theApp.hasPages
        enabled: !main_window.pageTransitionInProgress
        opacity: main_window.interactive_control_opacity * (hovered ? 0.9 : 0.7)
        onClicked: theApp.nextPage()
    }

    Rectangle {
        id: statusBanner
        objectName: "statusBanner"
        visible: theApp.statusText !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        y: 15 + main_window.current_page.safeAreaTop
        // As wide as the text laid out without wrapping (rounded up, or the
        // last word wraps), the close button beside it.
        width: Math.min(Math.ceil(statusMeasure.implicitWidth) + 32, main_window.width - 100)
        height: Math.max(statusMessage.contentHeight + 6, 24)
        color: "#C0C0C0C0"
        radius: 6

        Text {
            id: statusMeasure
            visible: false
            textFormat: Text.PlainText
            text: theApp.statusText
            font: statusMessage.font
        }
        Text {
            id: statusMessage
            objectName: "statusMessage"
            x: 3
            width: statusBanner.width - 30
            anchors.verticalCenter: parent.verticalCenter
            // Alert texts carry names received over the air: shown as typed.
            textFormat: Text.PlainText
            text: theApp.statusText
            font: main_window.font
            color: main_window.Material.foreground
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            horizontalAlignment: Text.AlignHCenter
        }
        Button {
            objectName: "statusClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 4
            anchors.rightMargin: 8
            visible: main_window.interactive_controls_visible
            hoverEnabled: true
            // A click leaves the keyboard with the pages: the button goes
            // with the banner, and a focus it took would go nowhere.
            focusPolicy: Qt.NoFocus
            icon.source: "qrc:/red_x.svg"
            icon.width: 16
            icon.height: 16
            // The red disc with its white cross, brighter when hovered.
            icon.color: "transparent"
            opacity: hovered ? 1 : 0.8
            padding: 0
            topInset: 0
            bottomInset: 0
            leftInset: 0
            rightInset: 0
            background: Item {
                implicitWidth: 16
                implicitHeight: 16
            }
            onClicked: theApp.clearStatusText()
        }
    }

    MultiPointTouchArea {
        objectName: "lockTouchBlocker"
        anchors.fill: parent
        visible: main_window.locked_screen
        mouseEnabled: false
        onPressed: main_window.setInteractiveTimer()
    }

    MouseArea {
        objectName: "inputWatcher"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: main_window.locked_screen
        onPressed: (mouse) => {
            main_window.setInteractiveTimer()
            mouse.accepted = main_window.locked_screen
        }
        onWheel: (wheel) => { wheel.accepted = main_window.locked_screen }
    }

    DelayButton {
        id: unlock_button
        objectName: "unlock_button"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 15
        text: qsTr("Unlock")
        delay: 500
        opacity: main_window.unlock_button_opacity
        visible: main_window.unlock_button_opacity > 0.1
        onActivated: {
            main_window.locked_screen = false
            progress = 0
            main_window.setInteractiveTimer()
        }
    }

    FocusScope {
        id: dlgParent
        objectName: "dlgParent"
        x: 0
        y: 0
        width: 0
        height: 0
    }

    AppBusy {
        id: appBusy
        objectName: "appBusy"
        state: theApp.appBusy ? "busy" : "notbusy"
    }

    Rectangle {
        id: screen_dimmer_overlay
        objectName: "screen_dimmer_overlay"
        anchors.fill: parent
        color: "black"
        opacity: theApp.screenDimmer
        visible: theApp.screenDimmer > 0
        enabled: false
    }

    Timer {
        id: hideControlsTimer
        interval: theApp.uiControlsTimeout_ms
        repeat: false
        onTriggered: {
            if (!main_window.inactivityTimeoutEnabled)
                return
            main_window.fade_duration = 3000
            fade_unlock_in.stop()
            fade_unlock_out.start()
            main_window.hiden_lock_button = true
            fade_controls_in.stop()
            fade_controls_out.start()
            main_window.hiden_controls = true
        }
    }

    NumberAnimation {
        id: fade_controls_out
        target: main_window
        property: "interactive_control_opacity"
        to: 0
        duration: main_window.fade_duration
        easing.type: Easing.Linear
    }
    NumberAnimation {
        id: fade_controls_in
        target: main_window
        property: "interactive_control_opacity"
        to: 1
        duration: main_window.fade_duration
        easing.type: Easing.Linear
    }
    NumberAnimation {
        id: fade_unlock_out
        target: main_window
        property: "unlock_button_opacity"
        to: 0
        duration: main_window.fade_duration
        easing.type: Easing.Linear
    }
    NumberAnimation {
        id: fade_unlock_in
        target: main_window
        property: "unlock_button_opacity"
        to: 1
        duration: main_window.fade_duration
        easing.type: Easing.Linear
    }

    LoggingCategory {
        id: placementLog
        name: "ov.app"
    }

    Settings {
        id: settings
        property alias theme: main_window.material_theme
        property alias uiTimeout: theApp.uiControlsTimeout_ms
    }

    // Wake: brings the controls back (or, while locked, the Unlock button)
    // and restarts the countdown.
    function setInteractiveTimer() {
        fade_duration = 200
        if (locked_screen) {
            if (hiden_lock_button) {
                fade_unlock_out.stop()
                fade_unlock_in.start()
                hiden_lock_button = false
            }
            if (!hiden_controls) {
                fade_controls_in.stop()
                fade_controls_out.start()
                hiden_controls = true
            }
        } else {
            if (hiden_controls) {
                fade_controls_out.stop()
                fade_controls_in.start()
                hiden_controls = false
            }
            if (!hiden_lock_button) {
                fade_unlock_in.stop()
                fade_unlock_out.start()
                hiden_lock_button = true
            }
        }
        if (inactivityTimeoutEnabled)
            hideControlsTimer.restart()
    }

    // Hold: wake, and no countdown until the hold ends.
    function stopInteractiveTimer() {
        setInteractiveTimer()
        hideControlsTimer.stop()
    }

    function ensureValidWindowPosition() {
        if (!system.isDesktop || theApp.fullScreen
                || (main_window.visibility !== Window.Windowed && main_window.visibility !== Window.Hidden))
            return
        const availableWidth = Screen.desktopAvailableWidth
        const availableHeight = Screen.desktopAvailableHeight
        const storedDesktopWidth = Number(settings.value("desktopAvailableWidth", 0))
        const storedDesktopHeight = Number(settings.value("desktopAvailableHeight", 0))
        const storedX = Number(settings.value("x", 0))
        const storedY = Number(settings.value("y", 0))
        const valid = storedDesktopWidth === availableWidth && storedDesktopHeight === availableHeight
        if (valid) {
            main_window.x = storedX
            main_window.y = storedY
            main_window.width = Number(settings.value("w", 0))
            main_window.height = Number(settings.value("h", 0))
        }
        if (main_window.width < 300)
            main_window.width = 300
        if (main_window.height < 300)
            main_window.height = 300
        if (main_window.width > availableWidth)
            main_window.width = availableWidth
        if (main_window.height > availableHeight)
            main_window.height = availableHeight
        // A stored place that lies wholly off the desktop (a screen that is
        // gone) is not restored: the window would be out of reach.
        const reachable = storedX < Screen.virtualX + availableWidth && storedX + main_window.width > Screen.virtualX
                       && storedY < Screen.virtualY + availableHeight && storedY + main_window.height > Screen.virtualY
        if (valid && reachable) {
            main_window.x = storedX
            main_window.y = storedY
        } else {
            main_window.x = Math.trunc(Screen.width / 2 - main_window.width / 2)
            main_window.y = Math.trunc(Screen.height / 2 - main_window.height / 2)
        }
        console.debug(placementLog, "window placement: stored for a desktop of %1x%2, this one %3x%4: %5x%6 at %7,%8"
                      .arg(storedDesktopWidth).arg(storedDesktopHeight)
                      .arg(availableWidth).arg(availableHeight).arg(main_window.width).arg(main_window.height)
                      .arg(main_window.x).arg(main_window.y))
    }

    function leaveFullScreen() {
        theApp.fullScreen = false
        main_window.visibility = Window.Windowed
    }

    function saveScreenLayout() {
        if (system.isDesktop && !theApp.fullScreen && main_window.visibility === Window.Windowed) {
            settings.setValue("x", main_window.x)
            settings.setValue("y", main_window.y)
            settings.setValue("w", main_window.width)
            settings.setValue("h", main_window.height)
            settings.setValue("desktopAvailableWidth", Screen.desktopAvailableWidth)
            settings.setValue("desktopAvailableHeight", Screen.desktopAvailableHeight)
        }
        settings.setValue("windowMaximized", main_window.visibility === Window.Maximized)
    }

    onVisibilityChanged: ensureValidWindowPosition()
    onWidthChanged: theApp.widthOrHeightChanged()
    onHeightChanged: theApp.widthOrHeightChanged()
    // The window stays until everything is saved, and while a failed save
    // is told; the program then ends, as by the menu's Quit.
    onClosing: (close) => {
        close.accepted = false
        theApp.quitFromWindow()
    }

    onActiveFocusItemChanged: {
        if (activeFocusItem && activeFocusItem === contentItem.parent)
            contentItem.forceActiveFocus()
    }

    Component.onCompleted: {
        ensureValidWindowPosition()
        if (system.isDesktop && String(settings.value("windowMaximized", false)) === "true")
            main_window.visibility = Window.Maximized
        else
            main_window.visible = true
        setInteractiveTimer()
        theApp.attachCurrentPageToItem(dv_page1, dv_page2)
    }
}
