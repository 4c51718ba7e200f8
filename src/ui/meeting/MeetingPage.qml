import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Meeting
import Kolvi.Text
import Kolvi.Notes
import Kolvi.Live

// The page of the selected meeting: its saved layout (toolbar, title,
// details, the Summary and "Your notes" tabs, the transcript panel and the
// player bar) or, while it is being recorded, the live view. The tab, the
// transcript panel and the rename popover are view state of the page; they
// survive the switch to and from the live view and a change of selection.
Item {
    id: page

    required property var host
    // "Meetings" (back to the library).
    signal back()
    // "Version history…" and "Transcribe saved audio again…" of the meeting
    // with this id; the shell opens the sheet or asks for confirmation.
    signal openHistory(string id)
    signal retryRequested(string id)

    // 0: Summary, 1: Your notes.
    property int tab: 0
    property bool showTranscript: true

    MeetingPageModel {
        id: pageModel
        store: page.host.store
        engines: page.host.engines
        undoManager: page.host.undoManager
    }

    Loader {
        objectName: "liveView"
        anchors.fill: parent
        active: pageModel.isLive
        sourceComponent: LiveMeetingView {
            store: page.host.store
            meetingId: pageModel.meetingId
        }
    }

    ColumnLayout {
        objectName: "savedMeeting"
        anchors.fill: parent
        spacing: 0
        visible: !pageModel.isLive

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Flickable {
                id: scroller
                objectName: "meetingScroll"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: width
                contentHeight: column.implicitHeight + 68
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                ColumnLayout {
                    id: column
                    x: 48
                    y: 28
                    width: Math.min(820, scroller.width) - 96
                    spacing: 0

                    // Toolbar.
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8

                        ThemedButton {
                            id: backButton
                            objectName: "backButton"
                            text: qsTr("Meetings")
                            onClicked: page.back()
                            background: null
                            contentItem: RowLayout {
                                spacing: 6
                                Icon {
                                    Layout.preferredWidth: 11
                                    Layout.preferredHeight: 11
                                    name: "chevron.left"
                                    color: Theme.muted
                                }
                                Text {
                                    text: backButton.text
                                    textFormat: Text.PlainText
                                    font: Qt.font({ family: Theme.fontFamily, pixelSize: 13 })
                                    color: Theme.muted
                                }
                            }
                            Shortcut {
                                sequences: [StandardKey.Back]
                                enabled: page.visible && !pageModel.isLive
                                onActivated: page.back()
                            }
                        }
                        Item { Layout.fillWidth: true }
                        ToolSquare {
                            objectName: "transcriptToggle"
                            iconName: "sidebar.right"
                            iconColor: page.showTranscript ? Theme.ink : Theme.muted
                            help: page.showTranscript ? qsTr("Hide transcript") : qsTr("Show transcript")
                            onClicked: page.showTranscript = !page.showTranscript
                        }
                        ThemedButton {
                            id: exportButton
                            objectName: "exportButton"
                            text: qsTr("Export")
                            implicitHeight: 30
                            leftPadding: 12
                            rightPadding: 12
                            onClicked: exportDialog.open()
                            background: Rectangle {
                                radius: 7
                                color: "transparent"
                                border.width: 1
                                border.color: Theme.line
                            }
                            contentItem: Text {
                                text: exportButton.text
                                textFormat: Text.PlainText
                                verticalAlignment: Text.AlignVCenter
                                font: Qt.font({ family: Theme.fontFamily, pixelSize: 13 })
                                color: Theme.ink
                            }
                        }
                        ToolSquare {
                            id: menuButton
                            objectName: "meetingActions"
                            iconName: "ellipsis"
                            iconColor: Theme.ink
                            text: qsTr("Meeting actions")
                            onClicked: actions.popup(menuButton, 0, menuButton.height + 4)
                        }
                    }

                    // Title block.
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 24
                        Layout.bottomMargin: 24
                        spacing: 12

                        ThemedButton {
                            id: titleButton
                            objectName: "titleButton"
                            Layout.fillWidth: true
                            text: pageModel.title
                            help: qsTr("Rename")
                            description: help
                            onClicked: page.openRename()
                            background: null
                            contentItem: Text {
                                objectName: "meetingTitle"
                                text: titleButton.text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font: Qt.font({ family: Theme.fontFamily, pixelSize: 40, weight: Font.ExtraBold,
                                                letterSpacing: -1.2 })
                                color: pageModel.titlePlaceholder ? Theme.faint : Theme.ink
                            }
                        }
                        Text {
                            objectName: "metaLine"
                            Layout.fillWidth: true
                            text: pageModel.metaLine
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Qt.font({ family: Theme.fontFamily, pixelSize: 14 })
                            color: Theme.muted
                        }
                    }

                    // Tabs.
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: tabRow.implicitHeight

                        RowLayout {
                            id: tabRow
                            anchors.left: parent.left
                            spacing: 28
                            TabLabel {
                                objectName: "summaryTab"
                                label: qsTr("Summary")
                                selected: page.tab === 0
                                onClicked: page.tab = 0
                            }
                            TabLabel {
                                objectName: "notesTab"
                                label: qsTr("Your notes")
                                selected: page.tab === 1
                                onClicked: page.tab = 1
                            }
                        }
                        Rectangle {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            height: 1
                            color: Theme.line
                        }
                    }

                    SummaryTab {
                        objectName: "summaryTabContent"
                        Layout.fillWidth: true
                        Layout.topMargin: 24
                        visible: page.tab === 0
                        store: page.host.store
                        engines: page.host.engines
                        playback: page.host.playback
                        meetingId: pageModel.meetingId
                    }
                    PersonalNotes {
                        objectName: "notesTabContent"
                        Layout.fillWidth: true
                        Layout.topMargin: 24
                        visible: page.tab === 1
                        store: page.host.store
                        meetingId: pageModel.meetingId
                    }
                }
            }

            TranscriptPanel {
                objectName: "transcriptPanel"
                Layout.preferredWidth: 380
                Layout.fillHeight: true
                visible: page.showTranscript
                store: page.host.store
                playback: page.host.playback
                meetingId: pageModel.meetingId
            }
        }

        PlayerBar {
            objectName: "playerBar"
            Layout.fillWidth: true
            playback: page.host.playback
        }
    }

    function openRename() {
        renameField.text = pageModel.title
        renamePopup.open()
        renameField.forceActiveFocus()
    }

    Popup {
        id: renamePopup
        objectName: "renamePopup"
        parent: titleButton
        y: titleButton.height + 6
        width: 320
        padding: 14
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            radius: 10
            color: Theme.page
            border.width: 1
            border.color: Theme.line
        }
        contentItem: ColumnLayout {
            spacing: 12
            TextField {
                id: renameField
                objectName: "renameField"
                Layout.fillWidth: true
                placeholderText: qsTr("Meeting title")
                Accessible.name: placeholderText
                onAccepted: saveTitle.clicked()
            }
            PushButton {
                id: saveTitle
                objectName: "saveTitle"
                text: qsTr("Save title")
                onClicked: {
                    pageModel.rename(renameField.text)
                    renamePopup.close()
                }
            }
        }
    }

    ThemedMenu {
        id: actions
        objectName: "meetingActionsMenu"
        ThemedMenuItem {
            text: qsTr("Rename\u2026")
            onTriggered: page.openRename()
        }
        ThemedMenuItem {
            objectName: "retryItem"
            text: qsTr("Transcribe saved audio again\u2026")
            enabled: pageModel.retryEnabled
            onTriggered: page.retryRequested(pageModel.meetingId)
        }
        ThemedMenuItem {
            objectName: "historyItem"
            text: qsTr("Version history\u2026")
            enabled: pageModel.historyEnabled
            onTriggered: page.openHistory(pageModel.meetingId)
        }
        ThemedMenuItem {
            objectName: "showInFilesItem"
            text: pageModel.showInFilesText
            onTriggered: pageModel.showInFiles()
        }
        MenuSeparator {}
        ThemedMenuItem {
            objectName: "deleteItem"
            text: qsTr("Move to Recently Deleted")
            destructive: true
            enabled: pageModel.deleteEnabled
            onTriggered: pageModel.moveToDeleted()
        }
    }

    FileDialog {
        id: exportDialog
        title: qsTr("Export")
        fileMode: FileDialog.SaveFile
        nameFilters: [qsTr("Markdown (*.md)")]
        selectedFile: currentFolder + "/Meeting.md"
        onAccepted: pageModel.exportTo(exportDialog.selectedFile)
    }
}
