import QtQuick
import Kolvi.Theme

// Every symbol of the theme with its name, in a grid.
Window {
    id: gallery

    required property var names

    width: 640
    height: 40 + Math.ceil(gallery.names.length / 4) * 40
    color: Theme.page

    Grid {
        x: 20
        y: 20
        columns: 4
        columnSpacing: 12
        rowSpacing: 16

        Repeater {
            model: gallery.names

            Row {
                required property string modelData
                width: 140
                spacing: 8

                Icon {
                    width: 24
                    height: 24
                    name: modelData
                    color: Theme.ink
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 108
                    elide: Text.ElideRight
                    text: modelData
                    textFormat: Text.PlainText
                    font: Theme.captionFont
                    color: Theme.muted
                }
            }
        }
    }
}
