import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// A standard push button of the windows (settings, connections, sheets):
// Basic's look in the theme's palette, with its focus border, and pressed by
// screen readers and by Return as by a click.
Button {
    id: control

    // Read while the button is disabled: why it cannot be used now.
    property string disabledReason

    function activate() {
        if (control.enabled)
            control.clicked()
    }

    Accessible.name: control.text
    Accessible.description: !control.enabled ? control.disabledReason : ""
    Accessible.onPressAction: control.activate()
    Keys.onReturnPressed: control.activate()
    Keys.onEnterPressed: control.activate()
}
