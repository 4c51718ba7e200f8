#pragma once

namespace kolvi::testing {

// The library page filling a window of its own, over the window's `host`:
// a map of the objects the page reads from the main window's host (store,
// router, undoManager, recorder, calendar).
inline constexpr const char *libraryPageWindow = R"(
import QtQuick
import Kolvi.Library

Window {
    required property var host
    width: 1100
    height: 700
    visible: true
    id: win
    LibraryPage {
        objectName: "page"
        anchors.fill: parent
        host: win.host
        focus: true
    }
}
)";

} // namespace kolvi::testing
