import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// A 30 × 30 toolbar button with a symbol and a rounded border.
AbstractButton {
    id: square

    property string iconName
    property color iconColor: Theme.ink
    property string help

    implicitWidth: 30
    implicitHeight: 30
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && square.help !== ""
    ToolTip.delay: 600
    ToolTip.text: square.help
    background: Rectangle {
        radius: 7
        color: "transparent"
        border.width: 1
        border.color: Theme.line
    }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            width: 16
            height: 16
            name: square.iconName
            color: square.iconColor
        }
    }
}
