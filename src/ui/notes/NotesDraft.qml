import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Notes
import Kolvi.Text

// The grounded notes draft of a meeting: the header (fresh or outdated) with
// the compact write-notes button, the points in three sections with their
// quotes and time buttons, and the link that copies the draft into the
// personal notes.
ColumnLayout {
    id: root

    property var store
    property var engines
    property var playback
    property string meetingId

    spacing: 28

    NotesDraftModel {
        id: draft
        store: root.store
        playback: root.playback
        meetingId: root.meetingId
    }

    component TimeButton: ThemedButton {
        id: timeButton
        property string time
        property double start
        objectName: "timeButton"
        visible: time !== ""
        enabled: draft.timesEnabled
        opacity: enabled ? 1 : 0.45
        text: timeButton.time
        help: qsTr("Play from this moment")
        description: help
        onClicked: draft.play(timeButton.start)
        background: null
        contentItem: Text {
            text: timeButton.text
            textFormat: Text.PlainText
            font: Qt.font({ family: Theme.monoFamily, pixelSize: 12, weight: Font.DemiBold })
            color: Theme.ink
        }
    }

    component Quotes: ColumnLayout {
        property var lines: []
        spacing: 6
        Repeater {
            model: parent.lines
            SelectableText {
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 14 })
                color: Theme.body
            }
        }
    }

    // Header.
    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Rectangle {
            objectName: "draftDot"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 6
            width: 7
            height: 7
            radius: 3.5
            color: draft.stale ? Theme.amber : Theme.ok
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 2
            Text {
                objectName: "draftHeader"
                Layout.fillWidth: true
                text: draft.headerText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 13 })
                color: draft.stale ? Theme.rec : Theme.muted
            }
            Text {
                objectName: "draftLeftOut"
                Layout.fillWidth: true
                visible: draft.leftOut !== ""
                text: draft.leftOut
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 12 })
                color: Theme.muted
                HoverHandler { id: leftOutHover }
                ToolTip.visible: leftOutHover.hovered
                ToolTip.delay: 600
                ToolTip.text: qsTr("Each point must quote the recording. These didn't, so they were left out.")
            }
        }
        WriteNotesButton {
            Layout.alignment: Qt.AlignTop
            compact: true
            store: root.store
            engines: root.engines
            meetingId: root.meetingId
        }
    }

    // In short.
    ColumnLayout {
        objectName: "summarySection"
        Layout.fillWidth: true
        visible: draft.summaries.length > 0
        spacing: 12
        Eyebrow { caption: qsTr("In short") }
        Repeater {
            model: draft.summaries
            SelectableText {
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 18 })
                color: Theme.ink
            }
        }
    }

    // Decided.
    ColumnLayout {
        objectName: "decisionsSection"
        Layout.fillWidth: true
        visible: draft.decisions.length > 0
        spacing: 8
        Eyebrow {
            Layout.bottomMargin: 4
            caption: qsTr("Decided")
        }
        Repeater {
            model: draft.decisions
            Rectangle {
                required property var modelData
                objectName: "decisionCard"
                Layout.fillWidth: true
                implicitHeight: card.implicitHeight + 28
                radius: 10
                color: Theme.markSoft

                RowLayout {
                    id: card
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 14
                    Rectangle {
                        Layout.fillHeight: true
                        width: 4
                        radius: 2
                        color: Theme.mark
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 6
                        SelectableText {
                            Layout.fillWidth: true
                            text: modelData.text
                            font: Qt.font({ family: Theme.fontFamily, pixelSize: 16, weight: Font.DemiBold })
                            color: Theme.ink
                        }
                        Quotes {
                            Layout.fillWidth: true
                            lines: modelData.quotes
                        }
                    }
                    TimeButton {
                        Layout.alignment: Qt.AlignTop
                        Layout.leftMargin: 8
                        time: modelData.time
                        start: modelData.start
                    }
                }
            }
        }
    }

    // To do.
    ColumnLayout {
        objectName: "actionsSection"
        Layout.fillWidth: true
        visible: draft.actions.length > 0
        spacing: 0
        Eyebrow {
            Layout.bottomMargin: 8
            caption: qsTr("To do")
        }
        Repeater {
            model: draft.actions
            Item {
                required property var modelData
                objectName: "actionRow"
                Layout.fillWidth: true
                implicitHeight: action.implicitHeight + 28

                RowLayout {
                    id: action
                    anchors.fill: parent
                    anchors.topMargin: 14
                    anchors.bottomMargin: 14
                    spacing: 14
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 6
                        SelectableText {
                            Layout.fillWidth: true
                            text: modelData.text
                            font: Qt.font({ family: Theme.fontFamily, pixelSize: 16 })
                            color: Theme.ink
                        }
                        RowLayout {
                            spacing: 10
                            Text {
                                objectName: "actionOwner"
                                text: modelData.owner
                                textFormat: Text.PlainText
                                font: Qt.font({ family: Theme.fontFamily, pixelSize: 13,
                                                weight: modelData.ownerGiven ? Font.DemiBold : Font.Normal })
                                color: modelData.ownerGiven ? Theme.ink : Theme.muted
                            }
                            Text {
                                objectName: "actionDue"
                                text: modelData.due
                                textFormat: Text.PlainText
                                font: Qt.font({ family: Theme.fontFamily, pixelSize: 13 })
                                color: Theme.muted
                            }
                        }
                        Quotes {
                            Layout.fillWidth: true
                            lines: modelData.quotes
                        }
                    }
                    TimeButton {
                        Layout.alignment: Qt.AlignTop
                        Layout.leftMargin: 8
                        time: modelData.time
                        start: modelData.start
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
        }
    }

    Text {
        objectName: "draftNoItems"
        Layout.fillWidth: true
        visible: !draft.hasItems
        text: qsTr("No summary, decisions or to-dos could be supported by the transcript.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Qt.font({ family: Theme.fontFamily, pixelSize: 15 })
        color: Theme.muted
    }

    ThemedButton {
        id: copyLink

        objectName: "copyDraftLink"
        enabled: draft.copyEnabled
        opacity: enabled ? 1 : 0.45
        text: qsTr("Add an editable copy to your notes")
        onClicked: draft.copyToNotes()
        background: null
        contentItem: Text {
            text: copyLink.text
            textFormat: Text.PlainText
            font: Qt.font({ family: Theme.fontFamily, pixelSize: 13, weight: Font.DemiBold, underline: true })
            color: Theme.ink
        }
    }
}
