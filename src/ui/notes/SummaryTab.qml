import QtQuick
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Notes

// The first tab of a saved meeting: the processing steps, the notes draft
// or an empty state that offers to write notes.
Item {
    id: root

    property var store
    property var engines
    property var playback
    property string meetingId

    implicitHeight: body.item ? body.item.implicitHeight : 0

    SummaryTabModel {
        id: summaryModel
        store: root.store
        engines: root.engines
        meetingId: root.meetingId
    }

    Loader {
        id: body
        objectName: "summaryContent"
        width: root.width
        sourceComponent: summaryModel.content === "steps" ? steps
                         : summaryModel.content === "draft" ? draft : empty
    }

    Component {
        id: steps
        ProcessingSteps {
            summary: summaryModel
            store: root.store
            engines: root.engines
            meetingId: root.meetingId
        }
    }

    Component {
        id: draft
        NotesDraft {
            store: root.store
            engines: root.engines
            playback: root.playback
            meetingId: root.meetingId
        }
    }

    Component {
        id: empty
        ColumnLayout {
            spacing: 12
            Text {
                objectName: "emptyHeading"
                Layout.fillWidth: true
                text: summaryModel.emptyHeading
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 16, weight: Font.DemiBold })
                color: Theme.ink
            }
            Repeater {
                model: summaryModel.emptyLines
                Text {
                    required property string modelData
                    Layout.fillWidth: true
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Qt.font({ family: Theme.fontFamily, pixelSize: 14 })
                    color: Theme.muted
                }
            }
            WriteNotesButton {
                visible: summaryModel.emptyOffersNotes
                store: root.store
                engines: root.engines
                meetingId: root.meetingId
            }
        }
    }
}
