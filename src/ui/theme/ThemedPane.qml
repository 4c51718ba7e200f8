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
    palette.base: Theme.page
    palette.alternateBase: Theme.band
    palette.button: Theme.band
    palette.highlight: Theme.ink
    palette.highlightedText: Theme.onInk
    palette.light: Theme.page
    palette.midlight: Theme.band
    palette.mid: Theme.line
    palette.shadow: Theme.line
    palette.placeholderText: Theme.faint
    // Basic draws labels, typed text, button titles, and highlighted buttons
    // and the track of a switch that is on (in `dark`, titled in
    // `brightText`) in these; they are set per state so that a disabled
    // control looks disabled: one colour for every state would hide it.
    palette.active.windowText: Theme.body
    palette.inactive.windowText: Theme.body
    palette.disabled.windowText: Theme.faint
    palette.active.text: Theme.body
    palette.inactive.text: Theme.body
    palette.disabled.text: Theme.faint
    palette.active.buttonText: Theme.ink
    palette.inactive.buttonText: Theme.ink
    palette.disabled.buttonText: Theme.faint
    palette.active.brightText: Theme.onInk
    palette.inactive.brightText: Theme.onInk
    palette.disabled.brightText: Theme.faint
    palette.active.dark: Theme.ink
    palette.inactive.dark: Theme.ink
    palette.disabled.dark: Theme.line
    font: Theme.bodyFont
    background: Rectangle {
        color: Theme.page
    }
}
