import QtQuick
import Kolvi.Theme

// The first run's brand panel: the mark on a fixed dark fill, with the note
// that recordings stay local at the bottom left. The same in light and dark.
Rectangle {
    id: panel

    // The note at the bottom (OnboardingModel.brandNote).
    property string note

    implicitWidth: 420
    color: "#24170F"

    StripedKMark {
        anchors.centerIn: parent
        size: 200
        lines: "#F4ECE4"
        highlight: Theme.amber
    }
    Text {
        objectName: "brandNote"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 32
        text: panel.note
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: 13
        color: "#F3E6D6"
    }
}
