import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Text

// One meeting of the library list, with its day's heading above it when it
// is the first meeting of the day. A click on the row opens the meeting, a
// secondary click opens its menu; the checkbox ticks it for a bulk delete.
// Tab reaches the row, then its checkbox, then its menu button.
Column {
    id: row

    required property int index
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

    // Brings the row into the list's view: the keyboard's focus went to it.
    function showInList() {
        if (row.ListView.view)
            row.ListView.view.positionViewAtIndex(row.index, ListView.Contain)
    }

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

    // The row opens its meeting; a secondary click opens its menu. Screen
    // readers read it by the meeting's title, then its state.
    ThemedButton {
        id: meetingRow

        objectName: "meetingRow"
        width: row.width
        height: Math.max(64, columns.implicitHeight)
        leftPadding: 12
        rightPadding: 12
        topPadding: 0
        bottomPadding: 0
        text: row.title
        description: row.badgeText
        focusRadius: 4
        onClicked: row.openRequested(row.meetingId)
        onActiveFocusChanged: if (activeFocus) row.showInList()

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: point => row.menuRequested(row.meetingId, row.deletable, meetingRow,
                                                 point.position.x, point.position.y)
        }

        background: Rectangle {
            color: row.checked ? Theme.markSoft : Theme.page

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.line
            }
        }

        contentItem: RowLayout {
            id: columns
            spacing: 16

            // 1: the checkbox. The model ticks it; the box shows the
            // model's state again after each press.
            ThemedCheckBox {
                id: tick

                objectName: "checkbox"
                Layout.preferredWidth: 28
                Layout.preferredHeight: 44
                padding: 0
                titleShown: false
                text: (row.checked ? "Deselect " : "Select ") + row.title
                checked: row.checked
                onToggled: {
                    row.toggleRequested(row.meetingId)
                    tick.checked = Qt.binding(() => row.checked)
                }
                onActiveFocusChanged: if (activeFocus) row.showInList()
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
            ThemedButton {
                id: menuButton
                objectName: "rowMenuButton"
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                text: "More actions for " + row.title
                onActiveFocusChanged: if (activeFocus) row.showInList()
                onClicked: row.menuRequested(row.meetingId, row.deletable, menuButton, 0, menuButton.height)
                background: null
                contentItem: Item {
                    Icon {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        name: "ellipsis"
                        color: Theme.muted
                    }
                }
            }
        }
    }
}
