import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Text

// The up-next card: the prompt to connect the calendar, the line saying
// access is off, or the next calls with a Record button each; nothing at
// all when the model's face is empty. The space below each face is part of
// the card.
Item {
    id: card

    // An UpNextModel.
    required property var upNext

    implicitHeight: card.upNext.face === "connect" ? connectCard.implicitHeight + 28
                  : card.upNext.face === "denied" ? deniedLine.implicitHeight + 24
                  : card.upNext.face === "list" ? callList.implicitHeight + 28 : 0
    visible: card.upNext.face !== ""

    // The prompt.
    Rectangle {
        id: connectCard
        objectName: "connectCard"
        visible: card.upNext.face === "connect"
        width: card.width
        implicitHeight: connectRow.implicitHeight + 36
        radius: 14
        color: Theme.band
        border.width: 1
        border.color: Theme.line

        RowLayout {
            id: connectRow
            anchors.fill: parent
            anchors.margins: 18
            spacing: 16

            Rectangle {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                radius: 10
                color: Theme.page
                border.width: 1
                border.color: Theme.line
                Icon {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    name: "calendar"
                    color: Theme.ink
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    text: qsTr("See your calls here")
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: Theme.ink
                }
                Text {
                    Layout.fillWidth: true
                    text: card.upNext.connectText
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    color: Theme.muted
                }
            }
            Item { Layout.preferredWidth: 12 }
            ThemedButton {
                id: notNowButton
                objectName: "notNowButton"
                verticalPadding: 6
                horizontalPadding: 8
                text: qsTr("Not now")
                background: null
                contentItem: Text {
                    text: notNowButton.text
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    color: Theme.muted
                }
                onClicked: card.upNext.dismiss()
            }
            ThemedButton {
                id: connectButton
                objectName: "connectButton"
                verticalPadding: 6
                text: qsTr("Connect calendar")
                implicitHeight: 34
                leftPadding: 14
                rightPadding: 14
                contentItem: Text {
                    text: connectButton.text
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    color: Theme.onInk
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 9
                    color: Theme.ink
                }
                onClicked: card.upNext.connectCalendar()
            }
        }
    }

    // Access is off.
    RowLayout {
        id: deniedLine
        objectName: "deniedLine"
        visible: card.upNext.face === "denied"
        width: card.width
        spacing: 10

        Icon {
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            name: "exclamationmark.circle"
            color: Theme.muted
        }
        Text {
            text: qsTr("Calendar access is off, so upcoming calls won't show here.")
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: Theme.muted
        }
        ThemedButton {
            id: turnOnButton
            objectName: "turnOnButton"
            verticalPadding: 6
            horizontalPadding: 8
            text: qsTr("Turn it on")
            background: null
            contentItem: Text {
                text: turnOnButton.text
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                font.underline: true
                color: Theme.ink
            }
            onClicked: card.upNext.openSettings()
        }
        Item { Layout.fillWidth: true }
        ThemedButton {
            id: hideButton
            objectName: "hideButton"
            verticalPadding: 6
            horizontalPadding: 8
            text: qsTr("Hide")
            background: null
            contentItem: Text {
                text: hideButton.text
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: Theme.muted
            }
            onClicked: card.upNext.dismiss()
        }
    }

    // The next calls.
    Column {
        id: callList
        objectName: "callList"
        visible: card.upNext.face === "list"
        width: card.width

        Eyebrow {
            caption: "Up next"
            bottomPadding: 8
        }
        Repeater {
            model: card.upNext.calls
            delegate: Item {
                id: call
                required property var modelData
                required property int index
                readonly property bool isNow: call.modelData.timing === "now"
                width: callList.width
                height: Math.max(44, callRow.implicitHeight)

                RowLayout {
                    id: callRow
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 16

                    Item {
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 44
                        Rectangle {
                            anchors.centerIn: parent
                            width: 8
                            height: 8
                            radius: 4
                            color: call.modelData.timing === "now" ? Theme.amber
                                 : call.modelData.timing === "soon" ? Qt.rgba(Theme.amber.r, Theme.amber.g, Theme.amber.b, 0.45)
                                 : Theme.line
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        RowLayout {
                            spacing: 8
                            Layout.fillWidth: true
                            PlainText {
                                Layout.maximumWidth: callRow.width - 260
                                text: call.modelData.title
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: Theme.fontFamily
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: Theme.ink
                            }
                            Rectangle {
                                visible: call.modelData.tag !== ""
                                implicitWidth: tagText.implicitWidth + 14
                                implicitHeight: tagText.implicitHeight + 4
                                radius: height / 2
                                color: call.isNow ? Qt.rgba(Theme.amber.r, Theme.amber.g, Theme.amber.b, 0.22) : Theme.band
                                Text {
                                    id: tagText
                                    anchors.centerIn: parent
                                    text: call.modelData.tag
                                    textFormat: Text.PlainText
                                    font.family: Theme.monoFamily
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                    color: call.isNow ? Theme.ink : Theme.muted
                                }
                            }
                        }
                        PlainText {
                            Layout.fillWidth: true
                            text: call.modelData.subtitle
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            color: Theme.muted
                        }
                    }
                    Item { Layout.preferredWidth: 12 }
                    ThemedButton {
                        id: recordCall
                        objectName: "recordCallButton"
                        verticalPadding: 6
                        text: qsTr("Record")
                        description: call.modelData.title
                        help: qsTr("Start recording this call")
                        enabled: card.upNext.canRecord
                        opacity: enabled ? 1 : 0.5
                        implicitHeight: 30
                        leftPadding: 12
                        rightPadding: 12
                        contentItem: Row {
                            spacing: 6
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 7
                                height: 7
                                radius: 3.5
                                color: Theme.rec
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: recordCall.text
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: call.isNow ? Theme.onInk : Theme.ink
                            }
                        }
                        background: Rectangle {
                            radius: 8
                            color: call.isNow ? Theme.ink : Theme.page
                            border.width: call.isNow ? 0 : 1
                            border.color: Theme.line
                        }
                        // The call this row shows, even when the list has
                        // changed since it was drawn.
                        onClicked: card.upNext.record(call.modelData.key)
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.line
                }
            }
        }
    }
}
