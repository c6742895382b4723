import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_license_create {
    id: root

    function create() {
        root.onCreate(userField.text, passwordField.text, nameField.text, emailField.text, companyField.text,
                      saveBox.checked, newsBox.checked, createButton)
    }

    OVDialogFixedSize {
        id: frame
        title: "Create Account"
        help: "account"
        showAcceptButton: false
        showRejectButton: true
        contentsWidth: Math.min(frame.availableWidth, 340)

        contents: GridLayout {
            id: grid
            columns: 2
            columnSpacing: 6
            rowSpacing: 6
            width: frame.contentsWidth

            function returnKey() {
                if (passwordField.text.length === 0)
                    passwordField.forceActiveFocus()
                else if (retypeField.text !== passwordField.text)
                    retypeField.forceActiveFocus()
                else if (nameField.text.length === 0)
                    nameField.forceActiveFocus()
                else if (emailField.text.length === 0)
                    emailField.forceActiveFocus()
                else if (createButton.enabled)
                    root.create()
            }
            Keys.onReturnPressed: grid.returnKey()
            Keys.onEnterPressed: grid.returnKey()

            Label {
                id: userLabel
                text: "User ID: "
                Layout.alignment: Qt.AlignRight | Qt.AlignBaseline
            }
            TextField {
                id: userField
                objectName: "userField"
                text: root.username
                placeholderText: "Eg, johndoe1977"
                selectByMouse: true
                focus: root.username.length === 0
                rightPadding: userPaste.visible ? userPaste.width : 0
                Layout.topMargin: 4
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline
                PasteButton {
                    id: userPaste
                    field: userField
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
                echoMode: TextInput.Password
                selectByMouse: true
                focus: root.username.length > 0
                rightPadding: passwordPaste.visible ? passwordPaste.width : 0
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline
                PasteButton {
                    id: passwordPaste
                    field: passwordField
                    onPasted: retypeField.forceActiveFocus()
                }
            }

            Label {
                objectName: "lengthHint"
                text: "Password must be at least 6 characters"
                color: "red"
                visible: retypeField.activeFocus && passwordField.text.length < 6
                horizontalAlignment: Text.AlignRight
                Layout.columnSpan: 2
                Layout.fillWidth: true
            }

            Label {
                text: "Re-type PW: "
                Layout.alignment: Qt.AlignRight | Qt.AlignBaseline
            }
            TextField {
                id: retypeField
                objectName: "retypeField"
                echoMode: TextInput.Password
                selectByMouse: true
                rightPadding: retypePaste.visible ? retypePaste.width : 0
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline
                PasteButton {
                    id: retypePaste
                    field: retypeField
                }
            }

            Label {
                objectName: "matchHint"
                text: "Re-typed password does not match"
                color: "red"
                visible: nameField.activeFocus && retypeField.text !== passwordField.text
                horizontalAlignment: Text.AlignRight
                Layout.columnSpan: 2
                Layout.fillWidth: true
            }

            Label {
                text: "Full Name: "
                Layout.alignment: Qt.AlignRight | Qt.AlignBaseline
            }
            TextField {
                id: nameField
                objectName: "nameField"
                selectByMouse: true
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline
            }

            Label {
                id: emailLabel
                text: "Email address: "
                Layout.alignment: Qt.AlignRight | Qt.AlignBaseline
            }
            TextField {
                id: emailField
                objectName: "emailField"
                placeholderText: "Required for account recovery"
                inputMethodHints: Qt.ImhEmailCharactersOnly
                selectByMouse: true
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline
            }

            Label {
                text: "Company/Org: "
                Layout.alignment: Qt.AlignRight | Qt.AlignBaseline
            }
            TextField {
                id: companyField
                objectName: "companyField"
                placeholderText: "(if any)"
                selectByMouse: true
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline
            }

            CheckBox {
                id: saveBox
                objectName: "saveBox"
                checked: false
                Layout.alignment: Qt.AlignRight
                Layout.rightMargin: -10
            }
            Label {
                text: "Save Password"
                Layout.alignment: Qt.AlignVCenter
            }

            CheckBox {
                id: newsBox
                objectName: "newsBox"
                checked: true
                Layout.alignment: Qt.AlignRight
                Layout.rightMargin: -10
            }
            Label {
                text: "Send product news and updates"
                wrapMode: Text.Wrap
                Layout.maximumWidth: frame.contentsWidth - emailLabel.implicitWidth
                Layout.alignment: Qt.AlignVCenter
            }

            Item { implicitWidth: 1; implicitHeight: 1 }
            DialogShapedButton {
                id: createButton
                objectName: "createButton"
                opacity: enabled ? 1 : 0.4
                text: "  Create Account  "
                highlighted: true
                enabled: nameField.text.length > 0 && emailField.text.length > 0 && userField.text.length > 0
                         && passwordField.text.length > 0 && retypeField.text === passwordField.text
                onClicked: root.create()
            }

            Item { implicitWidth: 1; implicitHeight: 1 }
            Label {
                objectName: "statusLabel"
                text: root.status
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                Layout.maximumWidth: frame.contentsWidth - emailLabel.implicitWidth
            }

            Item { implicitWidth: 1; implicitHeight: 1 }
            ToolButton {
                objectName: "privacyButton"
                text: "Our privacy policy"
                flat: true
                font.capitalization: Font.MixedCase
                Material.foreground: Material.Blue
                onClicked: Qt.openUrlExternally(root.privacyURL)
            }
        }
    }
}
