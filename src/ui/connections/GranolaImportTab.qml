import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Text

// The connections window's Granola import tab: the browser (listing, search,
// meeting id, preview request) or the import preview being reviewed. Titles,
// listings and previews come from Granola and are shown as plain text.
Item {
    id: tab

    // The ConnectionsModel.
    required property var model

    ColumnLayout {
        id: browser

        objectName: "granolaBrowser"
        anchors.fill: parent
        visible: !tab.model.reviewing
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            enabled: !tab.model.busy
            spacing: 8

            PushButton {
                objectName: "listGranola"
                text: "List last 30 days"
                onClicked: tab.model.listGranola()
            }
            Text {
                Layout.fillWidth: true
                text: "Uses your connected Granola account\u2019s access."
                textFormat: Text.PlainText
                font: Theme.captionFont
                color: Theme.muted
            }
        }
        TextField {
            objectName: "granolaSearch"
            Layout.fillWidth: true
            visible: tab.model.showsGranolaList
            placeholderText: "Search returned meetings"
            Accessible.name: placeholderText
            text: tab.model.granolaSearch
            onTextEdited: tab.model.granolaSearch = text
        }
        PlainListView {
            id: meetings

            objectName: "granolaMeetings"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: tab.model.showsGranolaList
            enabled: !tab.model.busy
            clip: true
            model: tab.model.granolaMeetings
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                id: row

                required property string meetingId
                required property string title
                required property string date

                width: meetings.width
                highlighted: tab.model.selectedGranolaID === row.meetingId
                onClicked: tab.model.selectedGranolaID = row.meetingId
                // A row names its meeting; a screen reader picks it as a
                // click does.
                text: row.title
                Accessible.description: row.date
                Accessible.selected: row.highlighted
                Accessible.onPressAction: row.clicked()
                // The picked meeting stands out as the picked version of the
                // history list does.
                background: Rectangle {
                    radius: 6
                    color: row.highlighted ? Theme.markSoft : row.down || row.hovered ? Theme.band : "transparent"
                }
                contentItem: ColumnLayout {
                    spacing: 4

                    PlainText {
                        Layout.fillWidth: true
                        text: row.title
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.bodyFont.pixelSize
                        font.weight: Font.Medium
                        color: Theme.ink
                    }
                    PlainText {
                        Layout.fillWidth: true
                        text: row.date
                        font: Theme.captionFont
                        color: Theme.muted
                    }
                }
            }
        }
        ToggleSwitch {
            objectName: "showGranolaSource"
            visible: tab.model.showsGranolaList
            text: "Show source response"
            font: Theme.captionFont
            checked: tab.model.showGranolaSource
            onToggled: tab.model.showGranolaSource = checked
        }
        ScrollView {
            objectName: "granolaSource"
            Layout.fillWidth: true
            Layout.fillHeight: !tab.model.granolaSourceAreaLimited
            Layout.preferredHeight: tab.model.granolaSourceAreaLimited ? 120 : -1
            Layout.maximumHeight: tab.model.granolaSourceAreaLimited ? 120 : Number.POSITIVE_INFINITY
            visible: tab.model.showsGranolaSourceArea
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            SelectableText {
                width: tab.width - 20
                text: tab.model.granolaSourceText
                font: Theme.bodyFont
                color: Theme.body
            }
        }
        TextField {
            objectName: "granolaID"
            Layout.fillWidth: true
            enabled: !tab.model.busy
            placeholderText: "Meeting UUID (filled when you select a meeting)"
            Accessible.name: placeholderText
            text: tab.model.granolaID
            onTextEdited: tab.model.granolaID = text
        }
        ToggleSwitch {
            objectName: "includeTranscript"
            enabled: !tab.model.busy
            text: "Also fetch transcript (requires Granola transcript access)"
            checked: tab.model.includeTranscript
            onToggled: tab.model.includeTranscript = checked
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Text {
                Layout.fillWidth: true
                text: "Review source content before saving. Existing local edits are preserved on reimport."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.captionFont
                color: Theme.muted
            }
            PushButton {
                objectName: "previewGranola"
                text: "Preview meeting"
                enabled: tab.model.canPreviewGranola
                onClicked: tab.model.previewGranola()
            }
        }
    }

    ColumnLayout {
        objectName: "granolaPreview"
        anchors.fill: parent
        visible: tab.model.reviewing
        spacing: 12

        Text {
            text: "Import preview"
            textFormat: Text.PlainText
            font: Theme.headlineFont
            color: Theme.ink
        }
        PlainText {
            objectName: "localTitle"
            Layout.fillWidth: true
            visible: tab.model.previewInLibrary
            // The model's line says "Local title: " itself.
            text: tab.model.previewLocalTitle
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.bodyFont.pixelSize
            font.weight: Font.Medium
            color: Theme.ink
        }
        TextField {
            objectName: "granolaTitle"
            Layout.fillWidth: true
            visible: !tab.model.previewInLibrary
            placeholderText: "Local meeting title"
            Accessible.name: placeholderText
            text: tab.model.granolaTitle
            onTextEdited: tab.model.granolaTitle = text
        }
        PlainText {
            Layout.fillWidth: true
            text: tab.model.previewSourceLine
            elide: Text.ElideRight
            font: Theme.captionFont
            color: Theme.muted
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            SelectableText {
                objectName: "previewContent"
                width: tab.width - 20
                text: tab.model.previewContent
                font: Theme.bodyFont
                color: Theme.body
            }
        }
        Text {
            Layout.fillWidth: true
            text: "Source content is kept separately from your notes. Reimporting archives the previous source and preserves your existing local title and edits."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.captionFont
            color: Theme.muted
        }
        RowLayout {
            Layout.fillWidth: true

            PushButton {
                objectName: "backToMeetings"
                text: "Back to meetings"
                onClicked: tab.model.backToMeetings()
            }
            Item { Layout.fillWidth: true }
            PushButton {
                objectName: "saveGranola"
                text: "Save to library"
                highlighted: true
                enabled: tab.model.canSaveGranola
                onClicked: tab.model.saveGranola()
            }
        }
    }
}
