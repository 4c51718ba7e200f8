import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// A bordered push button of the popovers and sheets; `prominent` marks the
// default action (filled with ink). Its title is the view's own text.
ThemedButton {
    id: button

    property bool prominent: false

    implicitWidth: Math.max(64, label.implicitWidth + leftPadding + rightPadding)
    implicitHeight: 28
    leftPadding: 12
    rightPadding: 12
    opacity: enabled ? 1 : 0.45

    background: Rectangle {
        radius: 6
        color: button.prominent ? Theme.ink : (button.down ? Theme.navSelected : Theme.page)
        border.width: button.prominent ? 0 : Theme.hairline
        border.color: Theme.checkboxBorder
    }
    contentItem: Text {
        id: label

        text: button.text
        textFormat: Text.PlainText
        font: button.prominent ? Theme.headlineFont : Theme.bodyFont
        color: button.prominent ? Theme.onInk : Theme.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
