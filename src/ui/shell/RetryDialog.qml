import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// The confirmation before the saved audio of a meeting is transcribed
// again, over the window's content.
Dialog {
    id: dialog

    // The meeting awaiting confirmation; "" while none does.
    property string meetingId
    signal confirmed(string id)

    function ask(id) {
        dialog.meetingId = id
        dialog.open()
    }

    modal: true
    width: 420
    padding: 20
    title: qsTr("Transcribe saved audio again?")
    onRejected: dialog.meetingId = ""
    background: Rectangle {
        radius: 12
        color: Theme.page
        border.width: 1
        border.color: Theme.line
    }

    contentItem: Text {
        text: qsTr("This replaces transcript corrections and speaker names after successful transcription. You can restore the current version from Version history. Your notes stay unchanged.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Qt.font({ family: Theme.fontFamily, pixelSize: 13 })
        color: Theme.body
    }

    footer: DialogButtonBox {
        Button {
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "transcribeAgain"
            text: qsTr("Transcribe again")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onAccepted: {
        const id = dialog.meetingId
        dialog.meetingId = ""
        dialog.confirmed(id)
    }
}
