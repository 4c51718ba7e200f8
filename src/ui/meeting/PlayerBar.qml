import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Text
import Kolvi.Meeting

// The strip of audio controls along the bottom of the meeting page: the
// play/pause button, the position, a slider, the length and the failure to
// open the audio. Shown only while audio with a length is loaded or the audio
// failed to open; hidden, it takes no space in a layout.
Rectangle {
    id: bar

    // The window's one AudioPlayback.
    property var playback

    readonly property alias model: player

    objectName: "playerBar"
    visible: player.shown
    implicitHeight: 64
    color: Theme.page

    PlayerBarModel {
        id: player

        playback: bar.playback
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 48
        anchors.rightMargin: 32
        spacing: 18

        ThemedButton {
            id: play

            objectName: "playButton"
            implicitWidth: 36
            implicitHeight: 36
            padding: 0
            enabled: player.controlsEnabled
            opacity: enabled ? 1 : 0.45
            text: player.playLabel
            focusRadius: 21
            onClicked: player.toggle()
            background: Rectangle {
                radius: width / 2
                color: Theme.ink
            }
            contentItem: Item {
                Icon {
                    objectName: "playIcon"
                    anchors.centerIn: parent
                    width: 13
                    height: 13
                    name: player.playIcon
                    color: Theme.onInk
                }
            }
        }
        PlainText {
            objectName: "positionText"
            text: player.positionText
            font: Qt.font({ family: Theme.monoFamily, pixelSize: 12, weight: Font.DemiBold })
            color: Theme.ink
        }
        Slider {
            id: slider

            objectName: "positionSlider"
            Layout.fillWidth: true
            from: 0
            to: player.sliderMaximum
            value: player.position
            stepSize: 0
            enabled: player.controlsEnabled
            opacity: enabled ? 1 : 0.45
            Accessible.name: qsTr("Audio position")
            // Every move seeks at once, while dragging too.
            onMoved: player.seek(slider.value)
            background: Rectangle {
                x: slider.leftPadding
                y: slider.topPadding + (slider.availableHeight - height) / 2
                implicitWidth: 200
                implicitHeight: 4
                width: slider.availableWidth
                height: implicitHeight
                radius: 2
                color: Theme.line

                Rectangle {
                    width: slider.visualPosition * parent.width
                    height: parent.height
                    radius: 2
                    color: Theme.ink
                }
            }
            handle: Rectangle {
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                y: slider.topPadding + (slider.availableHeight - height) / 2
                implicitWidth: 14
                implicitHeight: 14
                radius: 7
                color: Theme.page
                border.width: 1
                border.color: Theme.ink
            }
        }
        PlainText {
            objectName: "durationText"
            text: player.durationText
            font: Qt.font({ family: Theme.monoFamily, pixelSize: 12 })
            color: Theme.muted
        }
        PlainText {
            objectName: "playerError"
            Layout.maximumWidth: bar.width / 2
            visible: player.error !== ""
            text: player.error
            font: Theme.calloutFont
            color: Theme.rec
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: Theme.hairline
        color: Theme.line
    }
}
