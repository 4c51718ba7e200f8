import QtQuick
import Kolvi.Theme
import Kolvi.Connections

// The "Meetings & connections" window's content at its size.
Window {
    id: gallery

    required property var connections

    width: 790
    height: 650
    color: Theme.page

    ConnectionsView {
        anchors.fill: parent
        model: gallery.connections
    }
}
