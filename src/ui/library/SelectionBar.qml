import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Text

// The dark bar above the list while meetings are ticked: how many, why they
// cannot be deleted now (when so), their Delete button and "Done".
Rectangle {
    id: bar

    // The LibraryModel.
    required property var library

    implicitHeight: 48
    radius: 10
    color: Theme.ink

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 12

        PlainText {
            objectName: "selectedCount"
            text: bar.library.selectedText
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.onInk
        }
        PlainText {
            objectName: "blockerText"
            visible: bar.library.blocker !== ""
            text: bar.library.blocker
            elide: Text.ElideRight
            Layout.maximumWidth: 420
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: Theme.mark
        }
        Item { Layout.fillWidth: true }
        ThemedButton {
            id: deleteChecked
            objectName: "deleteCheckedButton"
            verticalPadding: 6
            text: bar.library.deleteLabel
            enabled: bar.library.blocker === ""
            disabledReason: bar.library.blocker
            opacity: enabled ? 1 : 0.5
            implicitHeight: 32
            leftPadding: 12
            rightPadding: 12
            contentItem: Text {
                text: deleteChecked.text
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: "white"
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 7
                color: Theme.rec
            }
            onClicked: bar.library.deleteChecked()
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.preferredHeight: 20
            color: Qt.rgba(Theme.onInk.r, Theme.onInk.g, Theme.onInk.b, 0.2)
        }
        ThemedButton {
            id: doneButton
            objectName: "doneButton"
            verticalPadding: 6
            text: qsTr("Done")
            leftPadding: 4
            rightPadding: 4
            contentItem: Text {
                text: doneButton.text
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: Theme.faint
                verticalAlignment: Text.AlignVCenter
            }
            background: null
            onClicked: bar.library.clearChecked()
        }
    }
}
