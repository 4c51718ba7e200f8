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
    // The sound server is asked again as the menu is built; the choices
    // follow its answer, also while the menu is open.
    onClicked: {
        control.sidebar.checkMeetingAudio()
        menu.open()
    }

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

        // The call's choice is shown only while it can be recorded.
        ThemedMenuItem {
            id: meetingAudioChoice
            objectName: "meetingAudioChoice"
            text: control.sidebar.meetingAudioTitle
            visible: control.sidebar.meetingAudioOffered
            enabled: visible
            height: visible ? implicitHeight : 0
            // The menu's list places its items anew once this one's height
            // changed.
            onHeightChanged: menu.contentItem.forceLayout()
            checkable: true
            checked: control.sidebar.meetingAudioChosen
            // A click toggles the mark; the store's mode decides it.
            onTriggered: {
                control.sidebar.chooseCaptureMode(true)
                checked = Qt.binding(() => control.sidebar.meetingAudioChosen)
            }
        }
        ThemedMenuItem {
            objectName: "microphoneChoice"
            text: control.sidebar.microphoneTitle
            checkable: true
            checked: !control.sidebar.meetingAudioChosen
            onTriggered: {
                control.sidebar.chooseCaptureMode(false)
                checked = Qt.binding(() => !control.sidebar.meetingAudioChosen)
            }
        }
    }
}
