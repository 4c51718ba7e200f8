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

    color: Theme.band
    implicitHeight: column.implicitHeight + 1

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 48
            Layout.rightMargin: 32
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            spacing: 28

            CaptureMeter {
                objectName: "microphoneMeter"
                title: qsTr("You")
                levels: band.levels
            }
            CaptureMeter {
                objectName: "callMeter"
                visible: band.levels !== null && band.levels !== undefined && band.levels.callAvailable
                title: qsTr("The call")
                levels: band.levels
                call: true
            }
            Text {
                objectName: "callNotRecorded"
                visible: !(band.levels && band.levels.callAvailable)
                text: qsTr("The call: not recorded")
                textFormat: Text.PlainText
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 13 })
                color: Theme.muted
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "meterNote"
                Layout.maximumWidth: 360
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

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.line
    }
}
