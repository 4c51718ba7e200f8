import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Notes

// The steps after a recording (audio, transcript, notes) of the Summary tab.
ColumnLayout {
    id: root

    // A SummaryTabModel.
    required property var summary
    property var store
    property var engines
    property string meetingId

    spacing: 0

    Eyebrow {
        Layout.bottomMargin: 10
        caption: qsTr("After you stopped")
    }

    // One row per step, made once for each place: a new report of the
    // same steps (a download's progress) updates the rows in place, so a
    // spinner keeps turning and an open tooltip stays open.
    Repeater {
        model: root.summary.steps.length

        StepRow {
            required property int index
            readonly property var step: root.summary.steps[index] ?? {}
            objectName: "stepRow"
            Layout.fillWidth: true
            stepState: step.state ?? "waiting"
            title: step.title ?? ""
            detail: step.detail ?? ""
            last: step.last ?? false
            accessory: step.accessory === "cancel" ? cancelButton
                       : step.accessory === "writeNotes" ? writeNotes : null
        }
    }

    Component {
        id: cancelButton
        ThemedButton {
            id: cancelNotes

            objectName: "cancelNotesButton"
            text: qsTr("Cancel")
            onClicked: root.summary.cancelNotes()
            contentItem: Text {
                text: cancelNotes.text
                textFormat: Text.PlainText
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 13 })
                color: Theme.muted
            }
            background: null
        }
    }

    Component {
        id: writeNotes
        WriteNotesButton {
            compact: true
            store: root.store
            engines: root.engines
            meetingId: root.meetingId
        }
    }
}
