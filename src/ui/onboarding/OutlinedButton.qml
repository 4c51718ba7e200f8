import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// A button outlined in the ink colour: 13 px semibold title, 32 px high.
PushButton {
    id: button

    implicitHeight: 32
    leftPadding: 12
    rightPadding: 12
    topPadding: 0
    bottomPadding: 0

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 8
        color: "transparent"
        border.width: Theme.hairline
        border.color: Theme.ink
    }

    FocusRing {
        radius: button.background ? button.background.radius + 3 : 6
    }
}
