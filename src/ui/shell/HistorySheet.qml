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

    HistoryModel {
        id: history
        store: sheet.store
        meetingId: sheet.meetingId
    }

    // The standard controls in the theme's colours, light or dark.
    ThemedPane {
        anchors.fill: parent

        MeetingHistoryView {
            anchors.fill: parent
            history: history
            onDone: sheet.close()
            onShowFiles: folder => Qt.openUrlExternally(folder)
        }
    }
}
