import QtQuick

// Text that shows outside data (titles, names, transcripts, quotes, errors)
// exactly as it stands: markup in it is shown, never interpreted.
Text {
    textFormat: Text.PlainText
}
