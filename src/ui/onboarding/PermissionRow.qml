import QtQuick
import QtQuick.Layouts
import Kolvi.Theme

// One row of the access step's card: the symbol in a tile, the title over
// the detail, and the row's control on the right (the row's children).
RowLayout {
    id: row

    property string symbol
    property string title
    property string detail
    default property alias control: slot.data

    spacing: 16

    Rectangle {
        Layout.preferredWidth: 36
        Layout.preferredHeight: 36
        radius: 10
        color: Theme.band
        border.width: Theme.hairline
        border.color: Theme.line

        Icon {
            anchors.centerIn: parent
            width: 17
            height: 17
            name: row.symbol
            color: Theme.ink
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 3

        Text {
            text: row.title
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.weight: Font.Bold
            color: Theme.ink
        }
        Text {
            objectName: "detail"
            Layout.fillWidth: true
            text: row.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: Theme.muted
        }
    }
    // Only the control that is visible takes space.
    Row {
        id: slot

        Layout.alignment: Qt.AlignVCenter
    }
}
