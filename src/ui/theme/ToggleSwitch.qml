import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// A switch of the windows: screen readers toggle it as a click does (its
// `toggled` handler runs), by its title.
Switch {
    id: control

    function activate() {
        if (!control.enabled)
            return
        control.toggle()
        control.toggled()
    }

    Accessible.name: control.text
    Accessible.onPressAction: control.activate()
    Accessible.onToggleAction: control.activate()
}
