import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Text
import Kolvi.Meeting

// The side panel of the meeting page: the "Transcript" header, then the
// meeting's turns as a list built as it scrolls (one TranscriptTurnRow each),
// the imported source content after them, or a line saying the transcript
// comes once the audio is transcribed. Every row is disabled while the store
// is busy. The panel never scrolls by itself.
Rectangle {
    id: panel

    // The window's MeetingStore and AudioPlayback, and the meeting shown.
    property var store
    property var playback
    property string meetingId

    readonly property alias model: transcriptModel

    // Brings the turn at `index` into view and opens its naming popover or
    // its correction editor; false while the list has not laid that row out
    // yet (or the row's editor cannot open).
    function openNaming(index) {
        const row = panel.rowAt(index);
        if (!row)
            return false;
        row.openNaming();
        return true;
    }
    function openCorrection(index) {
        const row = panel.rowAt(index);
        return row ? row.openCorrection() : false;
    }
    function rowAt(index) {
        if (index < 0 || index >= turns.count)
            return null;
        turns.positionViewAtIndex(index, ListView.Contain);
        return turns.itemAtIndex(index);
    }

    objectName: "transcriptPanel"
    implicitWidth: 380
    color: Theme.band

    TranscriptModel {
        id: transcriptModel

        store: panel.store
        playback: panel.playback
        meetingId: panel.meetingId
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 56

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                spacing: Theme.spacing

                Text {
                    text: qsTr("Transcript")
                    textFormat: Text.PlainText
                    font: Qt.font({ family: Theme.fontFamily, pixelSize: 14, weight: Font.Bold })
                    color: Theme.ink
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    text: qsTr("Select a name to rename a speaker")
                    textFormat: Text.PlainText
                    font: Theme.calloutFont
                    color: Theme.muted
                }
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: Theme.hairline
                color: Theme.line
            }
        }

        PlainListView {
            id: turns

            objectName: "turnList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: Theme.spacingLarge
            topMargin: 24
            bottomMargin: 24
            leftMargin: 24
            rightMargin: 24
            boundsBehavior: Flickable.StopAtBounds
            model: transcriptModel
            ScrollBar.vertical: ScrollBar {}

            delegate: TranscriptTurnRow {
                width: turns.width - turns.leftMargin - turns.rightMargin
                transcript: transcriptModel
                enabled: transcriptModel.rowsEnabled
            }

            // After the turns: the imported text, or the empty panel's line.
            footer: ColumnLayout {
                width: turns.width - turns.leftMargin - turns.rightMargin
                spacing: 0

                Item {
                    // The list's spacing between the last turn and the block.
                    visible: turns.count > 0 && transcriptModel.hasImportedContent
                    implicitHeight: Theme.spacingLarge
                }
                ColumnLayout {
                    objectName: "importedContent"
                    Layout.fillWidth: true
                    visible: transcriptModel.hasImportedContent
                    spacing: 10

                    Eyebrow {
                        caption: qsTr("Imported source content")
                    }
                    SelectableText {
                        id: imported

                        objectName: "importedText"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: transcriptModel.importedContent
                        font: Qt.font({ family: Theme.fontFamily, pixelSize: 14 })
                        color: Theme.body
                        selectionColor: Theme.mark
                        selectedTextColor: Theme.ink

                        ExtraLineSpacing {
                            document: imported.textDocument
                            spacing: 4
                        }
                    }
                }
                Text {
                    objectName: "emptyTranscript"
                    Layout.fillWidth: true
                    visible: transcriptModel.empty
                    text: qsTr("The transcript appears here once the audio is transcribed.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Qt.font({ family: Theme.fontFamily, pixelSize: 14 })
                    color: Theme.muted
                }
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Theme.hairline
        color: Theme.line
    }
}
