import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// A tab of a window's tab bar: the symbol beside the title, on the band
// colour, with an ink line under the selected tab. Screen readers select it
// as a click does.
TabButton {
    id: tab

    // The symbol's name (an Icon name).
    property string symbol

    leftPadding: 6
    rightPadding: 6
    Accessible.name: tab.text
    Accessible.onPressAction: {
        if (!tab.checked)
            tab.toggle()
        tab.clicked()
    }

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight

        Row {
            id: label

            anchors.centerIn: parent
            spacing: 6

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                name: tab.symbol
                color: tab.checked ? Theme.ink : Theme.muted
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: tab.text
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.bodyFont.pixelSize
                font.weight: tab.checked ? Font.DemiBold : Font.Normal
                color: tab.checked ? Theme.ink : Theme.muted
            }
        }
    }
    background: Rectangle {
        implicitHeight: 36
        color: tab.checked ? Theme.page : Theme.band

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: tab.checked ? 2 : Theme.hairline
            color: tab.checked ? Theme.ink : Theme.line
        }
    }
}
