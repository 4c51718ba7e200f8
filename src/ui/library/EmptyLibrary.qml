import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Sidebar

// The card in place of the list while the library holds no meeting: what
// the application does, and the two ways to a first meeting.
Rectangle {
    id: card

    required property string appName
    // The SidebarModel, for the record button.
    required property var sidebar
    property bool importEnabled: true

    signal importAudio()

    implicitHeight: content.implicitHeight + 80
    radius: 20
    color: Theme.band
    border.width: 1
    border.color: Theme.line

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 40
        spacing: 18

        Eyebrow { caption: qsTr("Nothing recorded yet") }
        Text {
            Layout.fillWidth: true
            text: qsTr("Start recording when your next meeting begins.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: 30
            font.weight: Font.ExtraBold
            font.letterSpacing: -0.8
            color: Theme.ink
        }
        Text {
            objectName: "emptyExplanation"
            Layout.fillWidth: true
            Layout.maximumWidth: 560
            text: card.appName + qsTr(" records your microphone and, when allowed, the other people in the call. You can also bring in an audio file you already have.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            lineHeightMode: Text.FixedHeight
            lineHeight: 15 * 1.25 + 3
            font.family: Theme.fontFamily
            font.pixelSize: 15
            color: Theme.body
        }
        RowLayout {
            spacing: 12
            RecordButton {
                Layout.preferredWidth: 220
                sidebar: card.sidebar
            }
            ThemedButton {
                id: emptyImportButton
                objectName: "emptyImportButton"
                verticalPadding: 6
                text: qsTr("Import audio")
                enabled: card.importEnabled
                opacity: enabled ? 1 : 0.5
                implicitHeight: 40
                leftPadding: 16
                rightPadding: 16
                contentItem: Text {
                    text: emptyImportButton.text
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.ink
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    color: "transparent"
                    radius: 10
                    border.width: 1
                    border.color: Theme.line
                }
                onClicked: card.importAudio()
            }
        }
    }
}
