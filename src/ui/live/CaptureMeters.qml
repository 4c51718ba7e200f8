import QtQuick
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Live

// The band under the recording bar: the microphone and call meters, a note
// on the notes engine or on saving, and the warning while nothing comes from
// the call.
Rectangle {
    id: band

    // The recording's CaptureLevels.
    property var levels
    property bool notesRunning: false
    // The warning's explanation (names the application).
    property string callNotHeardText
    // Whether the recording captures the call (its meter shows).
    readonly property bool callRecorded: !!(band.levels && band.levels.callAvailable)

    color: Theme.band
    implicitHeight: column.implicitHeight + 1

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 0

        // The meters and the note. The meters stand side by side where the
        // band is wide enough for both, else one above the other. The note
        // (at most 360 wide and two lines) stands beside them where they
        // leave at least `noteLeast` and its whole text fits there, else
        // under them; it is elided only where even under them two lines
        // cannot hold it.
        GridLayout {
            id: metersRow

            readonly property real noteLeast: 160
            readonly property Item second: band.callRecorded ? callMeter : callNotRecorded
            readonly property real room: band.width - 48 - 32
            readonly property bool sideBySide:
                microphoneMeter.implicitWidth + columnSpacing + second.implicitWidth <= room
            // In whole pixels, as the layout rounds the meters' widths up.
            readonly property real besideRoom: Math.floor(room - Math.ceil(microphoneMeter.implicitWidth)
                                                          - Math.ceil(second.implicitWidth) - 2 * columnSpacing)
            readonly property bool noteBeside: sideBySide && besideRoom >= noteLeast && !noteBesideTrial.truncated

            Layout.fillWidth: true
            Layout.leftMargin: 48
            Layout.rightMargin: 32
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            columnSpacing: 28
            rowSpacing: 10

            CaptureMeter {
                id: microphoneMeter
                objectName: "microphoneMeter"
                Layout.row: 0
                Layout.column: 0
                title: qsTr("You")
                levels: band.levels
            }
            CaptureMeter {
                id: callMeter
                objectName: "callMeter"
                Layout.row: metersRow.sideBySide ? 0 : 1
                Layout.column: metersRow.sideBySide ? 1 : 0
                visible: band.callRecorded
                title: qsTr("The call")
                levels: band.levels
                call: true
            }
            Text {
                id: callNotRecorded
                objectName: "callNotRecorded"
                Layout.row: metersRow.sideBySide ? 0 : 1
                Layout.column: metersRow.sideBySide ? 1 : 0
                visible: !band.callRecorded
                text: qsTr("The call: not recorded")
                textFormat: Text.PlainText
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 13 })
                color: Theme.muted
            }
            // Under the meters, the note's line takes the whole width; this
            // keeps the meters' columns as narrow as the meters.
            Item {
                visible: !metersRow.noteBeside
                Layout.row: 0
                Layout.column: metersRow.sideBySide ? 2 : 1
                Layout.fillWidth: true
            }
            Item {
                objectName: "meterNoteRoom"
                Layout.row: metersRow.noteBeside ? 0 : metersRow.sideBySide ? 1 : 2
                Layout.column: metersRow.noteBeside ? 2 : 0
                Layout.columnSpan: metersRow.noteBeside ? 1 : metersRow.sideBySide ? 3 : 2
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                implicitHeight: meterNote.height

                Text {
                    id: meterNote
                    objectName: "meterNote"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(parent.width, 360, implicitWidth)
                    horizontalAlignment: Text.AlignRight
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: band.notesRunning
                          ? qsTr("The notes engine is also running. Stopping it frees memory for live transcription.")
                          : qsTr("Saving audio as you go")
                    textFormat: Text.PlainText
                    font: Qt.font({ family: Theme.fontFamily, pixelSize: 13 })
                    color: band.notesRunning ? Theme.rec : Theme.muted
                }
            }
        }

        Rectangle {
            objectName: "callMissingCard"
            visible: band.levels ? band.levels.callMissing : false
            Layout.fillWidth: true
            Layout.leftMargin: 48
            Layout.rightMargin: 32
            Layout.bottomMargin: 14
            implicitHeight: card.implicitHeight + 24
            radius: 10
            color: Qt.rgba(Theme.rec.r, Theme.rec.g, Theme.rec.b, 0.08)
            border.width: 1
            border.color: Qt.rgba(Theme.rec.r, Theme.rec.g, Theme.rec.b, 0.35)

            RowLayout {
                id: card
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10
                Icon {
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    name: "speaker.slash"
                    color: Theme.rec
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Text {
                        text: qsTr("Not hearing the call")
                        textFormat: Text.PlainText
                        font: Qt.font({ family: Theme.fontFamily, pixelSize: 13, weight: Font.Bold })
                        color: Theme.ink
                    }
                    Text {
                        objectName: "callMissingText"
                        Layout.fillWidth: true
                        text: band.callNotHeardText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Qt.font({ family: Theme.fontFamily, pixelSize: 12 })
                        color: Theme.body
                    }
                }
            }
        }
    }

    // The note as it would stand beside the meters, never shown: whether two
    // lines there hold its whole text.
    Text {
        id: noteBesideTrial
        visible: false
        width: Math.max(0, Math.min(metersRow.besideRoom, 360))
        wrapMode: meterNote.wrapMode
        maximumLineCount: meterNote.maximumLineCount
        text: meterNote.text
        textFormat: Text.PlainText
        font: meterNote.font
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.line
    }
}
