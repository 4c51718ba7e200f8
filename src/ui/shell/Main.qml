import QtQuick
import QtQuick.Controls
import Kolvi.Theme
import Kolvi.Shell
import Kolvi.Commands

// The main window. Its root content lives while the window is visible: hiding
// the window ends the content with its view state and its tasks, showing it
// again makes it anew (and the host announces each appearance).
ApplicationWindow {
    id: window

    required property MainWindowHost host

    objectName: "main"
    title: window.host.title
    width: 1280
    height: 820
    minimumWidth: 1000
    minimumHeight: 640
    visible: false
    color: Theme.page

    font: Theme.bodyFont
    palette.window: Theme.page
    palette.windowText: Theme.body
    palette.text: Theme.body
    palette.buttonText: Theme.ink
    palette.highlight: Theme.ink
    palette.highlightedText: Theme.onInk

    // The window's menus; their quit (and its Ctrl+Q) asks the application.
    menuBar: CommandMenuBar {
        objectName: "menuBar"
        commands: window.host.commands
        appName: window.host.title
        onQuitRequested: window.host.quitRequested()
    }

    // Opens the version-history sheet of a meeting (its id as text).
    function openHistory(meetingId) {
        if (root.item)
            root.item.historyMeeting = String(meetingId)
    }

    Loader {
        id: root

        objectName: "rootContent"
        anchors.fill: parent
        active: window.host.windowShown
        sourceComponent: ContentView {
            host: window.host
        }
        onLoaded: window.host.reportContentShown()
        onActiveChanged: {
            if (!active)
                window.host.reportContentHidden()
        }
    }
}
