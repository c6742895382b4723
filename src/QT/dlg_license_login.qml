import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_license_login {
    id: root

    function signIn() {
        root.onLogin(userField.text, passwordField.text, saveBox.checked)
    }

    COperatingSystem { id: os }

    OVDialogFixedSize {
        id: frame
        title: "Sign-in"
        help: "account"
        showAcceptButton: false
        showRejectButton: true

        contents: GridLayout {
            id: grid
            columns: 2
            columnSpacing: 6
            rowSpacing: 8

            function returnKey() {
                if (signInButton.enabled)
                    root.signIn()
                else
                    passwordField.forceActiveFocus()
            }
            Keys.onReturnPressed: grid.returnKey()
            Keys.onEnterPressed: grid.returnKey()

            Label {
                text: "User Name: "
                Layout.alignment: Qt.AlignRight | Qt.AlignBaseline
            }
            TextField {
                id: userField
                objectName: "userField"
                text: root.username
                selectByMouse: true
                focus: root.username.length === 0
                rightPadding: userPaste.visible ? userPaste.width : 0
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline

                PasteButton {
                    id: userPaste
                    objectName: "userPaste"
                    field: userField
                    allowed: root.showPasteButton
                    onPasted: passwordField.forceActiveFocus()
                }
            }

            Label {
                text: "Password: "
                Layout.alignment: Qt.AlignRight | Qt.AlignBaseline
            }
            TextField {
                id: passwordField
                objectName: "passwordField"
                text: root.password
                echoMode: TextInput.Password
                selectByMouse: true
                focus: root.username.length > 0
                rightPadding: (passwordPaste.visible ? passwordPaste.width : 0) + (eyeButton.visible ? eyeButton.width : 0)
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline

                PasteButton {
                    id: passwordPaste
                    objectName: "passwordPaste"
                    field: passwordField
                    allowed: root.showPasteButton
                }
                ToolButton {
                    id: eyeButton
                    objectName: "eyeButton"
                    anchors.right: passwordField.right
                    anchors.bottom: passwordField.bottom
                    padding: 2
                    focusPolicy: Qt.NoFocus
                    display: AbstractButton.IconOnly
                    icon.source: "qrc:/eye.svg"
                    icon.color: pressed ? Material.accent : Material.foreground
                    icon.width: 24
                    icon.height: 24
                    visible: !os.isIOS && passwordField.text.length > 0 && passwordField.echoMode === TextInput.Password
                    onPressed: passwordField.echoMode = TextInput.Normal
                }
            }

            CheckBox {
                id: saveBox
                objectName: "saveBox"
                checked: root.savedPassword
                Layout.alignment: Qt.AlignRight
                Layout.rightMargin: -10
            }
            Label {
                text: "Save Password"
                Layout.alignment: Qt.AlignVCenter
            }

            Item { implicitWidth: 1; implicitHeight: 1 }
            DialogShapedButton {
                id: signInButton
                objectName: "signInButton"
                opacity: enabled ? 1 : 0.4
                text: "  Sign-In  "
                highlighted: true
                enabled: userField.text.length > 0 && passwordField.text.length > 0
                onClicked: root.signIn()
            }

            Item {
                visible: root.status.length > 0
                implicitWidth: 1
                implicitHeight: 1
            }
            Label {
                objectName: "statusLabel"
                visible: root.status.length > 0
                text: root.status
                textFormat: Text.PlainText
            }

            Item { implicitWidth: 1; implicitHeight: 10 }
            Item { implicitWidth: 180; implicitHeight: 10 }

            Label {
                text: "New Users: "
                Layout.alignment: Qt.AlignRight | Qt.AlignBaseline
            }
            DialogShapedButton {
                id: createButton
                objectName: "createButton"
                text: "Create Account"
                Layout.alignment: Qt.AlignBaseline
                onClicked: root.onCreateAccount(userField.text, createButton)
            }

            Label {
                text: "Forgotten: "
                Layout.alignment: Qt.AlignRight | Qt.AlignBaseline
            }
            DialogShapedButton {
                objectName: "resetButton"
                text: "Reset Password"
                Layout.alignment: Qt.AlignBaseline
                onClicked: Qt.openUrlExternally(root.forgotURL)
            }
        }
    }
}
