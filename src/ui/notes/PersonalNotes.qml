import QtQuick
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Notes

// The "Your notes" tab: the editor of the meeting's own notes and one line
// that says whether they are saved.
ColumnLayout {
    id: root

    property var store
    property string meetingId

    spacing: 10

    PersonalNotesModel {
        id: personal
        store: root.store
        meetingId: root.meetingId
    }

    NotesEditor {
        objectName: "personalNotesEditor"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 360
        notes: personal
        leftPadding: 5
        rightPadding: 0
        topPadding: 1
        bottomPadding: 0
        font: Qt.font({ family: Theme.fontFamily, pixelSize: 16 })
        color: Theme.ink
        placeholderText: qsTr("Write anything. Your notes are saved separately and never overwritten.")
        Accessible.name: qsTr("Your notes")
        placeholderTextColor: Theme.faint
    }

    Text {
        objectName: "notesSaveStatus"
        Layout.fillWidth: true
        text: personal.statusText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Qt.font({ family: Theme.fontFamily, pixelSize: 12 })
        color: personal.saveFailed ? Theme.rec : Theme.muted
    }
}
