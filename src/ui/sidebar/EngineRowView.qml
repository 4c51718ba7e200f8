import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// One engine line at the sidebar's foot: a small indicator and the engine's
// words, with the state's message as the hover help.
Row {
    id: line

    // An EngineRow: indicator (0 ok, 1 alert, 2 busy, 3 idle), text, help.
    property var row

    spacing: 8

    StatusDot {
        anchors.verticalCenter: parent.verticalCenter
        kind: line.row.indicator === 0 ? "ok" : line.row.indicator === 1 ? "alert"
            : line.row.indicator === 2 ? "busy" : "idle"
    }
    Text {
        id: words

        anchors.verticalCenter: parent.verticalCenter
        text: line.row.text
        textFormat: Text.PlainText
        font: Theme.bodyFont
        color: Theme.body

        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered && line.row.help !== ""
        ToolTip.text: line.row.help
    }
}
