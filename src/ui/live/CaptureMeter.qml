import QtQuick
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Live

// One level meter: its title and a 96 × 6 bar whose fill follows the level
// (CaptureMeterModel), drawn as heard or silent. Only this item redraws on
// a level report.
RowLayout {
    id: meter

    property string title
    property alias levels: model.levels
    property alias call: model.call

    spacing: 10
    Accessible.role: Accessible.Indicator
    Accessible.name: meter.title + qsTr(" level")
    Accessible.description: model.accessibleValue

    CaptureMeterModel { id: model }

    Text {
        text: meter.title
        textFormat: Text.PlainText
        font: Qt.font({ family: Theme.fontFamily, pixelSize: 13, weight: Font.DemiBold })
        color: Theme.ink
        Accessible.ignored: true
    }

    Rectangle {
        objectName: "meterTrack"
        Layout.preferredWidth: 96
        Layout.preferredHeight: 6
        radius: 3
        color: Theme.line
        Accessible.ignored: true

        Rectangle {
            objectName: "meterFill"
            width: model.fillWidth
            height: parent.height
            radius: 3
            color: model.heard ? Theme.ok : Theme.faint
            Behavior on width { NumberAnimation { duration: 120; easing.type: Easing.Linear } }
        }
    }
}
