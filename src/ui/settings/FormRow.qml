import QtQuick
import QtQuick.Layouts
import Kolvi.Theme

// A labelled row of a settings tab: the label in a column of its own, the
// row's controls (its children) beside it.
RowLayout {
    id: row

    property string label
    default property alias content: slot.data

    Layout.fillWidth: true
    spacing: 12

    Text {
        Layout.preferredWidth: 110
        Layout.alignment: Qt.AlignVCenter
        horizontalAlignment: Text.AlignRight
        text: row.label
        textFormat: Text.PlainText
        font: Theme.bodyFont
        color: Theme.body
    }
    RowLayout {
        id: slot

        Layout.fillWidth: true
        spacing: 8
    }
}
