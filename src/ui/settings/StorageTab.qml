import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// Settings › Storage: the library folder, what Recently deleted keeps, and
// bringing the first-run flow back.
ColumnLayout {
    id: tab

    // The SettingsModel.
    required property var model

    spacing: 10

    FormRow {
        label: "Meetings"

        PushButton {
            text: tab.model.showInFileManagerText()
            onClicked: tab.model.showLibrary()
        }
        Item { Layout.fillWidth: true }
    }
    Caption {
        text: tab.model.deletedMeetingsCaption()
    }
    PushButton {
        objectName: "showWelcomeAgain"
        text: "Show welcome again"
        onClicked: tab.model.showWelcomeAgain()
    }
    Item { Layout.fillHeight: true }
}
