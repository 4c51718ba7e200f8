import QtQuick
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Shell
import Kolvi.Sidebar
import Kolvi.Meeting

// The main window's content once onboarding is done: the sidebar beside the
// page column (the save-failure and error banners above the page the router
// selects), and the window's sheets. The sidebar's "Calendar & connections"
// reaches the application through the host (connectionsRequested). View state lives here for one appearance of the content.
Item {
    id: content

    required property MainWindowHost host
    // The meeting whose version-history sheet is shown (its id), "" for none.
    property string historyMeeting: ""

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

                PlaceholderPage {
                    objectName: "libraryPage"
                    anchors.fill: parent
                    title: qsTr("All meetings")
                    visible: content.page === AppRouter.Library
                             || (content.page === AppRouter.Meeting && !controller.hasSelection)
                }
                PlaceholderPage {
                    objectName: "deletedPage"
                    anchors.fill: parent
                    title: qsTr("Recently deleted")
                    visible: content.page === AppRouter.Deleted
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
                        onRetryRequested: id => retryDialog.ask(id)
                    }
                }
            }
        }
    }

    RetryDialog {
        id: retryDialog
        objectName: "retryDialog"
        anchors.centerIn: parent
        onConfirmed: id => controller.retryTranscription(id)
    }

    Loader {
        objectName: "historySheetLoader"
        active: content.historyMeeting !== ""
        sourceComponent: HistorySheet {
            transientParent: content.Window.window
            meetingId: content.historyMeeting
            onClosing: content.historyMeeting = ""
        }
    }
}
