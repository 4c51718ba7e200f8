import QtQuick
import Kolvi.Theme

// The keyboard focus mark of a control drawn by the views themselves: a ring
// in the ink colour just outside its parent, shown while the focus came
// there from the keyboard (Tab), never after a click.
Rectangle {
    // The control whose focus it marks (its parent by default), and the
    // ring's colour.
    property Item control: parent
    property color ringColor: Theme.ink

    anchors.fill: parent
    anchors.margins: -3
    z: 10
    visible: control !== null && control.visualFocus === true
    radius: 6
    color: "transparent"
    border.width: 2
    border.color: ringColor
}
