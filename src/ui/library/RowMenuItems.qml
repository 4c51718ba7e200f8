import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// The menu of one library row (its "…" button and its context menu):
// "Show in File Manager" and "Move to Recently Deleted", the latter
// disabled while the meeting cannot be deleted (checked as the menu opens)
// and drawn as destructive.
ThemedMenu {
    id: menu

    property string meetingId
    property bool deletable: true

    signal showInFiles(string id)
    signal moveToDeleted(string id)

    function openFor(id, canDelete, anchor, x, y) {
        menu.meetingId = id
        menu.deletable = canDelete
        menu.popup(anchor, x, y)
    }

    ThemedMenuItem {
        objectName: "showInFilesItem"
        text: menu.showInFilesText
        onTriggered: menu.showInFiles(menu.meetingId)
    }
    MenuSeparator {}
    ThemedMenuItem {
        objectName: "moveToDeletedItem"
        text: qsTr("Move to Recently Deleted")
        destructive: true
        enabled: menu.deletable
        onTriggered: menu.moveToDeleted(menu.meetingId)
    }

    property string showInFilesText
}
