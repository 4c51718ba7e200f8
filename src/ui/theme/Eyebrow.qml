import QtQuick
import Kolvi.Theme

// A small upper-case caption above a section. The text is shown as plain
// text, upper-cased the same way in every locale.
Text {
    id: eyebrow

    property string caption

    text: eyebrow.caption.toUpperCase()
    textFormat: Text.PlainText
    font: Theme.eyebrowFont
    color: Theme.faint
}
