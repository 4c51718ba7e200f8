import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// An item of a menu: its title in the body colour (faint while disabled, the
// recording red when it deletes), triggered by screen readers as by a click.
MenuItem {
    id: item

    // Removes something: drawn in the recording red.
    property bool destructive: false

    contentItem: Text {
        leftPadding: item.checkable && item.indicator ? item.indicator.width + item.spacing : 0
        text: item.text
        textFormat: Text.PlainText
        font: item.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: !item.enabled ? Theme.faint : item.destructive ? Theme.rec : Theme.body
    }
    // The mark of a checked item, drawn as text in the title's colour, and
    // no submenu arrow: the style draws both as tinted images, whose
    // textures Qt 6.4 leaks when their colour changes as an item is
    // highlighted or checked.
    indicator: Text {
        x: item.leftPadding
        y: item.topPadding + (item.availableHeight - height) / 2
        width: checkMark.advanceWidth
        visible: item.checkable
        text: item.checked ? checkMark.text : ""
        textFormat: Text.PlainText
        font: item.font
        color: !item.enabled ? Theme.faint : Theme.body

        TextMetrics {
            id: checkMark
            font: item.font
            text: "\u2713"
        }
    }
    arrow: null
    Accessible.onPressAction: {
        if (item.enabled)
            item.clicked()
    }
}
