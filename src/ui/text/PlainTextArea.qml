import QtQuick
import QtQuick.Controls

// An editor of outside text (a transcript correction): what is typed or
// pasted stays plain text.
TextArea {
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
}
