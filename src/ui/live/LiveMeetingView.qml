import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme
import Kolvi.Live
import Kolvi.Text
import Kolvi.Notes

// The screen of the meeting being recorded: the recording bar, the capture
// meters, the live transcript and its footer on the left; the personal
// notes panel on the right.
Item {
    id: root

    property var store
    property string meetingId

    LiveMeetingModel {
        id: live
        store: root.store
        meetingId: root.meetingId
        onFollowRequested: transcript.positionViewAtEnd()
    }

    PersonalNotesModel {
        id: personal
        store: root.store
        meetingId: root.meetingId
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // Recording bar.
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 72

                // The dot, the clock and the button always show whole; the
                // word "Recording" where it fits whole beside them; the
                // title elided in what is left.
                RowLayout {
                    id: recordingRow

                    readonly property real kept: recordingMark.Layout.preferredWidth + liveClock.implicitWidth + stopAndSave.implicitWidth + 3 * spacing

                    anchors.fill: parent
                    anchors.leftMargin: 48
                    anchors.rightMargin: 32
                    spacing: 14

                    Item {
                        id: recordingMark
                        Layout.preferredWidth: 22
                        Layout.preferredHeight: 22
                        Rectangle {
                            anchors.fill: parent
                            radius: 11
                            color: Qt.rgba(Theme.rec.r, Theme.rec.g, Theme.rec.b, 0.18)
                        }
                        Rectangle {
                            anchors.centerIn: parent
                            width: 12
                            height: 12
                            radius: 6
                            color: Theme.rec
                        }
                    }
                    Text {
                        id: liveClock
                        objectName: "liveClock"
                        text: live.clock.text
                        textFormat: Text.PlainText
                        font: Qt.font({ family: Theme.monoFamily, pixelSize: 22, weight: Font.DemiBold })
                        color: Theme.ink
                    }
                    Text {
                        objectName: "liveRecordingWord"
                        visible: recordingRow.width - recordingRow.kept >= implicitWidth + recordingRow.spacing
                        text: qsTr("Recording")
                        textFormat: Text.PlainText
                        font: Qt.font({ family: Theme.fontFamily, pixelSize: 14 })
                        color: Theme.muted
                    }
                    Text {
                        objectName: "liveTitle"
                        Layout.fillWidth: true
                        visible: live.titleShown
                        text: live.titleText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: Qt.font({ family: Theme.fontFamily, pixelSize: 14, weight: Font.DemiBold })
                        color: Theme.ink
                    }
                    Item {
                        Layout.fillWidth: !live.titleShown
                    }
                    ThemedButton {
                        id: stopAndSave

                        objectName: "stopAndSave"
                        text: qsTr("Stop and save")
                        description: live.clock.text
                        focusRadius: 12
                        implicitHeight: 36
                        leftPadding: 16
                        rightPadding: 16
                        onClicked: live.stop()
                        background: Rectangle {
                            radius: 10
                            color: Theme.ink
                        }
                        contentItem: RowLayout {
                            spacing: 8
                            Rectangle {
                                width: 10
                                height: 10
                                radius: 2
                                color: Theme.onInk
                            }
                            Text {
                                text: stopAndSave.text
                                textFormat: Text.PlainText
                                font: Qt.font({ family: Theme.fontFamily, pixelSize: 13, weight: Font.DemiBold })
                                color: Theme.onInk
                            }
                        }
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

            CaptureMeters {
                objectName: "captureMeters"
                Layout.fillWidth: true
                levels: live.levels
                notesRunning: live.notesRunning
                callNotHeardText: live.callNotHeardText
            }

            PlainListView {
                id: transcript
                objectName: "liveTranscript"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 26
                topMargin: 36
                bottomMargin: 36
                model: live.rows
                ScrollBar.vertical: ScrollBar {}

                header: Text {
                    objectName: "liveEmptyText"
                    x: 48
                    width: Math.min(560, transcript.width - 96)
                    height: visible ? implicitHeight : 0
                    visible: live.emptyText !== ""
                    text: live.emptyText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Qt.font({ family: Theme.fontFamily, pixelSize: 16 })
                    color: Theme.muted
                }

                delegate: RowLayout {
                    required property string speaker
                    required property string time
                    required property string text
                    required property bool provisional
                    x: 48
                    width: Math.min(transcript.width - 96, 90 + 20 + 640)
                    spacing: 20

                    ColumnLayout {
                        Layout.preferredWidth: 90
                        Layout.minimumWidth: 90
                        Layout.maximumWidth: 90
                        Layout.alignment: Qt.AlignTop
                        spacing: 4
                        Text {
                            Layout.fillWidth: true
                            text: speaker
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Qt.font({ family: Theme.fontFamily, pixelSize: 13, weight: Font.Bold })
                            color: Theme.ink
                        }
                        Text {
                            text: time
                            textFormat: Text.PlainText
                            font: Qt.font({ family: Theme.monoFamily, pixelSize: 11 })
                            color: Theme.muted
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.maximumWidth: 640
                        Layout.alignment: Qt.AlignTop
                        text: parent.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        lineHeightMode: Text.FixedHeight
                        lineHeight: provisional ? 22 * 1.2 + 6 : 17 * 1.2 + 5
                        font: Qt.font({ family: Theme.fontFamily, pixelSize: provisional ? 22 : 17,
                                        weight: provisional ? Font.Medium : Font.Normal })
                        color: provisional ? "#9C8F87" : Theme.body
                    }
                }
            }

            // Footer: 52 high, taller when its note needs more lines. The
            // note takes the room beside the live state (right-aligned), or
            // lines of its own under it where less than `noteLeast` is left.
            Item {
                objectName: "liveFooterBar"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(52, footerGrid.implicitHeight + 16)
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    height: 1
                    color: Theme.line
                }
                GridLayout {
                    id: footerGrid

                    readonly property real noteLeast: 200
                    readonly property bool noteBeside: width - liveState.implicitWidth - columnSpacing >= noteLeast

                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 48
                    anchors.rightMargin: 32
                    columnSpacing: 16
                    rowSpacing: 6

                    RowLayout {
                        id: liveState
                        Layout.row: 0
                        Layout.column: 0
                        spacing: 8
                        Rectangle {
                            id: liveDot
                            objectName: "liveDot"
                            width: 7
                            height: 7
                            radius: 3.5
                            color: live.liveOn ? Theme.ok : Theme.amber
                        }
                        Text {
                            objectName: "liveFooter"
                            // Elided only where the footer is narrower than
                            // the state itself.
                            Layout.preferredWidth: Math.min(implicitWidth, footerGrid.width - liveDot.width - liveState.spacing)
                            text: live.footerText
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: Qt.font({ family: Theme.fontFamily, pixelSize: 13 })
                            color: Theme.muted
                        }
                    }
                    // Under the state, the note's lines take the whole width;
                    // this keeps the state's column as narrow as the state.
                    Item {
                        visible: !footerGrid.noteBeside
                        Layout.row: 0
                        Layout.column: 1
                        Layout.fillWidth: true
                    }
                    Item {
                        Layout.row: footerGrid.noteBeside ? 0 : 1
                        Layout.column: footerGrid.noteBeside ? 1 : 0
                        Layout.columnSpan: footerGrid.noteBeside ? 1 : 2
                        Layout.fillWidth: true
                        Layout.preferredWidth: 0
                        implicitHeight: footerNote.height

                        // The note's width on one line (a wrapped text's own
                        // implicit width follows the width it is given).
                        TextMetrics {
                            id: footerNoteLine
                            text: footerNote.text
                            font: footerNote.font
                        }
                        Text {
                            id: footerNote
                            objectName: "liveFooterNote"
                            anchors.right: footerGrid.noteBeside ? parent.right : undefined
                            anchors.left: footerGrid.noteBeside ? undefined : parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(parent.width, Math.ceil(footerNoteLine.advanceWidth))
                            text: live.footerNote
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            horizontalAlignment: footerGrid.noteBeside ? Text.AlignRight : Text.AlignLeft
                            font: Qt.font({ family: Theme.fontFamily, pixelSize: 13 })
                            color: Theme.muted
                        }
                    }
                }
            }
        }

        // Notes panel.
        Rectangle {
            objectName: "liveNotesPanel"
            Layout.preferredWidth: 380
            Layout.fillHeight: true
            color: Theme.band

            Rectangle {
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: 1
                color: Theme.line
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.leftMargin: 1
                spacing: 0

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 56
                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 24
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Your notes")
                        textFormat: Text.PlainText
                        font: Qt.font({ family: Theme.fontFamily, pixelSize: 14, weight: Font.Bold })
                        color: Theme.ink
                    }
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: 1
                        color: Theme.line
                    }
                }

                ScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    NotesEditor {
                        objectName: "liveNotesEditor"
                        notes: personal
                        Accessible.name: qsTr("Your notes")
                        padding: 20
                        font: Qt.font({ family: Theme.fontFamily, pixelSize: 15 })
                        color: Theme.ink
                    }
                }

                Item {
                    Layout.fillWidth: true
                    implicitHeight: footnote.implicitHeight + 40
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        height: 1
                        color: Theme.line
                    }
                    Text {
                        id: footnote
                        anchors.fill: parent
                        anchors.margins: 20
                        text: qsTr("Your notes are saved separately. Generated notes never overwrite them.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Qt.font({ family: Theme.fontFamily, pixelSize: 12 })
                        color: Theme.muted
                    }
                }
            }
        }
    }
}
