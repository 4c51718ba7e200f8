import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// The main window's menu bar: File, Edit, View and Help with the
// application's commands and their Ctrl shortcuts. Quit goes to the
// window's quit request. Edit's Undo, Redo and Delete act on the window's
// undo history and the shown page; a focused text field keeps those keys.
MenuBar {
    id: bar

    // A CommandModel.
    required property var commands
    // The application's name, for "Quit <name>".
    property string appName

    signal quitRequested
    // "Settings…" (Ctrl+,): the window opens the settings window.
    signal settingsRequested

    // The sidebar's band with a hairline beneath, in both appearances.
    background: Rectangle {
        implicitHeight: 40
        color: Theme.band

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Theme.hairline
            color: Theme.line
        }
    }

    // Command::Id values.
    readonly property int checkForUpdates: 0
    readonly property int record: 1
    readonly property int importAudio: 2
    readonly property int findMeetings: 3
    readonly property int allMeetings: 4
    readonly property int recentlyDeleted: 5
    readonly property int settings: 6
    readonly property int undo: 7
    readonly property int redo: 8
    readonly property int deleteSelection: 9

    Connections {
        target: bar.commands

        function onSettingsRequested() {
            bar.settingsRequested()
        }
    }

    ThemedMenu {
        title: qsTr("File")

        CommandItem { commands: bar.commands; commandId: bar.record }
        CommandItem { commands: bar.commands; commandId: bar.importAudio }
        MenuSeparator {}
        CommandItem { commands: bar.commands; commandId: bar.settings }
        MenuSeparator {}
        ThemedMenuItem {
            text: qsTr("Quit %1").arg(bar.appName)
            onTriggered: bar.quitRequested()

            Shortcut {
                sequence: "Ctrl+Q"
                context: Qt.ApplicationShortcut
                onActivated: bar.quitRequested()
            }
        }
    }
    ThemedMenu {
        title: qsTr("Edit")

        CommandItem { commands: bar.commands; commandId: bar.undo }
        CommandItem { commands: bar.commands; commandId: bar.redo }
        MenuSeparator {}
        CommandItem { commands: bar.commands; commandId: bar.deleteSelection }
        MenuSeparator {}
        CommandItem { commands: bar.commands; commandId: bar.findMeetings }
    }
    ThemedMenu {
        title: qsTr("View")

        CommandItem { commands: bar.commands; commandId: bar.allMeetings }
        CommandItem { commands: bar.commands; commandId: bar.recentlyDeleted }
    }
    ThemedMenu {
        title: qsTr("Help")

        CommandItem { commands: bar.commands; commandId: bar.checkForUpdates }
    }
}
