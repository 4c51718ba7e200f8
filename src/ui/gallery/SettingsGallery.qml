import QtQuick
import Kolvi.Theme
import Kolvi.Settings

// The settings window's content at the window's size, on one tab.
Window {
    id: gallery

    required property var settings
    required property string tab

    width: 520
    height: 340
    color: Theme.page

    SettingsView {
        anchors.fill: parent
        model: gallery.settings
        currentTab: gallery.tab
        appName: "Kolvi"
    }
}
