import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// One tab of the meeting page: its label over a 2-point bar, drawn clear
// while the tab is not selected so the row never shifts.
AbstractButton {
    id: tab

    property string label
    property bool selected: false

    background: null
    contentItem: ColumnLayout {
        spacing: 10
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: tab.label
            textFormat: Text.PlainText
            font: Qt.font({ family: Theme.fontFamily, pixelSize: 14, weight: tab.selected ? Font.Bold : Font.Normal })
            color: tab.selected ? Theme.ink : Theme.muted
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 2
            color: tab.selected ? Theme.ink : "transparent"
        }
    }
}
