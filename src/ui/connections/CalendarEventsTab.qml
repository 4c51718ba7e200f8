import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Text

// The connections window's calendar tab: the days to list, the scope of the
// saved listing, the scheduled meetings with "Join" and "Use meeting".
ColumnLayout {
    id: tab

    // The ConnectionsModel.
    required property var model

    spacing: 14

    RowLayout {
        Layout.fillWidth: true
        enabled: !tab.model.busy
        spacing: 8

        Text {
            text: "From"
            textFormat: Text.PlainText
            font: Theme.bodyFont
            color: Theme.body
        }
        TextField {
            objectName: "from"
            Accessible.name: "From"
            implicitWidth: 110
            text: tab.model.fromDay
            placeholderText: "YYYY-MM-DD"
            inputMethodHints: Qt.ImhDate
            onEditingFinished: {
                tab.model.fromDay = text
                text = Qt.binding(() => tab.model.fromDay)
            }
        }
        Text {
            text: "To"
            textFormat: Text.PlainText
            font: Theme.bodyFont
            color: Theme.body
        }
        TextField {
            objectName: "to"
            Accessible.name: "To"
            implicitWidth: 110
            text: tab.model.toDay
            placeholderText: "YYYY-MM-DD"
            inputMethodHints: Qt.ImhDate
            onEditingFinished: {
                tab.model.toDay = text
                text = Qt.binding(() => tab.model.toDay)
            }
        }
        PushButton {
            objectName: "refreshCalendar"
            text: "Refresh calendar"
            onClicked: tab.model.refreshCalendar()
        }
        Item { Layout.fillWidth: true }
    }
    PlainText {
        objectName: "scopeLine"
        Layout.fillWidth: true
        text: tab.model.scopeLine
        wrapMode: Text.Wrap
        font: Theme.captionFont
        color: Theme.muted
    }
    PlainListView {
        id: list

        objectName: "events"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        model: tab.model.events
        ScrollBar.vertical: ScrollBar {}
        delegate: RowLayout {
            id: row

            required property string eventId
            required property string title
            required property string when
            required property string attendees
            required property string joinLink

            width: list.width
            spacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 7
                Layout.bottomMargin: 7
                Layout.alignment: Qt.AlignTop
                spacing: 5

                PlainText {
                    Layout.fillWidth: true
                    text: row.title
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.bodyFont.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.ink
                }
                PlainText {
                    Layout.fillWidth: true
                    text: row.when
                    font: Theme.bodyFont
                    color: Theme.muted
                }
                PlainText {
                    Layout.fillWidth: true
                    visible: row.attendees !== ""
                    text: row.attendees
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font: Theme.captionFont
                    color: Theme.muted
                }
            }
            PushButton {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 7
                visible: row.joinLink !== ""
                flat: true
                text: "Join"
                Accessible.description: row.title
                onClicked: Qt.openUrlExternally(row.joinLink)
            }
            PushButton {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 7
                text: "Use meeting"
                Accessible.description: row.title
                enabled: !tab.model.busy
                onClicked: tab.model.useMeeting(row.eventId)
            }
        }
    }
    Text {
        objectName: "calendarHint"
        Layout.fillWidth: true
        visible: tab.model.showsCalendarHint
        text: "Connect Google Calendar in Settings, then refresh to pull scheduled meetings."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.bodyFont
        color: Theme.muted
    }
    Text {
        Layout.fillWidth: true
        text: "Selecting a meeting prepares local notes. Recording starts only when you click Record meeting."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.captionFont
        color: Theme.muted
    }
}
