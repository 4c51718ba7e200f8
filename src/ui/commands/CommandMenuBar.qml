import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// The main window's menu bar: File, Edit, View and Help with the
// application's commands and their Ctrl shortcuts. Quit goes to the
// window's quit request.
MenuBar {
    id: bar

    // A CommandModel.
    required property var commands
    // The application's name, for "Quit <name>".
    property string appName

    signal quitRequested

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

    Menu {
        title: qsTr("File")

        CommandItem { commands: bar.commands; commandId: bar.record }
        CommandItem { commands: bar.commands; commandId: bar.importAudio }
        MenuSeparator {}
        MenuItem {
            text: qsTr("Quit %1").arg(bar.appName)
            onTriggered: bar.quitRequested()

            Shortcut {
                sequence: "Ctrl+Q"
                context: Qt.ApplicationShortcut
                onActivated: bar.quitRequested()
            }
        }
    }
    Menu {
        title: qsTr("Edit")

        CommandItem { commands: bar.commands; commandId: bar.findMeetings }
    }
    Menu {
        title: qsTr("View")

        CommandItem { commands: bar.commands; commandId: bar.allMeetings }
        CommandItem { commands: bar.commands; commandId: bar.recentlyDeleted }
    }
    Menu {
        title: qsTr("Help")

        CommandItem { commands: bar.commands; commandId: bar.checkForUpdates }
    }
}
