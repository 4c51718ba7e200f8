import QtQuick

// Read-only outside text the user can select and copy (a turn's words,
// imported notes): plain text, wrapped at the item's width.
TextEdit {
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
}
