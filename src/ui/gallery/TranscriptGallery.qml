import QtQuick
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Meeting

// The transcript panel at the right of an empty page, over the player bar,
// at the main window's smallest size; `naming` or `correcting` (a turn's
// place, -1 for none) opens that turn's naming popover or correction editor.
Window {
    id: gallery

    required property var store
    required property var playback
    required property string meetingId
    property int naming: -1
    property int correcting: -1
    // Whatever was asked for is open: the picture can be taken.
    property bool ready: naming < 0 && correcting < 0

    width: 1000
    height: 640
    color: Theme.page

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
            TranscriptPanel {
                id: panel

                Layout.fillHeight: true
                Layout.preferredWidth: 380
                store: gallery.store
                playback: gallery.playback
                meetingId: gallery.meetingId
            }
        }
        PlayerBar {
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            playback: gallery.playback
        }
    }

    // The list makes its rows once the window's layouts have given it a
    // size; until then, try again.
    Timer {
        interval: 20
        repeat: true
        running: !gallery.ready
        onTriggered: {
            gallery.ready = gallery.naming >= 0 ? panel.openNaming(gallery.naming)
                                                : panel.openCorrection(gallery.correcting);
        }
    }
}
