import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// The "Meetings & connections" window, 790 × 650, modal over the main
// window. While connector work runs it stays open: its Done is off, and a
// close through the window manager is refused.
Window {
    id: window

    // The ConnectionsModel of this showing.
    required property var model

    signal done

    objectName: "connections"
    title: "Meetings & connections"
    width: 790
    height: 650
    minimumWidth: 790
    minimumHeight: 650
    maximumWidth: 790
    maximumHeight: 650
    modality: Qt.WindowModal
    color: Theme.page
    onClosing: close => {
        if (window.model.busy)
            close.accepted = false
    }

    ConnectionsView {
        anchors.fill: parent
        model: window.model
        onDone: window.done()
    }
}
