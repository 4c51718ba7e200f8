import QtQuick
import QtQuick.Layouts
import Kolvi.Theme

// The first run's welcome page (step 1 of 2): what the application does and
// "Get started", which Return presses too.
ColumnLayout {
    id: page

    // The OnboardingModel.
    required property var model

    spacing: 22

    Eyebrow {
        caption: "Step 1 of 2"
    }
    Text {
        Layout.maximumWidth: 560
        text: "Every meeting, written down."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: 40
        font.weight: Font.ExtraBold
        font.letterSpacing: -1.2
        color: Theme.ink
    }
    ColumnLayout {
        spacing: 10

        Repeater {
            model: [
                ["01", "Records you and the other people in the call"],
                ["02", "Writes the transcript as people talk"],
                ["03", page.model.thirdPoint]
            ]
            delegate: RowLayout {
                required property var modelData

                spacing: 14

                Text {
                    Layout.preferredWidth: 22
                    Layout.alignment: Qt.AlignBaseline
                    text: parent.modelData[0]
                    textFormat: Text.PlainText
                    font.family: Theme.monoFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.ink
                }
                Text {
                    objectName: "point"
                    Layout.alignment: Qt.AlignBaseline
                    text: parent.modelData[1]
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                    color: Theme.body
                }
            }
        }
    }
    RowLayout {
        Layout.topMargin: 8
        spacing: 16

        FilledButton {
            objectName: "getStarted"
            text: "Get started"
            implicitHeight: 44
            leftPadding: 20
            rightPadding: 20
            pixelSize: 15
            radius: 10
            onClicked: page.model.getStarted()
        }
        Text {
            Layout.alignment: Qt.AlignVCenter
            text: "Takes about a minute."
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: Theme.muted
        }
    }
}
