import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Text

// The popover that names a turn's speaker throughout the meeting: the names
// from the invite not given yet, and a field that starts as the current
// name. A suggestion or "Save speaker name" (Return) names the speaker;
// closing it any other way (Escape, a click outside) saves nothing.
Popup {
    id: popover

    // The panel's TranscriptModel, the turn, and its speaker's current name.
    required property var transcript
    required property string turnId
    required property string displayName

    property var suggestions: []

    function save(name) {
        popover.transcript.nameSpeaker(popover.turnId, name);
        popover.close();
    }

    objectName: "namingPopover"
    width: 260
    padding: 16
    margins: 8
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // The field is refilled each time, so an abandoned edit is not kept.
    onAboutToShow: {
        popover.suggestions = popover.transcript.suggestions(popover.turnId);
        field.text = popover.displayName;
        field.forceActiveFocus();
    }

    background: Rectangle {
        color: Theme.page
        radius: Theme.cornerRadius
        border.width: Theme.hairline
        border.color: Theme.line
    }

    contentItem: ColumnLayout {
        spacing: 12

        PlainText {
            objectName: "namingTitle"
            Layout.fillWidth: true
            text: popover.transcript.namingTitle(popover.turnId)
            font: Theme.headlineFont
            color: Theme.ink
            elide: Text.ElideRight
        }
        PlainText {
            objectName: "suggestionsCaption"
            visible: popover.suggestions.length > 0
            text: qsTr("From the invite")
            font: Theme.captionFont
            color: Theme.muted
        }
        // Columns at least 96 wide share the width; buttons are keyed by
        // their place, since a name can be offered twice.
        Grid {
            id: grid

            readonly property int minimumColumn: 96
            readonly property int columnWidth: (width - (columns - 1) * columnSpacing) / columns

            objectName: "suggestionGrid"
            Layout.fillWidth: true
            visible: popover.suggestions.length > 0
            columns: Math.max(1, Math.floor((width + columnSpacing) / (minimumColumn + columnSpacing)))
            columnSpacing: 6
            rowSpacing: 6

            Repeater {
                model: popover.suggestions

                ThemedButton {
                    id: suggestion

                    required property string modelData

                    objectName: "suggestion"
                    text: suggestion.modelData
                    width: grid.columnWidth
                    implicitHeight: 24
                    leftPadding: 8
                    rightPadding: 8
                    onClicked: popover.save(suggestion.modelData)
                    background: Rectangle {
                        radius: 6
                        color: suggestion.down ? Theme.navSelected : Theme.page
                        border.width: Theme.hairline
                        border.color: Theme.checkboxBorder
                    }
                    contentItem: PlainText {
                        text: suggestion.modelData
                        font: Theme.calloutFont
                        color: Theme.ink
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                }
            }
        }
        TextField {
            id: field

            objectName: "speakerNameField"
            Layout.fillWidth: true
            placeholderText: qsTr("Speaker name")
            Accessible.name: placeholderText
            font: Theme.bodyFont
            color: Theme.ink
            placeholderTextColor: Theme.faint
            selectionColor: Theme.mark
            selectedTextColor: Theme.ink
            // Return in the field: the default action, once (the field passes
            // the key on after accepting it).
            onAccepted: popover.save(field.text)
            background: Rectangle {
                implicitHeight: 28
                radius: 6
                color: Theme.page
                border.width: field.activeFocus ? 2 : Theme.hairline
                border.color: field.activeFocus ? Theme.ink : Theme.checkboxBorder
            }
        }
        SheetButton {
            objectName: "saveSpeakerName"
            prominent: true
            text: qsTr("Save speaker name")
            onClicked: popover.save(field.text)
        }
    }
}
