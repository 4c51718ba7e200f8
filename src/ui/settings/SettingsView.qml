import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// The settings window's content: a tab bar over the tab it selects.
ThemedPane {
    id: view

    // The SettingsModel, and the application's updater (null without one).
    required property var model
    property var updater
    property string appName: Qt.application.name
    // The tab shown, by title.
    property string currentTab: "Recording"


    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        TabBar {
            id: bar

            objectName: "tabs"
            Layout.fillWidth: true

            Repeater {
                model: view.model.tabs
                delegate: SymbolTabButton {
                    required property var modelData

                    text: modelData.title
                    symbol: modelData.symbol
                    checked: view.currentTab === modelData.title
                    onClicked: view.currentTab = modelData.title
                }
            }
        }
        Loader {
            objectName: "tabContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: view.currentTab === "Calendar" ? calendar
                           : view.currentTab === "Engines" ? engines
                           : view.currentTab === "Storage" ? storage
                           : view.currentTab === "Updates" && view.model.updatesAvailable ? updates
                           : recording
        }
    }

    Component {
        id: recording

        RecordingTab { model: view.model }
    }
    Component {
        id: calendar

        CalendarTab { model: view.model }
    }
    Component {
        id: engines

        EnginesTab { model: view.model }
    }
    Component {
        id: storage

        StorageTab { model: view.model }
    }
    Component {
        id: updates

        UpdatesTab {
            model: view.model
            updater: view.updater
            appName: view.appName
        }
    }
}
