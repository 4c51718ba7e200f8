import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// The bar across the top of the library: the search field, which edits the
// window's search text and takes the focus each time the shell asks for it
// (the counter's later changes only), and "Import audio".
Item {
    id: bar

    // The AppRouter: its search text and search-focus counter.
    required property var router
    property bool importEnabled: true
    readonly property alias searchFocused: field.activeFocus
    readonly property alias searchField: field

    signal importAudio()

    implicitHeight: 56

    Connections {
        target: bar.router
        function onSearchFocusRequestChanged() { field.forceActiveFocus() }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 48
        anchors.rightMargin: 32
        spacing: 8

        Rectangle {
            objectName: "searchBox"
            Layout.preferredWidth: 360
            Layout.preferredHeight: 34
            color: "transparent"
            radius: 10
            // The focus in the field rings the box in ink.
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? Theme.ink : Theme.line

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 8

                Icon {
                    Layout.preferredWidth: 13
                    Layout.preferredHeight: 13
                    name: "magnifyingglass"
                    color: Theme.muted
                }
                TextField {
                    id: field
                    objectName: "searchField"
                    Layout.fillWidth: true
                    background: null
                    padding: 0
                    placeholderText: qsTr("Search titles and transcripts")
                    Accessible.name: placeholderText
                    Accessible.searchEdit: true
                    placeholderTextColor: Theme.faint
                    color: Theme.ink
                    selectionColor: Theme.markSoft
                    selectedTextColor: Theme.ink
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    text: bar.router ? bar.router.search : ""
                    onTextEdited: bar.router.search = field.text
                }
            }
        }

        Item { Layout.fillWidth: true }

        ThemedButton {
            id: importAudioButton
            objectName: "importAudioButton"
            verticalPadding: 6
            text: qsTr("Import audio")
            enabled: bar.importEnabled
            opacity: enabled ? 1 : 0.5
            implicitHeight: 32
            leftPadding: 12
            rightPadding: 12
            contentItem: Text {
                text: importAudioButton.text
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: Theme.body
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                color: "transparent"
                radius: 7
                border.width: 1
                border.color: Theme.line
            }
            onClicked: bar.importAudio()
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.line
    }
}
