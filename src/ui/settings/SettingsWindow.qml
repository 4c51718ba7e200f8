import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// The settings window: a top-level window of its own, 520 × 340.
Window {
    id: window

    // The SettingsModel of this showing, and the application's updater.
    required property var model
    property var updater
    // The application's name, for the updates caption.
    property string appName

    objectName: "settings"
    title: "Settings"
    width: 520
    height: 340
    minimumWidth: 520
    minimumHeight: 340
    maximumWidth: 520
    maximumHeight: 340
    color: Theme.page

    // The sound server is asked again whenever the window comes forward.
    onActiveChanged: {
        if (active)
            window.model.refresh()
    }

    SettingsView {
        anchors.fill: parent
        model: window.model
        updater: window.updater
        appName: window.appName
    }
}
