import QtQuick
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Text

// The connections window's message line: the connection store's error in
// orange and selectable, else its message dimmed, else nothing (no space).
Item {
    id: line

    // The ConnectionsModel.
    required property var model

    // ConnectionsModel::MessageKind values.
    readonly property int error: 1
    readonly property int message: 2

    Layout.fillWidth: true
    visible: line.model.messageKind !== 0
    implicitHeight: visible ? (line.model.messageKind === line.error ? errorText.implicitHeight : messageText.implicitHeight) : 0

    SelectableText {
        id: errorText

        objectName: "error"
        anchors.left: parent.left
        anchors.right: parent.right
        visible: line.model.messageKind === line.error
        text: visible ? line.model.messageText : ""
        font: Theme.bodyFont
        color: Theme.amber
    }
    PlainText {
        id: messageText

        objectName: "message"
        anchors.left: parent.left
        anchors.right: parent.right
        visible: line.model.messageKind === line.message
        text: visible ? line.model.messageText : ""
        wrapMode: Text.Wrap
        font: Theme.bodyFont
        color: Theme.muted
    }
}
