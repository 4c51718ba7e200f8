import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// The access step's engine card: the speech model download with its bar, a
// failed download with "Try again", the slow-transcripts notice, or the
// speech engine's state. Titles and details from the supervisor are shown
// as they are, as plain text.
Rectangle {
    id: strip

    // The EngineStripModel.
    required property var model

    // EngineStripCard::Kind values.
    readonly property int download: 0
    readonly property int failure: 1
    readonly property int slow: 2
    readonly property int status: 3
    // EngineStripCard::Icon values.
    readonly property int spinner: 1
    readonly property int ready: 2
    readonly property int attention: 3
    readonly property int tortoise: 4

    readonly property int kind: strip.model.kind
    // Whether the small progress indicator turns; pictures of the card keep
    // it still.
    property bool spinning: true

    implicitHeight: content.implicitHeight + 28
    radius: 12
    color: Theme.band
    border.width: Theme.hairline
    border.color: Theme.line

    Item {
        id: content

        anchors.fill: parent
        anchors.margins: 14
        implicitHeight: strip.kind === strip.download ? downloadCard.implicitHeight : iconCard.implicitHeight

        ColumnLayout {
            id: downloadCard

            objectName: "downloadCard"
            anchors.left: parent.left
            anchors.right: parent.right
            visible: strip.kind === strip.download
            spacing: 10

            RowLayout {
                Layout.fillWidth: true

                Text {
                    text: strip.model.title
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.ink
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "amount"
                    text: strip.model.amount
                    textFormat: Text.PlainText
                    font.family: Theme.monoFamily
                    font.pixelSize: 12
                    color: Theme.muted
                }
            }
            Rectangle {
                objectName: "bar"
                Layout.fillWidth: true
                implicitHeight: 6
                radius: 3
                color: Theme.line

                Rectangle {
                    width: parent.width * strip.model.fraction
                    height: parent.height
                    radius: 3
                    color: Theme.ink
                }
            }
            Text {
                Layout.fillWidth: true
                text: strip.model.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.muted
            }
        }

        RowLayout {
            id: iconCard

            anchors.left: parent.left
            anchors.right: parent.right
            visible: strip.kind !== strip.download
            spacing: 12

            Item {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                Layout.alignment: Qt.AlignVCenter

                Item {
                    id: spinner

                    objectName: "spinner"
                    anchors.fill: parent
                    visible: strip.model.icon === strip.spinner

                    Repeater {
                        model: 8
                        delegate: Rectangle {
                            required property int index

                            x: spinner.width / 2 - width / 2
                            y: 0
                            width: 2
                            height: spinner.height * 0.3
                            radius: 1
                            color: Theme.muted
                            opacity: 1 - index / 9
                            transform: Rotation {
                                origin.x: 1
                                origin.y: spinner.height / 2
                                angle: -index * 45
                            }
                        }
                    }
                    RotationAnimator on rotation {
                        from: 0
                        to: 360
                        duration: 1000
                        loops: Animation.Infinite
                        running: spinner.visible && strip.spinning
                    }
                }
                Icon {
                    objectName: "cardIcon"
                    anchors.fill: parent
                    visible: strip.model.icon !== strip.spinner
                    name: strip.model.icon === strip.ready ? "checkmark.circle.fill"
                        : strip.model.icon === strip.tortoise ? "tortoise" : "exclamationmark.circle"
                    color: strip.model.icon === strip.ready ? Theme.ok : Theme.amber
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Text {
                    objectName: "cardTitle"
                    Layout.fillWidth: true
                    text: strip.model.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.ink
                }
                Text {
                    objectName: "cardDetail"
                    Layout.fillWidth: true
                    text: strip.model.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    color: Theme.muted
                }
            }
            PushButton {
                objectName: "tryAgain"
                visible: strip.kind === strip.failure
                text: "Try again"
                onClicked: strip.model.retry()
            }
        }
    }
}
