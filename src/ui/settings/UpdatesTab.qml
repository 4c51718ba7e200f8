import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// Settings › Updates, shown only while the build has an update driver.
ColumnLayout {
    id: tab

    // The SettingsModel, and the application's updater.
    required property var model
    property var updater
    property string appName

    spacing: 10

    ToggleSwitch {
        text: "Automatically check for updates"
        checked: tab.updater ? tab.updater.automaticallyChecksForUpdates : false
        onToggled: {
            if (tab.updater)
                tab.updater.automaticallyChecksForUpdates = checked
        }
    }
    FormRow {
        label: "Version"

        Text {
            text: tab.model.version
            textFormat: Text.PlainText
            font: Theme.bodyFont
            color: Theme.body
        }
    }
    PushButton {
        text: "Check for Updates\u2026"
        enabled: tab.updater ? tab.updater.canCheckForUpdates : false
        onClicked: tab.updater.checkForUpdates()
    }
    Caption {
        text: tab.appName + " checks once a day. Updates never interrupt a recording: they wait until the recording and its transcript are finished."
    }
    Item { Layout.fillHeight: true }
}
