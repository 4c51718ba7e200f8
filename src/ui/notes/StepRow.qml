import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Kolvi.Theme
import Kolvi.Notes

// One processing step: its status icon, title, optional detail and an
// optional control at the trailing end; a rule under every row but the last.
Item {
    id: row

    // "done", "working", "waiting", "attention" or "failed".
    property string stepState: "waiting"
    property string title
    property string detail
    property bool last: false
    property Component accessory

    implicitHeight: line.implicitHeight + 28
    implicitWidth: line.implicitWidth

    RowLayout {
        id: line
        anchors.fill: parent
        anchors.topMargin: 14
        anchors.bottomMargin: 14
        spacing: 14

        Item {
            objectName: "stepIcon"
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            Layout.alignment: Qt.AlignVCenter

            Rectangle {
                anchors.centerIn: parent
                visible: row.stepState === "done" || row.stepState === "failed"
                width: 20
                height: 20
                radius: 10
                color: row.stepState === "done" ? Theme.ok : Theme.rec
                Icon {
                    anchors.centerIn: parent
                    width: row.stepState === "done" ? 10 : 9
                    height: width
                    name: row.stepState === "done" ? "checkmark" : "xmark"
                    color: "white"
                }
            }
            Rectangle {
                anchors.centerIn: parent
                visible: row.stepState === "attention"
                width: 18
                height: 18
                radius: 9
                color: "transparent"
                border.width: 2
                border.color: Theme.amber
            }
            Shape {
                anchors.fill: parent
                visible: row.stepState === "waiting"
                ShapePath {
                    strokeColor: Theme.faint
                    strokeWidth: 1.5
                    fillColor: "transparent"
                    strokeStyle: ShapePath.DashLine
                    dashPattern: [2, 2]
                    PathAngleArc { centerX: 11; centerY: 11; radiusX: 8.5; radiusY: 8.5; startAngle: 0; sweepAngle: 360 }
                }
            }
            // Working: a quarter arc over a faint ring, turning.
            Item {
                anchors.centerIn: parent
                width: 16
                height: 16
                visible: row.stepState === "working"
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.line
                }
                Shape {
                    anchors.fill: parent
                    ShapePath {
                        strokeColor: Theme.muted
                        strokeWidth: 2
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        PathAngleArc { centerX: 8; centerY: 8; radiusX: 7; radiusY: 7; startAngle: -90; sweepAngle: 90 }
                    }
                }
                RotationAnimator on rotation {
                    running: row.stepState === "working" && row.visible
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            Text {
                objectName: "stepTitle"
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 16, weight: Font.DemiBold })
                color: row.stepState === "waiting" ? Theme.muted : Theme.ink
            }
            Text {
                objectName: "stepDetail"
                Layout.fillWidth: true
                visible: row.detail !== ""
                text: row.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 13 })
                color: Theme.muted
            }
        }

        Loader {
            Layout.alignment: Qt.AlignVCenter
            sourceComponent: row.accessory
        }
    }

    Rectangle {
        visible: !row.last
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.line
    }
}
