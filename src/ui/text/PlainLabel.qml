import QtQuick
import QtQuick.Controls

// A Controls label for outside data: shown as plain text, never as markup.
Label {
    textFormat: Text.PlainText
}
