import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// The main window's left column: the brand, the record button with its
// clock and the capture mode, the navigation rows, and at the foot the
// connections button, the engines and the privacy note. Everything shown
// comes from the SidebarModel and every action goes to it.
Rectangle {
    id: view

    // A SidebarModel.
    required property var sidebar

    implicitWidth: Theme.sidebarWidth
    color: Theme.band

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 34
        anchors.bottomMargin: 16
        spacing: 22

        // Brand header.
        Row {
            objectName: "brandHeader"
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            Layout.topMargin: 8
            spacing: 10

            StripedKMark {
                anchors.verticalCenter: parent.verticalCenter
                size: 22
                lines: Theme.ink
                highlight: Theme.amber
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: view.sidebar.appName
                textFormat: Text.PlainText
                font: Theme.brandFont
                color: Theme.ink
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            RecordButton {
                objectName: "recordButton"
                Layout.fillWidth: true
                sidebar: view.sidebar
            }
            CaptureModeMenu {
                objectName: "captureModeMenu"
                sidebar: view.sidebar
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            NavRow {
                objectName: "allMeetingsRow"
                Layout.fillWidth: true
                title: qsTr("All meetings")
                symbol: "list.bullet.rectangle"
                count: view.sidebar.meetingCount
                selected: view.sidebar.libraryRowSelected
                onClicked: view.sidebar.showLibrary()
            }
            Eyebrow {
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                Layout.topMargin: 16
                Layout.bottomMargin: 6
                caption: qsTr("Library")
            }
            NavRow {
                objectName: "deletedRow"
                Layout.fillWidth: true
                title: qsTr("Recently deleted")
                symbol: "trash"
                count: view.sidebar.deletedCount
                selected: view.sidebar.deletedRowSelected
                onClicked: view.sidebar.showDeleted()
            }
        }

        Item { Layout.fillHeight: true }

        // Foot.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            spacing: 10

            ThemedButton {
                id: connections

                objectName: "connectionsButton"
                text: qsTr("Calendar & connections")
                padding: 0
                enabled: view.sidebar.connectionsEnabled
                opacity: enabled ? 1 : 0.5
                onClicked: view.sidebar.openConnections()
                background: null
                contentItem: Row {
                    spacing: 8

                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        name: "calendar"
                        color: Theme.body
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: connections.text
                        textFormat: Text.PlainText
                        font: Theme.bodyFont
                        color: Theme.body
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: Theme.hairline
                color: Theme.line
            }
            EngineRowView {
                objectName: "speechEngineRow"
                row: view.sidebar.speechRow
            }
            Row {
                objectName: "speechModelDownload"
                visible: view.sidebar.speechModelText !== ""
                spacing: 8

                StatusDot {
                    anchors.verticalCenter: parent.verticalCenter
                    kind: "busy"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.sidebar.speechModelText
                    textFormat: Text.PlainText
                    font: Theme.bodyFont
                    color: Theme.body
                }
            }
            Row {
                objectName: "notesDownload"
                visible: view.sidebar.notesDownloadText !== ""
                spacing: 8

                StatusDot {
                    anchors.verticalCenter: parent.verticalCenter
                    kind: view.sidebar.notesDownloadFailed ? "amber" : "busy"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.sidebar.notesDownloadText
                    textFormat: Text.PlainText
                    font: Theme.bodyFont
                    color: Theme.body
                }
            }
            EngineRowView {
                objectName: "notesEngineRow"
                visible: view.sidebar.showsNotesRow
                row: view.sidebar.notesRow
            }
            Text {
                text: view.sidebar.privacyNote
                textFormat: Text.PlainText
                font: Theme.calloutFont
                color: Theme.muted
            }
        }
    }

    Rectangle {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Theme.hairline
        color: Theme.line
    }
}
