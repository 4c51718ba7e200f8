import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Kolvi.Theme

// Settings › Engines: the local engines' states, their files, the notes
// model, the processor-only mode, starting the speech engine and its logs.
ColumnLayout {
    id: tab

    // The SettingsModel.
    required property var model

    spacing: 8

    FormRow {
        label: "Speech engine"

        Text {
            objectName: "speechWord"
            text: tab.model.speechWord
            textFormat: Text.PlainText
            font: Theme.bodyFont
            color: Theme.body
        }
    }
    FormRow {
        label: "Notes engine"

        Text {
            objectName: "notesWord"
            text: tab.model.notesWord
            textFormat: Text.PlainText
            font: Theme.bodyFont
            color: Theme.body
        }
    }
    FormRow {
        label: "Notes model"

        Text {
            objectName: "notesModel"
            text: tab.model.notesModelWord
            textFormat: Text.PlainText
            font: Theme.bodyFont
            color: Theme.body
        }
    }
    FormRow {
        label: "Engine files"

        Text {
            objectName: "engineFiles"
            Layout.fillWidth: true
            text: tab.model.engineFiles
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font: Theme.bodyFont
            color: Theme.muted
        }
        PushButton {
            text: "Choose\u2026"
            onClicked: chooser.open()
        }
    }
    Caption {
        text: "The speech engine starts with the app. The notes engine starts when you ask for notes, stops after 10 minutes without use, and never runs while recording."
    }
    Caption {
        objectName: "notesServerHint"
        visible: text !== ""
        text: tab.model.notesServerHint
    }
    FormRow {
        objectName: "speed"
        visible: tab.model.processorOnly
        label: "Speed"

        Text {
            text: "Slow mode (processor)"
            textFormat: Text.PlainText
            font: Theme.bodyFont
            color: Theme.muted
        }
        PushButton {
            text: "Try fast mode again"
            enabled: tab.model.fastModeEnabled
            onClicked: tab.model.tryFastMode()
        }
    }
    Caption {
        visible: tab.model.processorOnly
        text: tab.model.fastModeCaption()
    }
    RowLayout {
        spacing: 8

        PushButton {
            objectName: "startSpeech"
            text: "Start speech engine"
            enabled: tab.model.startSpeechEnabled
            onClicked: tab.model.startSpeech()
        }
        PushButton {
            text: "Show engine logs"
            onClicked: tab.model.showEngineLogs()
        }
    }
    Item { Layout.fillHeight: true }

    FolderDialog {
        id: chooser

        title: "Choose the developer project folder that contains the .runtime engine files."
        onAccepted: {
            const folder = chooser.selectedFolder.toString()
            if (folder.startsWith("file://"))
                tab.model.chooseEngineFiles(decodeURIComponent(folder.substring(7)))
        }
    }
}
