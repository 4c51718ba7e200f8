import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// Settings › Calendar: the desktop's calendars and the call reminders.
ColumnLayout {
    id: tab

    // The SettingsModel.
    required property var model

    spacing: 10

    FormRow {
        label: "Calendar"

        PushButton {
            objectName: "connectCalendar"
            visible: tab.model.calendarAccess === "notAsked"
            text: "Connect calendar"
            onClicked: tab.model.connectCalendar()
        }
        PushButton {
            objectName: "openCalendarSettings"
            visible: tab.model.calendarAccess === "denied"
            text: tab.model.openCalendarSettingsText()
            onClicked: tab.model.openCalendarSettings()
        }
        Text {
            objectName: "calendarConnected"
            visible: tab.model.calendarAccess === "granted"
            text: tab.model.calendarConnected
            textFormat: Text.PlainText
            font: Theme.bodyFont
            color: Theme.muted
        }
        Item { Layout.fillWidth: true }
    }
    Caption {
        text: tab.model.calendarCaption()
    }
    ToggleSwitch {
        objectName: "reminders"
        text: "Remind me a minute before calls"
        checked: tab.model.meetingReminders
        enabled: tab.model.remindersEnabled
        onToggled: tab.model.meetingReminders = checked
    }
    Caption {
        text: "Only for calls with other people or a meeting link. The reminder has a Start recording button."
    }
    Caption {
        objectName: "notificationsOff"
        visible: tab.model.showsNotificationsOff
        text: tab.model.notificationsOffNotice()
        color: Theme.amber
    }
    Item { Layout.fillHeight: true }
}
