import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// The record button: "New recording" on ink, or while recording "Stop
// recording" on red with the running clock (read as its description). It
// stays enabled while recording, so a recording can always be stopped.
ThemedButton {
    id: button

    // A SidebarModel.
    required property var sidebar

    readonly property bool recording: button.sidebar.recording

    implicitHeight: 40
    padding: 0
    enabled: button.sidebar.recordEnabled
    opacity: enabled ? 1 : 0.45
    onClicked: button.sidebar.toggleRecording()

    text: button.sidebar.recordTitle
    description: button.recording ? button.sidebar.clock.text : ""
    help: qsTr("Records your microphone and, when allowed, other apps' audio. Use headphones to avoid echo.")
    focusRadius: 12

    background: Rectangle {
        radius: 10
        color: button.recording ? Theme.rec : Theme.ink
    }
    contentItem: RowLayout {
        spacing: 10

        Rectangle {
            Layout.leftMargin: 14
            implicitWidth: button.recording ? 9 : 10
            implicitHeight: implicitWidth
            radius: button.recording ? 2 : width / 2
            color: button.recording ? "white" : Theme.rec
        }
        // Takes the free width, which pushes the clock to the trailing end.
        Text {
            Layout.fillWidth: true
            text: button.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            // The pinned family has no semibold face and sets bold wider than
            // the design's font: one pixel smaller keeps "Stop recording"
            // whole beside the clock in the sidebar's width.
            font: Qt.font({ family: Theme.fontFamily, pixelSize: 13, weight: Font.DemiBold })
            color: button.recording ? "white" : Theme.onInk
        }
        Text {
            objectName: "recordingClock"
            Layout.rightMargin: 14
            Layout.alignment: Qt.AlignRight
            visible: button.recording
            text: button.sidebar.clock.text
            textFormat: Text.PlainText
            font: Qt.font({ family: Theme.monoFamily, pixelSize: 12, weight: Font.DemiBold })
            color: "white"
        }
    }
}
