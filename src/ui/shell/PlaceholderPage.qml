import QtQuick
import Kolvi.Theme

// Stands in for a page whose view is not built yet: its name, centred.
Item {
    id: page

    property string title

    Text {
        anchors.centerIn: parent
        text: page.title
        textFormat: Text.PlainText
        font: Theme.title3Font
        color: Theme.faint
    }
}
