import QtQuick
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Shell
import Kolvi.Sidebar

// The sidebar beside an empty page column with the two banners above it, at
// the main window's smallest size.
Window {
    id: gallery

    required property var sidebar
    required property var failures
    property string error
    property bool hasError

    width: 1000
    height: 640
    color: Theme.page

    RowLayout {
        anchors.fill: parent
        spacing: 0

        SidebarView {
            Layout.fillHeight: true
            Layout.preferredWidth: Theme.sidebarWidth
            sidebar: gallery.sidebar
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            SaveFailureBanner {
                Layout.fillWidth: true
                failures: gallery.failures
            }
            ErrorBannerSlot {
                Layout.fillWidth: true
                visible: gallery.hasError
                message: gallery.error
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }
    }
}
