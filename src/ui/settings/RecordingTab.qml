import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// Settings › Recording: what the next recordings capture.
ColumnLayout {
    id: tab

    // The SettingsModel.
    required property var model

    spacing: 10

    FormRow {
        label: "Record"

        ComboBox {
            objectName: "captureChoice"
            Layout.fillWidth: true
            model: tab.model.captureChoices
            currentIndex: tab.model.captureIndex
            enabled: tab.model.captureEnabled
            onActivated: index => tab.model.chooseCapture(index)
            // The theme's chevron rather than the style's picture.
            indicator: Icon {
                x: parent.width - width - 10
                y: (parent.height - height) / 2
                width: 12
                height: 12
                rotation: -90
                name: "chevron.left"
                color: Theme.muted
            }
        }
    }
    Caption {
        text: "Meeting audio records the other people in the call from Zoom, Meet, Teams or any app. Use headphones to avoid echo."
    }
    Item { Layout.fillHeight: true }
}
