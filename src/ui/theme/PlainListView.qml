import QtQuick

// A list that draws no highlight of its current row. A ListView with a
// current row makes an invisible highlight anyway and, by default, glides
// it after that row at 400 pixels a second: from the top to a wide row's
// width that is seconds in which the window redraws at full rate for
// nothing, at every start and every change of the current row. Here the
// highlight stays put.
ListView {
    highlightFollowsCurrentItem: false
}
