import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// A checkbox drawn by the theme: an 18 × 18 box, filled with the ink colour
// and a check mark while ticked. Screen readers read it by its title
// (`text`, shown or not, see `titleShown`) and toggle it as a click does (its
// `toggled` handler runs); Tab reaches it, Space or Return toggles it, and a
// ring marks the keyboard's focus.
CheckBox {
    id: box

    // Whether the title is drawn beside the box.
    property bool titleShown: true

    function activate() {
        if (!box.enabled)
            return
        box.toggle()
        box.toggled()
    }

    spacing: 8
    Accessible.name: box.text
    Accessible.onPressAction: box.activate()
    Accessible.onToggleAction: box.activate()
    Keys.onReturnPressed: box.activate()
    Keys.onEnterPressed: box.activate()

    indicator: Rectangle {
        x: box.titleShown ? box.leftPadding : (box.width - width) / 2
        y: (box.height - height) / 2
        width: 18
        height: 18
        radius: 5
        color: box.checked ? Theme.ink : Theme.page
        border.width: box.checked ? 0 : 1.5
        border.color: Theme.checkboxBorder

        Icon {
            anchors.centerIn: parent
            width: 10
            height: 10
            visible: box.checked
            name: "checkmark"
            color: Theme.onInk
        }
    }
    contentItem: Text {
        visible: box.titleShown
        leftPadding: box.indicator.width + box.spacing
        text: box.text
        textFormat: Text.PlainText
        font: Theme.bodyFont
        color: Theme.ink
        verticalAlignment: Text.AlignVCenter
    }

    FocusRing {
        control: box
        anchors.fill: box.indicator
        radius: 8
    }
}
