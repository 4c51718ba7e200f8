import QtQuick
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Shell
import Kolvi.Sidebar
import Kolvi.Meeting
import Kolvi.Library

// The main window's content once onboarding is done: the sidebar beside the
// page column (the save-failure and error banners above the page the router
// selects), and the window's sheets. The sidebar's "Calendar & connections"
// reaches the application through the host (connectionsRequested). View state lives here for one appearance of the content.
Item {
    id: content

    required property MainWindowHost host
    // The meeting whose version-history sheet is shown (its id), "" for none.
    property string historyMeeting: ""
    // The meeting whose re-transcription is being asked about, "" for none.
    property string retryMeeting: ""

    readonly property int page: content.host.router.page

    ContentController {
        id: controller
        host: content.host
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        SidebarView {
            objectName: "sidebarColumn"
            Layout.fillHeight: true
            Layout.preferredWidth: Theme.sidebarWidth
            sidebar: content.host.sidebar
        }

        ColumnLayout {
            objectName: "pageColumn"
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            SaveFailureBanner {
                objectName: "saveFailureBanner"
                Layout.fillWidth: true
                failures: content.host.saveFailures
            }

            ErrorBannerSlot {
                objectName: "errorBanner"
                Layout.fillWidth: true
                visible: controller.hasError
                message: controller.errorText
                onDismiss: controller.dismissError()
            }

            Rectangle {
                objectName: "pageArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: Theme.page

                // The library and Recently deleted are built afresh each time
                // they are shown (their view state starts anew); the search
                // text is the router's and survives.
                Loader {
                    id: libraryLoader
                    objectName: "libraryPage"
                    anchors.fill: parent
                    active: content.page === AppRouter.Library
                            || (content.page === AppRouter.Meeting && !controller.hasSelection)
                    visible: active
                    focus: active
                    sourceComponent: LibraryPage {
                        host: content.host
                        focus: true
                    }
                }
                Loader {
                    objectName: "deletedPage"
                    anchors.fill: parent
                    active: content.page === AppRouter.Deleted
                    visible: active
                    sourceComponent: RecentlyDeletedView {
                        deleted: RecentlyDeletedModel {
                            store: content.host.store
                            undoManager: content.host.undoManager
                        }
                    }
                }
                Loader {
                    objectName: "meetingPage"
                    anchors.fill: parent
                    visible: content.page === AppRouter.Meeting && controller.hasSelection
                    // Made anew each time the page is put up after another
                    // page, so its view state starts over.
                    active: visible
                    sourceComponent: MeetingPage {
                        objectName: "meetingPageView"
                        host: content.host
                        onBack: content.host.router.page = AppRouter.Library
                        onOpenHistory: id => content.historyMeeting = id
                        onRetryRequested: id => content.retryMeeting = id
                    }
                }
            }
        }
    }

    // Edit ▸ Delete moves the meetings the shown library page has ticked.
    Binding {
        target: content.host.commands
        property: "canDelete"
        value: libraryLoader.item !== null && libraryLoader.active && libraryLoader.item.library.checkedCount > 0
    }
    Connections {
        target: content.host.commands

        function onDeleteRequested() {
            if (libraryLoader.item && libraryLoader.active)
                libraryLoader.item.library.deleteChecked()
        }
    }

    // The latest deletion's toast, over every page, centred over the page
    // area beside the sidebar, 24 px above the bottom edge.
    UndoToastModel {
        id: toastModel
        store: content.host.store
        undoManager: content.host.undoManager
    }
    UndoDeletionToast {
        objectName: "undoToast"
        toastModel: toastModel
        x: Theme.sidebarWidth + (content.width - Theme.sidebarWidth - width) / 2
        y: toastModel.shown ? content.height - height - 24 : content.height
        opacity: toastModel.shown ? 1 : 0
        visible: opacity > 0
        Behavior on y { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
    }

    Loader {
        objectName: "historySheetLoader"
        active: content.historyMeeting !== ""
        sourceComponent: HistorySheet {
            transientParent: content.Window.window
            meetingId: content.historyMeeting
            store: content.host.store
            onClosing: content.historyMeeting = ""
        }
    }
    Loader {
        objectName: "retrySheetLoader"
        active: content.retryMeeting !== ""
        sourceComponent: RetrySheet {
            transientParent: content.Window.window
            meetingId: content.retryMeeting
            onConfirmed: id => controller.retryTranscription(id)
            onClosing: content.retryMeeting = ""
        }
    }
}
