import QtQuick
import Kolvi.Theme

// The sidebar's column: its band, its trailing rule and the brand header.
// The sidebar's own controls take its place.
Rectangle {
    id: sidebar

    // The application's name shown beside the mark.
    property string title

    color: Theme.band

    Row {
        objectName: "brandHeader"
        x: 16
        y: 34
        spacing: 8

        StripedKMark {
            anchors.verticalCenter: parent.verticalCenter
            size: 22
            lines: Theme.ink
            highlight: Theme.amber
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: sidebar.title
            textFormat: Text.PlainText
            font: Theme.brandFont
            color: Theme.ink
        }
    }

    Rectangle {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Theme.hairline
        color: Theme.line
    }
}
