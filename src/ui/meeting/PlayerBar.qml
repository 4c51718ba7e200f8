import QtQuick
import Kolvi.Theme

// The audio player bar along the bottom of a saved meeting's page. This file
// only keeps the bar's place and input on the page until the bar itself is
// built: it takes no height.
Item {
    id: bar

    property var playback

    implicitHeight: 0
}
