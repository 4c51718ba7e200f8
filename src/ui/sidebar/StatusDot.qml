import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// The 7 × 7 indicator of the sidebar's foot: a filled dot ("ok", "alert",
// "amber"), a faint ring ("idle") or a small busy indicator ("busy").
Item {
    id: dot

    property string kind: "idle"

    implicitWidth: 7
    implicitHeight: 7

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        visible: dot.kind !== "busy"
        color: dot.kind === "ok" ? Theme.ok : dot.kind === "alert" ? Theme.rec
             : dot.kind === "amber" ? Theme.amber : "transparent"
        border.width: dot.kind === "idle" ? 1.5 : 0
        border.color: Theme.faint
    }
    BusyIndicator {
        anchors.centerIn: parent
        width: 11
        height: 11
        padding: 0
        visible: dot.kind === "busy"
        running: visible
    }
}
