import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// One navigation row of the sidebar: a symbol, a title and a count, the
// whole row clickable, tinted while its page is shown.
ThemedButton {
    id: row

    property string title
    property string symbol
    property int count
    property bool selected

    text: row.title
    Accessible.selected: row.selected
    implicitHeight: 34
    padding: 0
    background: Rectangle {
        radius: 6
        color: row.selected ? Theme.navSelected : "transparent"
    }
    contentItem: RowLayout {
        spacing: 10

        Item {
            Layout.leftMargin: 10
            implicitWidth: 18
            implicitHeight: 18

            Icon {
                anchors.centerIn: parent
                width: 14
                height: 14
                name: row.symbol
                color: row.selected ? Theme.ink : Theme.muted
            }
        }
        Text {
            Layout.fillWidth: true
            text: row.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Qt.font({ family: Theme.fontFamily, pixelSize: 14,
                            weight: row.selected ? Font.DemiBold : Font.Normal })
            color: row.selected ? Theme.ink : Theme.body
        }
        Text {
            Layout.rightMargin: 10
            text: row.count
            textFormat: Text.PlainText
            font: Qt.font({ family: Theme.monoFamily, pixelSize: 11 })
            color: Theme.muted
        }
    }
}
