import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// One command in a menu, by its id, with its application-wide shortcut: the
// shortcut works wherever focus is in the application's windows, as long as
// the command is enabled.
ThemedMenuItem {
    id: item

    // A CommandModel, and the id of one of its commands (Command::Id).
    required property var commands
    required property int commandId

    readonly property var command: item.commands.items.find(c => c.commandId === item.commandId)

    text: item.command ? item.command.title : ""
    enabled: item.command ? item.command.enabled : false
    onTriggered: item.commands.trigger(item.commandId)

    Shortcut {
        sequence: item.command ? item.command.shortcut : ""
        context: Qt.ApplicationShortcut
        enabled: item.enabled && sequence !== ""
        onActivated: item.commands.trigger(item.commandId)
    }
}
