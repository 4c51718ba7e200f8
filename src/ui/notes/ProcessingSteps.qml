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

    Repeater {
        model: root.summary.steps

        StepRow {
            required property var modelData
            objectName: "stepRow"
            Layout.fillWidth: true
            stepState: modelData.state
            title: modelData.title
            detail: modelData.detail
            last: modelData.last
            accessory: modelData.accessory === "cancel" ? cancelButton
                       : modelData.accessory === "writeNotes" ? writeNotes : null
        }
    }

    Component {
        id: cancelButton
        AbstractButton {
            objectName: "cancelNotesButton"
            onClicked: root.summary.cancelNotes()
            contentItem: Text {
                text: qsTr("Cancel")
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
