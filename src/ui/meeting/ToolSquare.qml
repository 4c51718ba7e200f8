import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// A 30 × 30 toolbar button with a symbol and a rounded border; read by its
// tooltip's words (`help`) or, without one, by its `text`.
ThemedButton {
    id: square

    property string iconName
    property color iconColor: Theme.ink

    implicitWidth: 30
    implicitHeight: 30
    focusRadius: 9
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
