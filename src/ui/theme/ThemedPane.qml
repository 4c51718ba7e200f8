import QtQuick
import QtQuick.Controls
import Kolvi.Theme

// The content of a window of its own (the first run, the settings and
// connections windows): the page colour behind it, and the theme's colours
// as the palette its standard controls (buttons, tabs, fields, switches)
// draw with, in light and dark.
Pane {
    padding: 0
    palette.window: Theme.page
    palette.windowText: Theme.body
    palette.base: Theme.page
    palette.alternateBase: Theme.band
    palette.text: Theme.body
    palette.button: Theme.band
    palette.buttonText: Theme.ink
    palette.brightText: Theme.onInk
    palette.highlight: Theme.ink
    palette.highlightedText: Theme.onInk
    palette.light: Theme.page
    palette.midlight: Theme.band
    palette.mid: Theme.line
    palette.dark: Theme.line
    palette.shadow: Theme.line
    palette.placeholderText: Theme.faint
    font: Theme.bodyFont
    background: Rectangle {
        color: Theme.page
    }
}
