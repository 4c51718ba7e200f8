import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Text

// The version-history sheet's content: the saved versions of one meeting,
// the parts to restore, a preview of the result, and the buttons. The
// HistoryModel reads and restores; this item only lays it out.
Rectangle {
    id: view

    // A HistoryModel.
    required property var history

    // Cancel, or a restore that succeeded.
    signal done()
    signal showFiles(url folder)

    color: Theme.page

    // A part to restore: a checkbox drawn by the theme (no images, so the
    // sheet's window holds no textures of its own).
    component RestoreToggle: ThemedCheckBox {}

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Text {
            text: qsTr("Version history")
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 17
            font.weight: Font.Bold
            color: Theme.ink
        }
        PlainText {
            objectName: "historyTitle"
            text: view.history.title
            font: Theme.bodyFont
            color: Theme.muted
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Versions are saved before retranscription, replacing a generated draft, reimporting a source, or restoring content.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Theme.captionFont
            color: Theme.muted
        }
        RowLayout {
            objectName: "historyError"
            visible: view.history.error !== ""
            spacing: 6
            Icon {
                Layout.preferredWidth: 12
                Layout.preferredHeight: 12
                name: "exclamationmark.triangle"
                color: Theme.amber
            }
            SelectableText {
                Layout.fillWidth: true
                text: view.history.error
                font: Theme.bodyFont
                color: Theme.amber
            }
        }
        Text {
            objectName: "unreadableNote"
            visible: view.history.unreadableText !== ""
            text: view.history.unreadableText
            textFormat: Text.PlainText
            font: Theme.captionFont
            color: Theme.amber
        }

        // No versions.
        Item {
            objectName: "noVersions"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: view.history.entries.length === 0
            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width, 420)
                spacing: 8
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 36
                    height: 36
                    name: "clock.arrow.circlepath"
                    color: Theme.faint
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("No saved versions yet")
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    color: Theme.ink
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Your current meeting is unchanged. Earlier versions will appear here after one of the actions above.")
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    color: Theme.muted
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: view.history.entries.length > 0
            spacing: 20

            PlainListView {
                id: versions
                objectName: "versionList"
                Layout.preferredWidth: 225
                Layout.fillHeight: true
                clip: true
                model: view.history.entries
                currentIndex: view.history.selectedIndex
                // A version: read by its date and counts, picked by a click,
                // Space or Return, or a screen reader's press.
                delegate: ThemedButton {
                    id: version
                    required property var modelData
                    required property int index
                    width: versions.width
                    implicitHeight: versionColumn.implicitHeight + 10
                    text: version.modelData.dateText
                    description: version.modelData.countsText
                    Accessible.selected: version.index === view.history.selectedIndex
                    onClicked: view.history.selectedIndex = version.index
                    background: Rectangle {
                        radius: 6
                        color: version.index === view.history.selectedIndex ? Theme.markSoft : "transparent"
                    }
                    contentItem: Item {}
                    Column {
                        id: versionColumn
                        x: 8
                        y: 5
                        spacing: 5
                        Text {
                            text: version.modelData.dateText
                            textFormat: Text.PlainText
                            font: Theme.subheadlineFont
                            color: Theme.ink
                        }
                        Text {
                            text: version.modelData.countsText
                            textFormat: Text.PlainText
                            font: Theme.captionFont
                            color: Theme.muted
                        }
                    }
                }
            }
            Rectangle {
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                color: Theme.line
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                Text {
                    anchors.centerIn: parent
                    visible: view.history.selectedIndex < 0
                    text: qsTr("Select a saved version.")
                    textFormat: Text.PlainText
                    font: Theme.bodyFont
                    color: Theme.muted
                }

                ScrollView {
                    id: detail
                    anchors.fill: parent
                    visible: view.history.selectedIndex >= 0
                    clip: true
                    contentWidth: availableWidth

                    ColumnLayout {
                        width: detail.availableWidth
                        spacing: 14

                        Text {
                            text: qsTr("Choose what to restore")
                            textFormat: Text.PlainText
                            font: Theme.headlineFont
                            color: Theme.ink
                        }
                        RestoreToggle {
                            objectName: "transcriptToggle"
                            text: qsTr("Transcript, corrections, and speaker names")
                            checked: view.history.restoreTranscript
                            onToggled: view.history.restoreTranscript = checked
                        }
                        RestoreToggle {
                            objectName: "notesToggle"
                            text: qsTr("My notes")
                            checked: view.history.restoreNotes
                            onToggled: view.history.restoreNotes = checked
                        }
                        RestoreToggle {
                            objectName: "draftToggle"
                            text: qsTr("Generated draft")
                            checked: view.history.restoreDraft
                            onToggled: view.history.restoreDraft = checked
                        }
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("The current version will be saved so you can undo this from history. Audio, meeting title, and calendar/source connections stay as they are.")
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font: Theme.captionFont
                            color: Theme.muted
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 1
                            color: Theme.line
                        }

                        PlainText {
                            objectName: "previewError"
                            Layout.fillWidth: true
                            visible: !view.history.hasPreview && view.history.previewError !== ""
                            text: view.history.previewError
                            wrapMode: Text.WordWrap
                            font: Theme.bodyFont
                            color: Theme.amber
                        }

                        ColumnLayout {
                            objectName: "previewSection"
                            Layout.fillWidth: true
                            visible: view.history.hasPreview
                            spacing: 14

                            Text {
                                text: qsTr("Content after restoring")
                                textFormat: Text.PlainText
                                font: Theme.headlineFont
                                color: Theme.ink
                            }
                            RowLayout {
                                visible: view.history.staleDraft
                                spacing: 6
                                Icon {
                                    Layout.preferredWidth: 12
                                    Layout.preferredHeight: 12
                                    name: "exclamationmark.triangle"
                                    color: Theme.amber
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: qsTr("The generated draft will be marked outdated because its transcript or speaker names differ.")
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WordWrap
                                    font: Theme.captionFont
                                    color: Theme.amber
                                }
                            }

                            ColumnLayout {
                                Layout.fillWidth: true
                                visible: view.history.restoreTranscript
                                spacing: 14
                                Text {
                                    objectName: "transcriptHeading"
                                    text: view.history.transcriptHeading
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 10
                                    font.weight: Font.Bold
                                    color: Theme.ink
                                }
                                Text {
                                    visible: view.history.transcriptEmpty
                                    text: qsTr("The transcript will be empty.")
                                    textFormat: Text.PlainText
                                    font: Theme.bodyFont
                                    color: Theme.muted
                                }
                                Repeater {
                                    model: view.history.turns
                                    delegate: ColumnLayout {
                                        id: turn
                                        required property var modelData
                                        Layout.fillWidth: true
                                        spacing: 5
                                        PlainText {
                                            text: turn.modelData.heading
                                            font.family: Theme.fontFamily
                                            font.pixelSize: 11
                                            font.weight: Font.Bold
                                            color: Theme.ink
                                        }
                                        SelectableText {
                                            Layout.fillWidth: true
                                            text: turn.modelData.text
                                            font: Theme.bodyFont
                                            color: Theme.body
                                        }
                                        Text {
                                            visible: turn.modelData.corrected
                                            text: qsTr("Includes saved correction")
                                            textFormat: Text.PlainText
                                            font: Theme.captionFont
                                            color: Theme.muted
                                        }
                                    }
                                }
                            }

                            ColumnLayout {
                                Layout.fillWidth: true
                                visible: view.history.restoreNotes
                                spacing: 6
                                Text {
                                    text: qsTr("MY NOTES")
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 10
                                    font.weight: Font.Bold
                                    color: Theme.ink
                                }
                                SelectableText {
                                    Layout.fillWidth: true
                                    text: view.history.notesText
                                    font: Theme.bodyFont
                                    color: Theme.body
                                }
                            }

                            ColumnLayout {
                                Layout.fillWidth: true
                                visible: view.history.restoreDraft
                                spacing: 6
                                Text {
                                    text: qsTr("GENERATED DRAFT")
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 10
                                    font.weight: Font.Bold
                                    color: Theme.ink
                                }
                                SelectableText {
                                    Layout.fillWidth: true
                                    text: view.history.draftText
                                    font: Theme.bodyFont
                                    color: Theme.body
                                }
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            PushButton {
                objectName: "showFilesButton"
                text: qsTr("Show meeting files")
                onClicked: if (view.history.libraryFolder.toString() !== "") view.showFiles(view.history.libraryFolder)
            }
            Item { Layout.fillWidth: true }
            PushButton {
                objectName: "cancelHistoryButton"
                text: qsTr("Cancel")
                onClicked: view.done()
            }
            PushButton {
                objectName: "restoreHistoryButton"
                text: qsTr("Restore selected content")
                highlighted: true
                enabled: view.history.canRestore
                onClicked: if (view.history.restore()) view.done()
            }
        }
    }

    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: view.done()
    }
}
