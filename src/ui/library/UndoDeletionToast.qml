import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// The toast of the latest deletion: its message, "Undo" and a close button,
// on a fixed dark brown in both appearances. The model decides whether it
// shows; this item only lays it out. Its message stays while it fades out
// after its deletion is undone, closed or over.
Item {
    id: toast

    // An UndoToastModel.
    required property var toastModel
    // The message of the deletion shown last, kept while the toast fades out.
    property string message: toast.toastModel.message
    readonly property string current: toast.toastModel.message

    onCurrentChanged: {
        if (toast.current !== "")
            toast.message = toast.current
    }

    implicitWidth: bubble.implicitWidth
    implicitHeight: bubble.implicitHeight

    // A soft shadow below the bubble, drawn with plain rectangles (the
    // export renders without effects).
    Repeater {
        model: 4
        Rectangle {
            required property int index
            x: -index * 2
            y: 6 - index * 2
            width: bubble.width + index * 4
            height: bubble.height + index * 4
            radius: 12 + index * 2
            color: Qt.rgba(0, 0, 0, 0.045)
        }
    }

    Rectangle {
        id: bubble
        implicitWidth: content.implicitWidth + 36
        implicitHeight: content.implicitHeight + 20
        radius: 12
        color: Qt.rgba(0.14, 0.09, 0.06, 1)

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 16

            Text {
                objectName: "toastMessage"
                anchors.verticalCenter: parent.verticalCenter
                text: toast.message
                textFormat: Text.PlainText
                font: Theme.bodyFont
                color: "white"
            }
            ThemedButton {
                id: undoButton

                objectName: "undoButton"
                text: qsTr("Undo")
                focusColor: "white"
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 12
                rightPadding: 12
                topPadding: 4
                bottomPadding: 4
                contentItem: Text {
                    text: undoButton.text
                    textFormat: Text.PlainText
                    font: Theme.bodyFont
                    color: "black"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 6
                    color: Qt.rgba(0.91, 0.64, 0.24, 1)
                }
                onClicked: toast.toastModel.undo()
            }
            ThemedButton {
                objectName: "dismissToastButton"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Dismiss")
                focusColor: "white"
                background: null
                padding: 2
                contentItem: Icon {
                    implicitWidth: 12
                    implicitHeight: 12
                    name: "xmark"
                    color: Qt.rgba(1, 1, 1, 0.7)
                }
                onClicked: toast.toastModel.dismiss()
            }
        }
    }
}
