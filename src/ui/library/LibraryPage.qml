import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Text
import Kolvi.Library

// The library page: the top bar with the search, then one scrolling column
// of the title and summary line, the up-next card, the selection bar, and
// the meetings grouped by day (or the empty-library card, or the "No
// meetings match" line). Backspace and Delete outside the search field
// delete the ticked meetings; typed in the search field they only edit it.
FocusScope {
    id: page

    // The MainWindowHost: the store, router, undo manager, calendar store,
    // record toggle and sidebar model of the window.
    required property var host
    readonly property alias library: libraryModel
    readonly property alias topBar: topBar

    LibraryModel {
        id: libraryModel
        store: page.host.store
        router: page.host.router
        undoManager: page.host.undoManager
        search: page.host.router.search
    }

    UpNextModel {
        id: upNextModel
        calendar: page.host.calendar
        store: page.host.store
        recorder: page.host.recorder
    }

    RowMenuItems {
        id: rowMenu
        objectName: "rowMenu"
        showInFilesText: libraryModel.showInFilesText
        onShowInFiles: id => libraryModel.showInFiles(id)
        onMoveToDeleted: id => libraryModel.deleteMeeting(id)
    }

    Keys.onPressed: event => {
        if ((event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) && !topBar.searchFocused) {
            libraryModel.deleteChecked()
            event.accepted = true
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TopBar {
            id: topBar
            Layout.fillWidth: true
            router: page.host.router
            importEnabled: libraryModel.canImport
            onImportAudio: libraryModel.importAudio()
        }

        PlainListView {
            id: list
            objectName: "meetingList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            model: libraryModel
            boundsBehavior: Flickable.StopAtBounds
            // The header grows and shrinks (the up-next card, the selection
            // bar); a list at its top stays at its top.
            property bool keepTop: true
            onMovingChanged: if (!moving) keepTop = atYBeginning
            onOriginYChanged: if (keepTop) positionViewAtBeginning()
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            header: Item {
                width: list.width
                implicitHeight: headerColumn.implicitHeight + 40

                ColumnLayout {
                    id: headerColumn
                    x: 48
                    y: 40
                    width: parent.width - 96
                    spacing: 0

                    ColumnLayout {
                        spacing: 10
                        Layout.bottomMargin: 24
                        Text {
                            text: qsTr("Meetings")
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: 44
                            font.weight: Font.ExtraBold
                            font.letterSpacing: -1.4
                            color: Theme.ink
                        }
                        Text {
                            objectName: "summaryLine"
                            text: libraryModel.summaryLine
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: 15
                            color: Theme.muted
                        }
                    }

                    UpNextView {
                        objectName: "upNextCard"
                        Layout.fillWidth: true
                        visible: libraryModel.showUpNext && upNextModel.face !== ""
                        upNext: upNextModel
                    }

                    SelectionBar {
                        objectName: "selectionBar"
                        Layout.fillWidth: true
                        Layout.bottomMargin: 20
                        visible: libraryModel.checkedCount > 0
                        library: libraryModel
                    }

                    Loader {
                        objectName: "emptyLibrary"
                        Layout.fillWidth: true
                        Layout.maximumWidth: 760
                        active: libraryModel.libraryEmpty
                        visible: active
                        sourceComponent: EmptyLibrary {
                            appName: libraryModel.appName
                            sidebar: page.host.sidebar
                            importEnabled: libraryModel.canImport
                            onImportAudio: libraryModel.importAudio()
                        }
                    }

                    PlainText {
                        objectName: "noMatchText"
                        Layout.fillWidth: true
                        Layout.topMargin: 24
                        visible: libraryModel.noMatch
                        text: libraryModel.noMatchText
                        wrapMode: Text.WordWrap
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        color: Theme.muted
                    }
                }
            }

            delegate: LibraryRow {
                x: 48
                width: list.width - 96
                onOpenRequested: id => libraryModel.open(id)
                // A tick takes the focus out of the search field (so Delete
                // deletes); a keyboard user's focus stays on the box.
                onToggleRequested: id => {
                    if (topBar.searchFocused)
                        list.forceActiveFocus()
                    libraryModel.toggleChecked(id)
                }
                onMenuRequested: (id, deletable, anchor, x, y) => rowMenu.openFor(id, deletable, anchor, x, y)
            }

            footer: Item { width: list.width; height: 48 }
        }
    }
}
