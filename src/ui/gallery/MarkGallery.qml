import QtQuick
import Kolvi.Theme

// The brand mark at the sizes views use and around the switch between its two
// forms (39 and 40), in the ink and amber colours and in muted colours.
Window {
    width: 520
    height: 220
    color: Theme.page

    Column {
        x: 20
        y: 20
        spacing: 20

        Repeater {
            model: [[Theme.ink, Theme.amber], [Theme.muted, Theme.rec]]

            Row {
                required property var modelData
                spacing: 24

                Repeater {
                    model: [16, 22, 39, 40, 64]

                    StripedKMark {
                        required property int modelData
                        size: modelData
                        lines: parent.modelData[0]
                        highlight: parent.modelData[1]
                    }
                }
            }
        }
    }
}
