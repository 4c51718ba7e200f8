import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// The strip above the page that shows the store's error text (shown as it is,
// never as markup) with a warning symbol and a "Dismiss" button.
Rectangle {
    id: banner

    property string message
    signal dismiss

    implicitHeight: row.implicitHeight + 2 * Theme.spacing
    color: Theme.markSoft

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: Theme.pageInset
        anchors.rightMargin: Theme.pageInset
        anchors.topMargin: Theme.spacing
        anchors.bottomMargin: Theme.spacing
        spacing: Theme.spacing

        Icon {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 16
            implicitHeight: 16
            name: "exclamationmark.triangle"
            color: Theme.rec
        }
        TextEdit {
            objectName: "errorMessage"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: banner.message
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: Theme.bodyFont
            color: Theme.body
            selectionColor: Theme.mark
            selectedTextColor: Theme.ink
        }
        ThemedButton {
            objectName: "dismissButton"
            Layout.alignment: Qt.AlignTop
            padding: 0
            text: qsTr("Dismiss")
            font: Theme.headlineFont
            contentItem: Text {
                text: parent.text
                textFormat: Text.PlainText
                font: parent.font
                color: Theme.ink
            }
            background: null
            onClicked: banner.dismiss()
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Theme.hairline
        color: Theme.line
    }
}
