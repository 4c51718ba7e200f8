import QtQuick
import Kolvi.Theme
import Kolvi.History

// The version-history sheet of one meeting: a window-modal window over the
// main window (its transient parent), so that the main window cannot be used
// while it is open and the export finds it as the window's sheet.
Window {
    id: sheet

    property string meetingId
    // The MeetingStore.
    property var store

    objectName: "historySheet"
    title: qsTr("Version history")
    width: 900
    height: 650
    minimumWidth: 900
    minimumHeight: 650
    maximumWidth: 900
    maximumHeight: 650
    flags: Qt.Sheet
    modality: Qt.WindowModal
    color: Theme.page
    visible: true
    // The standard controls in the theme's colours, light or dark.
    palette.window: Theme.page
    palette.windowText: Theme.ink
    palette.base: Theme.page
    palette.text: Theme.ink
    palette.button: Theme.band
    palette.buttonText: Theme.ink
    palette.mid: Theme.line
    palette.highlight: Theme.ink
    palette.highlightedText: Theme.onInk

    HistoryModel {
        id: history
        store: sheet.store
        meetingId: sheet.meetingId
    }

    MeetingHistoryView {
        anchors.fill: parent
        history: history
        onDone: sheet.close()
        onShowFiles: folder => Qt.openUrlExternally("file://" + folder)
    }
}
