import QtQuick
import QtQuick.Controls
import Kolvi.Theme
import Kolvi.Shell
import Kolvi.Commands
import Kolvi.Onboarding
import Kolvi.Settings
import Kolvi.Connections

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
        onSettingsRequested: window.openSettings()
    }

    // Opens the version-history sheet of a meeting (its id as text).
    function openHistory(meetingId) {
        if (root.item && !window.host.showsOnboarding)
            root.item.historyMeeting = String(meetingId)
    }

    // The settings window: one at a time, a top-level window of its own.
    function openSettings() {
        if (!settingsWindow.active)
            settingsWindow.active = true
        else
            settingsWindow.item.raise()
    }

    // Ends the settings and connections windows (the host goes).
    function closeWindows() {
        settingsWindow.active = false
        connectionsWindow.active = false
    }

    // The connections window, which the sidebar's button asks for.
    function openConnections() {
        if (!connectionsWindow.active)
            connectionsWindow.active = true
        else
            connectionsWindow.item.raise()
    }

    // The root content: the first-run flow while it is not done, else the
    // main content. Either one is the window's content as the host reports it.
    Loader {
        id: root

        objectName: "rootContent"
        anchors.fill: parent
        active: window.host.windowShown
        sourceComponent: window.host.showsOnboarding ? onboardingView : contentView
        onLoaded: window.host.reportContentShown()
        onActiveChanged: {
            if (!active)
                window.host.reportContentHidden()
        }
    }
    Component {
        id: contentView

        ContentView {
            host: window.host
        }
    }
    Component {
        id: onboardingView

        OnboardingView {
            id: onboarding

            model: window.host.makeOnboarding(onboarding)
        }
    }

    Loader {
        id: settingsWindow

        objectName: "settingsWindow"
        active: false
        sourceComponent: SettingsWindow {
            id: settings

            model: window.host.makeSettings(settings)
            updater: window.host.updater
            appName: window.host.title
            onClosing: settingsWindow.active = false
            Component.onCompleted: settings.show()
        }
    }
    Loader {
        id: connectionsWindow

        objectName: "connectionsWindow"
        active: false
        sourceComponent: ConnectionsWindow {
            id: connections

            model: window.host.makeConnections(connections)
            transientParent: window
            // Gone once it is closed; a close it refused (its own handler
            // runs first) keeps it.
            onClosing: close => {
                if (close.accepted)
                    connectionsWindow.active = false
            }
            onDone: connections.close()
            Component.onCompleted: connections.show()
        }
    }
    Connections {
        target: window.host

        function onConnectionsRequested() {
            window.openConnections()
        }
    }
}
