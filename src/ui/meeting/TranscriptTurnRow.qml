import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Text
import Kolvi.Meeting

// One turn of the transcript: its speaker (a button that opens the naming
// popover), its start (a button that plays from there), the edit button
// that opens the correction editor, the words (selectable) and the "Edited"
// mark of a corrected turn. The row keeps only which of its popups is open;
// every action goes to the TranscriptModel.
ColumnLayout {
    id: row

    // The panel's TranscriptModel.
    required property var transcript
    // The delegate's roles.
    required property int index
    required property string turnId
    required property string displayName
    required property string timeText
    required property string text
    required property bool edited

    // Whether the naming popover or the correction editor is open.
    readonly property bool naming: namingPopover.opened
    property var editor: null
    readonly property bool editing: row.editor !== null

    // Opens the naming popover with the speaker's current name in its field.
    function openNaming() {
        namingPopover.open();
    }
    // Opens a fresh correction editor that starts from the turn's current
    // text; false when none opens (rows are disabled).
    function openCorrection() {
        if (row.editor)
            return true;
        const correction = row.transcript.correction(row.turnId);
        if (!correction)
            return false;
        row.editor = editorComponent.createObject(row.ListView.view ?? row, { correction: correction });
        row.editor.closed.connect(function () { row.editor = null; });
        row.editor.open();
        return true;
    }

    // Brings the row into the panel's view: the keyboard's focus went to it.
    function showInList() {
        if (row.ListView.view)
            row.ListView.view.positionViewAtIndex(row.index, ListView.Contain);
    }

    spacing: 7

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing

        ThemedButton {
            id: speakerButton

            objectName: "speakerButton"
            padding: 0
            text: row.displayName
            help: qsTr("Name this speaker throughout this meeting")
            description: help
            onClicked: row.openNaming()
            onActiveFocusChanged: if (activeFocus) row.showInList()
            background: null
            contentItem: PlainText {
                text: speakerButton.text
                font: Qt.font({ family: Theme.fontFamily, pixelSize: Theme.subheadlineFont.pixelSize, weight: Font.Bold })
                color: Theme.ink
            }

            SpeakerNamingPopover {
                id: namingPopover

                transcript: row.transcript
                turnId: row.turnId
                displayName: row.displayName
                y: speakerButton.height + 6
            }
        }
        ThemedButton {
            id: timestampButton

            objectName: "timestampButton"
            padding: 0
            enabled: row.transcript.canPlay
            text: row.timeText
            help: qsTr("Play from this point")
            description: help
            onClicked: row.transcript.playTurn(row.turnId)
            onActiveFocusChanged: if (activeFocus) row.showInList()
            background: null
            contentItem: PlainText {
                text: timestampButton.text
                font: Qt.font({ family: Theme.monoFamily, pixelSize: Theme.captionFont.pixelSize })
                color: Theme.muted
                opacity: parent.enabled ? 1 : 0.5
            }
        }
        Item {
            Layout.fillWidth: true
        }
        ThemedButton {
            objectName: "editButton"
            implicitWidth: 22
            implicitHeight: 22
            padding: 0
            text: qsTr("Edit transcript")
            onClicked: row.openCorrection()
            onActiveFocusChanged: if (activeFocus) row.showInList()
            background: null
            contentItem: Item {
                Icon {
                    anchors.centerIn: parent
                    width: 13
                    height: 13
                    name: "pencil"
                    color: Theme.muted
                }
            }
        }
    }
    SelectableText {
        id: words

        objectName: "turnText"
        Layout.fillWidth: true
        text: row.text
        font: Theme.bodyFont
        color: Theme.body
        selectionColor: Theme.mark
        selectedTextColor: Theme.ink

        ExtraLineSpacing {
            document: words.textDocument
            spacing: 5
        }
    }
    PlainText {
        objectName: "editedMark"
        visible: row.edited
        text: qsTr("Edited")
        font: Theme.captionFont
        color: Theme.muted
    }

    Component {
        id: editorComponent

        TranscriptCorrectionEditor {}
    }
}
