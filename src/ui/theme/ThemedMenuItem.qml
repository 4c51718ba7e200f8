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
    Accessible.onPressAction: {
        if (item.enabled)
            item.clicked()
    }
}
