import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Text

// One meeting of the library list, with its day's heading above it when it
// is the first meeting of the day. A click on the row opens the meeting, a
// secondary click opens its menu; the checkbox ticks it for a bulk delete.
Column {
    id: row

    required property string meetingId
    required property string title
    required property bool placeholder
    required property string subtitle
    required property string badgeText
    required property string badgeColor
    required property bool badgeHollow
    required property string length
    required property string time
    required property bool checked
    required property bool firstOfDay
    required property string dayFirst
    required property string daySecond
    required property bool deletable

    signal openRequested(string id)
    signal toggleRequested(string id)
    signal menuRequested(string id, bool deletable, Item anchor, real x, real y)

    function dotColor(name) {
        return name === "rec" ? Theme.rec : name === "amber" ? Theme.amber : name === "ok" ? Theme.ok : Theme.faint
    }

    Item {
        objectName: "dayHeading"
        visible: row.firstOfDay
        width: row.width
        height: visible ? 20 + headingRow.implicitHeight + 8 + 1 : 0

        Row {
            id: headingRow
            y: 20
            spacing: 10
            PlainText {
                text: row.dayFirst
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.Bold
                color: Theme.ink
            }
            PlainText {
                text: row.daySecond
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: Theme.muted
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.line
        }
    }

    Rectangle {
        objectName: "meetingRow"
        width: row.width
        height: Math.max(64, columns.implicitHeight)
        color: row.checked ? Theme.markSoft : Theme.page
        Accessible.role: Accessible.Button
        Accessible.name: row.title

        MouseArea {
            objectName: "rowArea"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: mouse => {
                if (mouse.button === Qt.RightButton)
                    row.menuRequested(row.meetingId, row.deletable, this, mouse.x, mouse.y)
                else
                    row.openRequested(row.meetingId)
            }
        }

        RowLayout {
            id: columns
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 16

            // 1: the checkbox.
            Item {
                objectName: "checkbox"
                Layout.preferredWidth: 28
                Layout.preferredHeight: 44
                Accessible.role: Accessible.CheckBox
                Accessible.name: (row.checked ? "Deselect " : "Select ") + row.title

                Rectangle {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    radius: 5
                    color: row.checked ? Theme.ink : Theme.page
                    border.width: row.checked ? 0 : 1.5
                    border.color: Theme.checkboxBorder

                    Icon {
                        anchors.centerIn: parent
                        width: 10
                        height: 10
                        visible: row.checked
                        name: "checkmark"
                        color: Theme.onInk
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: row.toggleRequested(row.meetingId)
                }
            }

            // 2: title and subtitle.
            Column {
                Layout.fillWidth: true
                spacing: 4
                PlainText {
                    objectName: "rowTitle"
                    width: parent.width
                    text: row.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: row.placeholder ? Theme.muted : Theme.ink
                }
                PlainText {
                    width: parent.width
                    text: row.subtitle
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    color: Theme.muted
                }
            }

            // 3: the status badge.
            Row {
                Layout.preferredWidth: 150
                spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7
                    height: 7
                    radius: 3.5
                    color: row.badgeHollow ? "transparent" : row.dotColor(row.badgeColor)
                    border.width: row.badgeHollow ? 1.5 : 0
                    border.color: row.dotColor(row.badgeColor)
                }
                PlainText {
                    text: row.badgeText
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    color: Theme.body
                }
            }

            // 4: the audio length.
            PlainText {
                Layout.preferredWidth: 64
                horizontalAlignment: Text.AlignRight
                text: row.length
                font.family: Theme.monoFamily
                font.pixelSize: 12
                color: Theme.body
            }

            // 5: the time of day.
            PlainText {
                Layout.preferredWidth: 76
                horizontalAlignment: Text.AlignRight
                text: row.time
                font.family: Theme.monoFamily
                font.pixelSize: 12
                color: Theme.muted
            }

            // 6: the row menu.
            Item {
                id: menuButton
                objectName: "rowMenuButton"
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                Accessible.role: Accessible.ButtonMenu
                Accessible.name: "More actions for " + row.title

                Icon {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    name: "ellipsis"
                    color: Theme.muted
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: row.menuRequested(row.meetingId, row.deletable, menuButton, 0, menuButton.height)
                }
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.line
        }
    }
}
