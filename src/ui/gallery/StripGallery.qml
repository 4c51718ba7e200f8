import QtQuick
import Kolvi.Theme
import Kolvi.Onboarding

// One card of the engine strip at the access step's width.
Window {
    id: gallery

    // The card's values as EngineStripModel shows them.
    required property var card

    width: 600
    height: strip.implicitHeight + 40
    color: Theme.page

    EngineStrip {
        id: strip

        x: 20
        y: 20
        width: 560
        model: gallery.card
        spinning: false
    }
}
