import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// The "Meetings & connections" window's content: the header with "Done",
// the message line and the three tabs.
ThemedPane {
    id: view

    // The ConnectionsModel of this showing.
    required property var model

    // "Done", Escape, or an action that finished the window's work.
    signal done


    Connections {
        target: view.model

        function onCloseRequested() {
            view.done()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        RowLayout {
            Layout.fillWidth: true

            Text {
                text: "Meetings & connections"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title2Font.pixelSize
                font.weight: Font.Bold
                color: Theme.ink
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                objectName: "busy"
                visible: view.model.busy
                running: visible
                implicitWidth: 20
                implicitHeight: 20
                padding: 0
            }
            PushButton {
                objectName: "done"
                text: "Done"
                enabled: !view.model.busy
                onClicked: view.done()
            }
        }
        MessageLine {
            model: view.model
        }
        TabBar {
            objectName: "tabs"
            Layout.fillWidth: true

            Repeater {
                model: [
                    ["calendar", "Calendar", "calendar"],
                    ["granola", "Granola import", "square.and.arrow.down"],
                    ["settings", "Settings", "gearshape"]
                ]
                delegate: SymbolTabButton {
                    required property var modelData

                    objectName: "tab-" + modelData[0]
                    text: modelData[1]
                    symbol: modelData[2]
                    checked: view.model.tab === modelData[0]
                    onClicked: view.model.tab = modelData[0]
                }
            }
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: view.model.tab === "granola" ? 1 : view.model.tab === "settings" ? 2 : 0

            CalendarEventsTab {
                model: view.model
            }
            GranolaImportTab {
                model: view.model
            }
            ConnectorSettingsTab {
                model: view.model
            }
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: !view.model.busy
        onActivated: view.done()
    }
}
