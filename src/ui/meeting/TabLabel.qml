import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// One tab of the meeting page: its label over a 2-point bar, drawn clear
// while the tab is not selected so the row never shifts.
TabButton {
    id: tab

    property string label
    property bool selected: false

    // Screen readers read a tab by its title and select it as a click does;
    // the page says which tab is selected, so the tab shows that again
    // after each press.
    text: tab.label
    checked: tab.selected
    autoExclusive: false
    padding: 0
    Accessible.name: tab.text
    Accessible.onPressAction: tab.clicked()
    Keys.onReturnPressed: tab.clicked()
    Keys.onEnterPressed: tab.clicked()
    onToggled: tab.checked = Qt.binding(() => tab.selected)
    background: null
    contentItem: ColumnLayout {
        spacing: 10
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: tab.text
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

    FocusRing {
        control: tab
    }
}
