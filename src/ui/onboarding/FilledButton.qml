import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// A button filled with the ink colour: its title in the on-ink colour on a
// rounded rectangle. Drawn at 40 % opacity while disabled.
PushButton {
    id: button

    property int pixelSize: 13
    property int weight: Font.Bold
    property int radius: 8

    implicitHeight: 32
    leftPadding: 14
    rightPadding: 14
    topPadding: 0
    bottomPadding: 0
    opacity: enabled ? 1 : 0.4

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: button.pixelSize
        font.weight: button.weight
        color: Theme.onInk
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: button.radius
        color: Theme.ink
    }

    FocusRing {
        radius: button.background ? button.background.radius + 3 : 6
    }
}
