import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// The first run's access step (step 2 of 2): whether the microphone and the
// meeting audio can be recorded, the skip of meeting audio, the engine strip,
// "Back" and "Continue" (the window's default button, enabled once the
// microphone is allowed).
ColumnLayout {
    id: step

    // The AccessStepModel of this showing.
    required property var access
    // The EngineStripModel.
    required property var engineStrip
    property bool spinning: true

    signal backRequested
    signal continueRequested

    // AccessStepModel::MicrophoneControl values.
    readonly property int micAllow: 1
    readonly property int micAllowed: 2
    readonly property int micOpenSettings: 3
    // AccessStepModel::MeetingAudioControl values.
    readonly property int audioNotAvailable: 1
    readonly property int audioAllowed: 2
    readonly property int audioRestartPrompt: 3
    readonly property int audioAllow: 4

    spacing: 0

    component AllowedMark: Row {
        spacing: 8

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            name: "checkmark.circle.fill"
            color: Theme.ok
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Allowed"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.ink
        }
    }

    ColumnLayout {
        Layout.maximumWidth: 560
        spacing: 14

        Eyebrow {
            caption: "Step 2 of 2"
        }
        Text {
            Layout.fillWidth: true
            text: "Two quick permissions."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: 34
            font.weight: Font.ExtraBold
            font.letterSpacing: -1
            color: Theme.ink
        }
        Text {
            Layout.fillWidth: true
            text: "Your microphone records you. Meeting audio records everyone else, from Zoom, Meet, Teams or any app."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: 15
            color: Theme.body
        }
    }

    Rectangle {
        objectName: "permissions"
        Layout.topMargin: 24
        Layout.fillWidth: true
        Layout.maximumWidth: 560
        implicitHeight: rows.implicitHeight
        radius: 14
        color: "transparent"
        border.width: Theme.hairline
        border.color: Theme.line

        ColumnLayout {
            id: rows

            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0

            PermissionRow {
                objectName: "microphoneRow"
                Layout.fillWidth: true
                Layout.margins: 20
                Layout.topMargin: 18
                Layout.bottomMargin: 18
                symbol: "mic"
                title: "Microphone"
                detail: "Your voice"

                FilledButton {
                    objectName: "allowMicrophone"
                    Accessible.description: "Microphone"
                    visible: step.access?.microphoneControl === step.micAllow
                    text: "Allow"
                    onClicked: step.access.requestMicrophone()
                }
                AllowedMark {
                    objectName: "microphoneAllowed"
                    visible: step.access?.microphoneControl === step.micAllowed
                }
                OutlinedButton {
                    objectName: "openMicrophoneSettings"
                    visible: step.access?.microphoneControl === step.micOpenSettings
                    text: (step.access?.openSettingsText ?? "")
                    onClicked: step.access.openMicrophoneSettings()
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: Theme.hairline
                color: Theme.line
            }
            PermissionRow {
                objectName: "meetingAudioRow"
                Layout.fillWidth: true
                Layout.margins: 20
                Layout.topMargin: 18
                Layout.bottomMargin: 18
                symbol: "speaker.wave.2"
                title: "Meeting audio"
                detail: (step.access?.meetingAudioDetail ?? "")

                Text {
                    visible: step.access?.meetingAudioControl === step.audioNotAvailable
                    text: "Not available"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    color: Theme.muted
                }
                AllowedMark {
                    objectName: "meetingAudioAllowed"
                    visible: step.access?.meetingAudioControl === step.audioAllowed
                }
                Row {
                    visible: step.access?.meetingAudioControl === step.audioRestartPrompt
                    spacing: 10

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Turned it on?"
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        color: Theme.muted
                    }
                    OutlinedButton {
                        objectName: "restartApp"
                        text: "Restart app"
                        ToolTip.visible: hovered
                        ToolTip.text: (step.access?.restartHelp ?? "")
                        onClicked: step.access.relaunch()
                    }
                }
                FilledButton {
                    objectName: "allowMeetingAudio"
                    Accessible.description: "Meeting audio"
                    visible: step.access?.meetingAudioControl === step.audioAllow
                    text: "Allow"
                    onClicked: step.access.requestMeetingAudio()
                }
            }
        }
    }

    Row {
        objectName: "skipLine"
        Layout.topMargin: 12
        visible: (step.access?.showsSkip ?? false)
        spacing: 6

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Just you?"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: Theme.muted
        }
        ThemedButton {
            objectName: "skipMeetingAudio"
            anchors.verticalCenter: parent.verticalCenter
            text: "Skip meeting audio"
            onClicked: step.access.skipMeetingAudio()
            contentItem: Text {
                text: parent.text
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                font.underline: true
                color: Theme.ink
            }
        }
    }

    EngineStrip {
        Layout.topMargin: 20
        Layout.fillWidth: true
        Layout.maximumWidth: 560
        model: step.engineStrip
        spinning: step.spinning
    }

    RowLayout {
        Layout.topMargin: 28
        Layout.fillWidth: true
        Layout.maximumWidth: 560
        spacing: 8

        ThemedButton {
            objectName: "back"
            text: "Back"
            onClicked: step.backRequested()
            contentItem: Text {
                text: parent.text
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.muted
            }
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "continueHint"
            visible: !(step.access?.canContinue ?? false)
            text: "Allow the microphone to continue"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.muted
        }
        FilledButton {
            objectName: "continue"
            text: "Continue"
            enabled: (step.access?.canContinue ?? false)
            implicitHeight: 40
            leftPadding: 18
            rightPadding: 18
            pixelSize: 14
            radius: 10
            onClicked: step.continueRequested()
        }
    }
}
