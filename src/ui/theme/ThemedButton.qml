import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// The base of every button the views draw themselves (their own background
// and label). Screen readers read it by its title (`text`), or a symbol-only
// button by the words of its tooltip (`help`), and their Press does what a
// click does; Tab reaches it, Space or Return presses it, and a ring marks
// it while it has the keyboard focus.
AbstractButton {
    id: control

    // The words of the tooltip shown on hover; a symbol-only button's name.
    property string help
    // Read with the name: a state that matters (the running clock).
    property string description
    // Read while the button is disabled: why it cannot be used now.
    property string disabledReason
    // The corners of the focus ring, to follow the button's own, and its
    // colour where the ink would not show (on the toast's fixed dark brown).
    property alias focusRadius: ring.radius
    property alias focusColor: ring.ringColor

    // What a click does, for the keyboard and for screen readers.
    function activate() {
        if (!control.enabled)
            return
        if (control.checkable) {
            control.toggle()
            control.toggled()
        }
        control.clicked()
    }

    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Accessible.name: control.text !== "" ? control.text : control.help
    Accessible.description: !control.enabled && control.disabledReason !== "" ? control.disabledReason
                                                                              : control.description
    Accessible.onPressAction: control.activate()
    Accessible.onToggleAction: control.activate()
    Keys.onReturnPressed: control.activate()
    Keys.onEnterPressed: control.activate()

    ToolTip.visible: control.hovered && control.help !== ""
    ToolTip.delay: 600
    ToolTip.text: control.help

    FocusRing {
        id: ring
    }
}
