import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// The strip above the page while meetings could not be saved: how many, what
// to do, the selected meeting's error (selectable, shown as it is), and a
// retry. It shows nothing while every meeting is saved.
Rectangle {
    id: banner

    // A SaveFailureBannerModel.
    required property var failures

    visible: banner.failures.visible
    implicitHeight: visible ? row.implicitHeight + 2 * Theme.spacing : 0
    // An orange wash, the same in both appearances.
    color: Qt.rgba(1.0, 0.584, 0.0, 0.12)

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.margins: Theme.spacing
        spacing: 8

        Icon {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 16
            implicitHeight: 16
            name: "exclamationmark.triangle"
            color: Theme.body
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4

            Text {
                objectName: "saveFailureHeadline"
                Layout.fillWidth: true
                text: banner.failures.headline
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.headlineFont
                color: Theme.ink
            }
            Text {
                Layout.fillWidth: true
                text: banner.failures.advice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodyFont
                color: Theme.body
            }
            TextEdit {
                objectName: "saveFailureDetail"
                Layout.fillWidth: true
                visible: banner.failures.hasDetail
                text: banner.failures.detail
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font: Theme.captionFont
                color: Theme.muted
                selectionColor: Theme.mark
                selectedTextColor: Theme.ink
            }
        }
        ThemedButton {
            id: retry

            objectName: "retrySavingButton"
            Layout.alignment: Qt.AlignTop
            text: qsTr("Retry saving")
            font: Theme.headlineFont
            leftPadding: 12
            rightPadding: 12
            topPadding: 6
            bottomPadding: 6
            onClicked: banner.failures.retry()
            contentItem: Text {
                text: retry.text
                textFormat: Text.PlainText
                font: retry.font
                color: Theme.ink
            }
            background: Rectangle {
                radius: 6
                color: retry.down ? Theme.navSelected : Theme.page
                border.width: Theme.hairline
                border.color: Theme.line
            }
        }
    }
}
