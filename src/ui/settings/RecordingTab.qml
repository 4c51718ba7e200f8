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
            id: picker

            objectName: "captureChoice"
            Layout.fillWidth: true
            model: tab.model.captureChoices
            currentIndex: tab.model.captureIndex
            enabled: tab.model.captureEnabled
            onActivated: index => tab.model.chooseCapture(index)
            // Read by its row's label, then the mode chosen; pressed by a
            // screen reader it opens its list, as a click does.
            Accessible.name: "Record"
            Accessible.description: displayText
            Accessible.onPressAction: popup.open()
            // The mode shown as text (the style's read-only text field would
            // be an unnamed editor to screen readers).
            contentItem: Text {
                leftPadding: 12
                rightPadding: 1
                topPadding: 6 - picker.padding
                bottomPadding: 6 - picker.padding
                text: picker.displayText
                textFormat: Text.PlainText
                font: picker.font
                color: picker.palette.buttonText
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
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
