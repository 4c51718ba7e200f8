import QtQuick
import QtQuick.Controls
import Kolvi.Text
import Kolvi.Notes

// The plain-text editor of a meeting's personal notes (PersonalNotesModel).
// What the user types goes to the model as the whole text at each change;
// the text the model gives (another meeting, a restored version) is put in
// without counting as an edit, and only when it differs, so the cursor
// stays where it is while typing.
PlainTextArea {
    id: editor

    required property PersonalNotesModel notes
    property bool reloading: false

    function reload() {
        if (editor.text === editor.notes.text)
            return
        editor.reloading = true
        editor.text = editor.notes.text
        editor.reloading = false
    }

    background: null
    selectByMouse: true
    Component.onCompleted: editor.reload()
    onTextChanged: {
        if (!editor.reloading)
            editor.notes.edit(editor.text)
    }

    Connections {
        target: editor.notes
        function onTextChanged() { editor.reload() }
    }
}
