#pragma once

#include "records/Meeting.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kolvi {

class AudioPlayback;
class MeetingStore;
class TranscriptCorrection;

// The transcript panel of one meeting: one row per turn, in stored order,
// and the actions of a row (play from the turn, name its speaker, correct
// it). It holds the meeting's id and reads the meeting from the store when
// the store announces a change; every change goes through the store.
//
// A naming or a correction changes rows in place (dataChanged), so a list
// view keeps its scroll position; only a transcript with other turns (a new
// transcription, a restore) resets the model. Rows are disabled while the
// store is busy, and their actions then do nothing.
//
// Views make one with `store`, `playback` and `meetingId` set; it shows
// nothing until it has a store and a meeting.
class TranscriptModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("store/MeetingStore.h")
    Q_MOC_INCLUDE("playback/AudioPlayback.h")
    Q_MOC_INCLUDE("meeting/TranscriptCorrection.h")
    Q_PROPERTY(kolvi::MeetingStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(kolvi::AudioPlayback *playback READ playback WRITE setPlayback NOTIFY playbackChanged)
    Q_PROPERTY(QString meetingId READ meetingIdText WRITE setMeetingIdText NOTIFY meetingIdChanged)
    Q_PROPERTY(bool rowsEnabled READ rowsEnabled NOTIFY rowsEnabledChanged)
    // Whether the meeting's audio file exists and the player is not held (a
    // recording runs), so a turn can be played.
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY canPlayChanged)
    // Imported source content, shown after the turns when present (even
    // empty).
    Q_PROPERTY(bool hasImportedContent READ hasImportedContent NOTIFY importedContentChanged)
    Q_PROPERTY(QString importedContent READ importedContent NOTIFY importedContentChanged)
    // Neither turns nor imported content: the panel shows its empty text.
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)

public:
    enum Role {
        TurnIdRole = Qt::UserRole + 1, // the turn's id as text
        SpeakerRole,                   // the raw label
        DisplayNameRole,               // the name given to the label, else the label
        TimeTextRole,                  // the turn's start, "mm:ss"
        TextRole,                      // the correction when there is one, else the recognised text
        EditedRole,                    // whether there is a correction
        StartRole,                     // seconds
    };
    Q_ENUM(Role)

    explicit TranscriptModel(QObject *parent = nullptr);
    TranscriptModel(MeetingStore *store, AudioPlayback *playback, QObject *parent = nullptr);

    MeetingStore *store() const;
    void setStore(MeetingStore *store);
    AudioPlayback *playback() const;
    void setPlayback(AudioPlayback *playback);

    const std::optional<QUuid> &meetingID() const { return m_meetingID; }
    void setMeetingID(std::optional<QUuid> id);
    QString meetingIdText() const;
    void setMeetingIdText(const QString &id);

    bool rowsEnabled() const;
    bool canPlay() const { return m_canPlay; }
    bool hasImportedContent() const { return m_meeting && m_meeting->importedContent; }
    QString importedContent() const;
    bool empty() const { return !m_meeting || (m_meeting->turns.isEmpty() && !m_meeting->importedContent); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Plays from the turn's start: a running playback jumps there, a paused
    // one starts. Nothing without the meeting's audio file.
    Q_INVOKABLE void playTurn(const QString &turnId);
    // Names the turn's speaker throughout the meeting; the store trims the
    // name, and an empty name (or the label itself) removes the naming.
    Q_INVOKABLE void nameSpeaker(const QString &turnId, const QString &name);
    // The names offered for the turn's speaker.
    Q_INVOKABLE QStringList suggestions(const QString &turnId) const;
    // The naming popover's title: "Name " and the raw label.
    Q_INVOKABLE QString namingTitle(const QString &turnId) const;
    // A new correction editor for the turn, owned by the caller (QML takes
    // it); null for an unknown turn or while rows are disabled.
    Q_INVOKABLE kolvi::TranscriptCorrection *correction(const QString &turnId);

Q_SIGNALS:
    void storeChanged();
    void playbackChanged();
    void meetingIdChanged();
    void rowsEnabledChanged();
    void canPlayChanged();
    void importedContentChanged();
    void emptyChanged();

private:
    void reload();
    void updateCanPlay();
    std::optional<TranscriptTurn> turn(const QString &turnId) const;
    QVariant value(const TranscriptTurn &turn, int role) const;

    QPointer<MeetingStore> m_store;
    QPointer<AudioPlayback> m_playback;
    QMetaObject::Connection m_heldConnection;
    std::optional<QUuid> m_meetingID;
    // The meeting as last read from the store (the lists are shared with
    // the store's copy until either changes).
    std::optional<Meeting> m_meeting;
    bool m_canPlay = false;
};

} // namespace kolvi
