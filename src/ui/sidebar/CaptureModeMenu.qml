import QtQml
import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// The capture mode of the next recording: a small borderless label that
// opens a menu of the modes this computer can record. Choosing changes only
// the next recording, never the saved preference.
ThemedButton {
    id: control

    // A SidebarModel.
    required property var sidebar

    text: control.sidebar.captureLabel
    leftPadding: 4
    rightPadding: 4
    enabled: control.sidebar.captureEnabled
    opacity: enabled ? 1 : 0.5
    onClicked: menu.open()

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: Theme.calloutFont
        color: Theme.muted
    }
    background: null

    ThemedMenu {
        id: menu
        objectName: "captureMenu"

        y: control.height
        title: qsTr("Capture")

        Instantiator {
            model: control.sidebar.captureChoices
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)

            ThemedMenuItem {
                required property var modelData
                text: modelData.title
                checkable: true
                checked: modelData.meetingAudio === control.sidebar.meetingAudioChosen
                onTriggered: control.sidebar.chooseCaptureMode(modelData.meetingAudio)
            }
        }
    }
}
