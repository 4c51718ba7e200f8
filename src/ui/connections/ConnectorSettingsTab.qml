import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// The connections window's settings tab: the connector service project key
// (typed only: a stored key is never shown), the user id, and the Google
// Calendar and Granola connections. Every edit goes straight into the
// connection store's settings; the whole tab rests while the store works.
ScrollView {
    id: tab

    // The ConnectionsModel.
    required property var model

    clip: true
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn

    component Note: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.captionFont
        color: Theme.muted
    }
    // A text field read by its placeholder, which says what it holds.
    component Field: TextField {
        Layout.fillWidth: true
        Accessible.name: placeholderText
    }

    ColumnLayout {
        width: tab.availableWidth - 24
        x: 12
        enabled: !tab.model.busy
        spacing: 18

        Text {
            Layout.topMargin: 12
            Layout.fillWidth: true
            text: "Use your own Composio project. Create Google Calendar and Granola auth configurations in its dashboard, then enter their IDs below. Choose read-only calendar scopes in that configuration."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyFont
            color: Theme.body
        }
        PushButton {
            flat: true
            text: "Open Composio dashboard"
            onClicked: Qt.openUrlExternally(tab.model.dashboardAddress)
        }
        Field {
            objectName: "apiKey"
            echoMode: TextInput.Password
            Accessible.name: placeholderText
            Accessible.passwordEdit: true
            placeholderText: "Composio project API key (leave blank to keep saved key)"
            text: tab.model.apiKey
            onTextEdited: tab.model.apiKey = text
        }
        Note {
            text: tab.model.keyNote
        }
        Field {
            objectName: "userID"
            placeholderText: "Composio user ID"
            text: tab.model.userID
            onTextEdited: tab.model.userID = text
        }
        Note {
            text: "A unique ID was created for this installation. For an existing connection, enter the same user ID it belongs to."
        }
        GroupBox {
            Layout.fillWidth: true
            title: "Google Calendar"

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 6
                spacing: 10

                Field {
                    objectName: "calendarAuthConfig"
                    placeholderText: "Auth config ID"
                    text: tab.model.calendarAuthConfig
                    onTextEdited: tab.model.calendarAuthConfig = text
                }
                Field {
                    objectName: "calendarAccountID"
                    placeholderText: "Connected account ID (filled after Connect)"
                    text: tab.model.calendarAccountID
                    onTextEdited: tab.model.calendarAccountID = text
                }
                Field {
                    objectName: "calendarID"
                    placeholderText: "Calendar ID"
                    text: tab.model.calendarID
                    onTextEdited: tab.model.calendarID = text
                }
                RowLayout {
                    PushButton {
                        text: "Connect Google Calendar"
                        onClicked: tab.model.connectService(false)
                    }
                    PushButton {
                        text: "Check connection"
                        onClicked: tab.model.checkConnection(false)
                    }
                }
            }
        }
        GroupBox {
            Layout.fillWidth: true
            title: "Granola"

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 6
                spacing: 10

                Field {
                    objectName: "granolaAuthConfig"
                    placeholderText: "DCR OAuth auth config ID"
                    text: tab.model.granolaAuthConfig
                    onTextEdited: tab.model.granolaAuthConfig = text
                }
                Field {
                    objectName: "granolaAccountID"
                    placeholderText: "Connected account ID (filled after Connect)"
                    text: tab.model.granolaAccountID
                    onTextEdited: tab.model.granolaAccountID = text
                }
                RowLayout {
                    PushButton {
                        text: "Connect Granola"
                        onClicked: tab.model.connectService(true)
                    }
                    PushButton {
                        text: "Check connection"
                        onClicked: tab.model.checkConnection(true)
                    }
                }
            }
        }
        PushButton {
            Layout.bottomMargin: 12
            objectName: "saveSettings"
            text: "Save settings"
            onClicked: tab.model.saveSettings()
        }
    }
}
