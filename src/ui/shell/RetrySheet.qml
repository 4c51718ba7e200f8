import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// The question before the saved audio of a meeting is transcribed again: a
// window-modal sheet over the main window (its transient parent), drawn with
// the theme in light and dark like the other sheets. "Transcribe again" is
// the default action (Return), "Cancel" the cancel action (Escape); closing
// the sheet any other way transcribes nothing.
Window {
    id: sheet

    // The meeting the question is about (its id as text).
    required property string meetingId

    // "Transcribe again": the meeting's id. The sheet closes either way.
    signal confirmed(string id)

    function confirm() {
        sheet.confirmed(sheet.meetingId)
        sheet.close()
    }

    objectName: "retrySheet"
    title: qsTr("Transcribe saved audio again?")
    width: 440
    height: content.implicitHeight + 48
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    flags: Qt.Sheet
    modality: Qt.WindowModal
    color: Theme.page
    visible: true

    ThemedPane {
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: sheet.close()
        Keys.onReturnPressed: sheet.confirm()
        Keys.onEnterPressed: sheet.confirm()

        ColumnLayout {
            id: content

            anchors.fill: parent
            anchors.margins: 24
            spacing: 14

            Text {
                objectName: "retryTitle"
                Layout.fillWidth: true
                text: sheet.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: 17
                font.weight: Font.Bold
                color: Theme.ink
            }
            Text {
                objectName: "retryMessage"
                Layout.fillWidth: true
                text: qsTr("This replaces transcript corrections and speaker names after successful transcription. You can restore the current version from Version history. Your notes stay unchanged.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodyFont
                color: Theme.body
            }
            RowLayout {
                Layout.topMargin: 6
                spacing: 8

                Item { Layout.fillWidth: true }
                PushButton {
                    objectName: "cancelRetry"
                    text: qsTr("Cancel")
                    onClicked: sheet.close()
                }
                PushButton {
                    objectName: "transcribeAgain"
                    text: qsTr("Transcribe again")
                    highlighted: true
                    onClicked: sheet.confirm()
                }
            }
        }
    }
}
