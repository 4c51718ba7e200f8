import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Text

// The sheet in which one turn's words are corrected, made fresh at each
// opening from a TranscriptCorrection (its text starts as the turn's current
// text). "Use original" puts the recognised words back without saving;
// "Cancel" (Escape) closes and drops the text; "Save correction" (Return
// outside the editor and the other buttons, which Return presses as Space
// does; Ctrl+Return anywhere) hands the text to the store and closes. No button is ever disabled: what a save means is the store's rule.
Dialog {
    id: sheet

    // A TranscriptCorrection.
    required property var correction

    property bool showOriginal: false

    function save() {
        sheet.correction.save();
        sheet.close();
    }

    objectName: "correctionEditor"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 540
    // A long turn scrolls inside the sheet, which never outgrows the window:
    // the buttons stay in reach.
    height: Math.min(implicitHeight, parent.height - 48)
    padding: 24
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    onOpened: editor.forceActiveFocus()
    // Each opening builds a fresh editor; a closed one is gone.
    onClosed: sheet.destroy()

    background: Rectangle {
        color: Theme.page
        radius: Theme.cornerRadius
        border.width: Theme.hairline
        border.color: Theme.line
    }

    contentItem: ColumnLayout {
        spacing: 14

        Keys.onReturnPressed: sheet.save()
        Keys.onEnterPressed: sheet.save()

        PlainText {
            objectName: "correctionTitle"
            text: qsTr("Correct transcript")
            font: Qt.font({ family: Theme.fontFamily, pixelSize: Theme.title2Font.pixelSize, weight: Font.Bold })
            color: Theme.ink
        }
        PlainText {
            objectName: "correctionSubtitle"
            Layout.fillWidth: true
            text: sheet.correction.subtitle
            font: Theme.bodyFont
            color: Theme.muted
            elide: Text.ElideRight
        }
        ScrollView {
            objectName: "correctionScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 100
            Layout.preferredHeight: Math.max(150, editor.implicitHeight)
            // The text wraps at the sheet's width.
            contentWidth: availableWidth

            PlainTextArea {
                id: editor

                objectName: "correctionText"
                text: sheet.correction.text
                Accessible.name: qsTr("Correct transcript")
                font: Theme.bodyFont
                color: Theme.ink
                selectionColor: Theme.mark
                selectedTextColor: Theme.ink
                onTextChanged: sheet.correction.text = editor.text
                // Stays in place while the text scrolls.
                background: Rectangle {
                    color: Theme.page
                    radius: 6
                    border.width: editor.activeFocus ? 2 : Theme.hairline
                    border.color: editor.activeFocus ? Theme.ink : Theme.checkboxBorder
                }
                // Return makes a new line here, as in any multi-line editor;
                // Ctrl+Return saves.
                Keys.onPressed: function (event) {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            && (event.modifiers & Qt.ControlModifier)) {
                        event.accepted = true;
                        sheet.save();
                    }
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            ThemedButton {
                id: disclosure

                objectName: "originalDisclosure"
                padding: 0
                text: qsTr("Original transcription")
                description: sheet.showOriginal ? qsTr("Expanded") : qsTr("Collapsed")
                onClicked: sheet.showOriginal = !sheet.showOriginal
                background: null
                contentItem: Row {
                    spacing: 6

                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 10
                        height: 10
                        name: "chevron.left"
                        color: Theme.muted
                        // Points right while collapsed, down while open.
                        rotation: sheet.showOriginal ? -90 : 180
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: disclosure.text
                        textFormat: Text.PlainText
                        font: Theme.bodyFont
                        color: Theme.ink
                    }
                }
            }
            ScrollView {
                id: originalScroll

                objectName: "originalScroll"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.preferredHeight: Math.min(original.implicitHeight, 120)
                visible: sheet.showOriginal
                contentWidth: availableWidth

                SelectableText {
                    id: original

                    objectName: "originalText"
                    width: originalScroll.availableWidth
                    text: sheet.correction.originalText
                    font: Theme.bodyFont
                    color: Theme.body
                    selectionColor: Theme.mark
                    selectedTextColor: Theme.ink
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            SheetButton {
                objectName: "useOriginal"
                text: qsTr("Use original")
                onClicked: sheet.correction.useOriginal()
            }
            Item {
                Layout.fillWidth: true
            }
            SheetButton {
                objectName: "cancelCorrection"
                text: qsTr("Cancel")
                onClicked: sheet.close()
            }
            SheetButton {
                objectName: "saveCorrection"
                prominent: true
                text: qsTr("Save correction")
                onClicked: sheet.save()
            }
        }
    }
}
