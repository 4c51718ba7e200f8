import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Text

// Recently deleted as the main window's page: the deleted meetings with the
// day each was recorded and the day it will be erased, "Restore" and
// "Erase now…" per row, "Erase all now…", and the erase confirmation.
Item {
    id: view

    // A RecentlyDeletedModel.
    required property var deleted

    // A button outlined in the theme's line colour; `danger` draws its
    // label in the recording red.
    component OutlineButton: ThemedButton {
        id: button
        property bool danger: false
        implicitHeight: 30
        verticalPadding: 6
        leftPadding: 12
        rightPadding: 12
        opacity: enabled ? 1 : 0.5
        contentItem: Text {
            text: button.text
            textFormat: Text.PlainText
            font: Theme.bodyFont
            color: button.danger ? Theme.rec : Theme.ink
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 7
            color: button.down ? Theme.band : "transparent"
            border.width: 1
            border.color: Theme.line
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "deletedHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 48
            Layout.rightMargin: 48
            Layout.topMargin: 40
            Layout.bottomMargin: 24
            spacing: 24

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    text: qsTr("Recently deleted")
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 44
                    font.weight: Font.ExtraBold
                    font.letterSpacing: -1.4
                    color: Theme.ink
                }
                Text {
                    Layout.fillWidth: true
                    text: view.deleted.note
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    color: Theme.muted
                }
            }
            OutlineButton {
                objectName: "eraseAllButton"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 14
                enabled: !view.deleted.empty
                danger: true
                text: qsTr("Erase all now…")
                onClicked: view.deleted.askEraseAll()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.line
        }

        // Nothing deleted.
        Item {
            objectName: "nothingHere"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: view.deleted.empty

            Column {
                anchors.centerIn: parent
                spacing: 8
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 36
                    height: 36
                    name: "trash"
                    color: Theme.faint
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Nothing here")
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    color: Theme.ink
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Meetings you delete appear here for 30 days.")
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    color: Theme.muted
                }
            }
        }

        PlainListView {
            id: list
            objectName: "deletedList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !view.deleted.empty
            clip: true
            model: view.deleted
            leftMargin: 36
            rightMargin: 36
            ScrollBar.vertical: ScrollBar {}

            delegate: Item {
                id: item
                required property string meetingId
                required property string title
                required property string dateLine
                width: list.width - list.leftMargin - list.rightMargin
                implicitHeight: itemRow.implicitHeight + 12 + 1

                RowLayout {
                    id: itemRow
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    y: 6
                    spacing: 14

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        PlainText {
                            Layout.fillWidth: true
                            text: item.title
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: Theme.ink
                        }
                        PlainText {
                            objectName: "dateLine"
                            Layout.fillWidth: true
                            text: item.dateLine
                            elide: Text.ElideRight
                            font: Theme.captionFont
                            color: Theme.muted
                        }
                    }
                    OutlineButton {
                        objectName: "restoreButton"
                        text: qsTr("Restore")
                        description: item.title
                        onClicked: view.deleted.restore(item.meetingId)
                    }
                    ThemedButton {
                        id: eraseButton

                        objectName: "eraseButton"
                        text: qsTr("Erase now…")
                        description: item.title
                        verticalPadding: 6
                        horizontalPadding: 8
                        background: null
                        contentItem: Text {
                            text: eraseButton.text
                            textFormat: Text.PlainText
                            font: Theme.bodyFont
                            color: Theme.rec
                            verticalAlignment: Text.AlignVCenter
                        }
                        onClicked: view.deleted.askErase(item.meetingId)
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.line
                }
            }
        }
    }

    Dialog {
        id: confirmation
        objectName: "eraseConfirmation"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 380
        modal: true
        title: view.deleted.confirmTitle
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        palette.window: Theme.page
        palette.windowText: Theme.ink
        palette.text: Theme.ink
        palette.button: Theme.band
        palette.buttonText: Theme.ink
        onClosed: view.deleted.cancelErase()

        contentItem: Text {
            text: view.deleted.confirmMessage
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Theme.bodyFont
            color: Theme.body
        }
        footer: DialogButtonBox {
            PushButton {
                objectName: "cancelEraseButton"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            PushButton {
                objectName: "confirmEraseButton"
                text: view.deleted.confirmButton
                palette.buttonText: Theme.rec
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: view.deleted.confirmErase()
            }
        }
        onRejected: view.deleted.cancelErase()
    }

    // The confirmation is shown exactly while meetings await it.
    Connections {
        target: view.deleted
        function onErasingChanged() {
            if (view.deleted.confirming)
                confirmation.open()
            else
                confirmation.close()
        }
    }
}
