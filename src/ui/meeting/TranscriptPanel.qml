import QtQuick
import Kolvi.Theme

// The transcript side panel of a saved meeting. This file only keeps the
// panel's place and inputs on the meeting page until the panel itself is
// built: the band, its leading rule and its header.
Rectangle {
    id: panel

    property var store
    property var playback
    property string meetingId

    color: Theme.band

    Rectangle {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: Theme.line
    }
    Text {
        x: 24
        height: 56
        verticalAlignment: Text.AlignVCenter
        text: qsTr("Transcript")
        textFormat: Text.PlainText
        font: Qt.font({ family: Theme.fontFamily, pixelSize: 14, weight: Font.Bold })
        color: Theme.ink
    }
}
