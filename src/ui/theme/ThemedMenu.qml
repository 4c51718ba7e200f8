import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// A menu as wide as its widest item, so that no item's title is cut.
Menu {
    id: menu

    readonly property real widestItem: {
        let widest = 0
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i)
            if (item)
                widest = Math.max(widest, item.implicitWidth)
        }
        return widest
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            menu.widestItem + leftPadding + rightPadding)
}
