import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// The version-history sheet of one meeting: a window-modal window over the
// main window (its transient parent), so that the main window cannot be used
// or exported while it is open. Stands in until the history view exists.
Window {
    id: sheet

    property string meetingId

    objectName: "historySheet"
    title: qsTr("Version history")
    width: 720
    height: 560
    flags: Qt.Sheet
    modality: Qt.WindowModal
    color: Theme.page
    visible: true

    Text {
        anchors.centerIn: parent
        text: qsTr("Version history")
        textFormat: Text.PlainText
        font: Theme.title3Font
        color: Theme.faint
    }

    Button {
        objectName: "closeSheet"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spacingLarge
        text: qsTr("Done")
        onClicked: sheet.close()
    }
}
