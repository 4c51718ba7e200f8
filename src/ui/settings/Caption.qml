import QtQuick
import QtQuick.Layouts
import Kolvi.Theme

// A caption under a setting: small, dimmed, wrapping.
Text {
    Layout.fillWidth: true
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font: Theme.captionFont
    color: Theme.muted
}
