import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Notes

// The one control that asks for a notes draft of a meeting: the button with
// its hint, or a progress bar while the notes model is downloaded or
// checked. The compact form is lower and shows neither hint nor progress
// text, only the tooltip.
Item {
    id: root

    property var store
    property var engines
    property string meetingId
    property bool compact: false

    implicitWidth: writer.showsProgress ? progressColumn.implicitWidth : buttonRow.implicitWidth
    implicitHeight: writer.showsProgress ? progressColumn.implicitHeight : buttonRow.implicitHeight

    WriteNotesButtonModel {
        id: writer
        store: root.store
        engines: root.engines
        meetingId: root.meetingId
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && !writer.showsProgress
    ToolTip.delay: 600
    ToolTip.text: writer.tooltip

    RowLayout {
        id: buttonRow
        visible: !writer.showsProgress
        spacing: 10

        ThemedButton {
            id: button
            objectName: "writeNotesButton"
            text: writer.label
            description: writer.tooltip
            enabled: writer.enabled
            opacity: writer.enabled ? 1 : 0.45
            implicitHeight: root.compact ? 30 : 36
            leftPadding: 14
            rightPadding: 14
            onClicked: writer.press()
            background: Rectangle {
                radius: 8
                color: Theme.ink
            }
            contentItem: Text {
                text: button.text
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 13, weight: Font.DemiBold })
                color: Theme.onInk
            }
        }

        Text {
            objectName: "writeNotesHint"
            visible: !root.compact && writer.hint !== ""
            Layout.maximumWidth: 420
            text: writer.hint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Qt.font({ family: Theme.fontFamily, pixelSize: 13 })
            color: writer.hintIsFailure ? Theme.rec : Theme.muted
        }
    }

    ColumnLayout {
        id: progressColumn
        visible: writer.showsProgress
        spacing: 6

        ProgressBar {
            objectName: "notesDownloadProgress"
            Layout.preferredWidth: root.compact ? 160 : 220
            from: 0
            to: 1
            value: writer.progress
            background: Rectangle {
                implicitHeight: 6
                radius: 3
                color: Theme.line
            }
            contentItem: Item {
                implicitHeight: 6
                Rectangle {
                    width: parent.width * Math.max(0, Math.min(1, writer.progress))
                    height: parent.height
                    radius: 3
                    color: Theme.ink
                }
            }
        }

        Text {
            objectName: "notesDownloadDetail"
            visible: !root.compact && writer.progressDetail !== ""
            text: writer.progressDetail
            textFormat: Text.PlainText
            font: Qt.font({ family: Theme.fontFamily, pixelSize: 13 })
            color: Theme.muted
        }
    }
}
