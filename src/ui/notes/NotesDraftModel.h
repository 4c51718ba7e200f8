#pragma once

#include "notes/MeetingViewModel.h"
#include "playback/AudioPlayback.h"

#include <QStringList>
#include <QVariantList>

namespace kolvi {

// The notes draft of one meeting as the Summary tab shows it: the header
// (fresh or outdated), the points by section with their quote lines and
// times, and its two actions: playing a point's moment and adding an
// editable copy of the draft to the personal notes.
class NotesDraftModel : public MeetingViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kolvi::AudioPlayback *playback READ playback WRITE setPlayback NOTIFY playbackChanged)
    Q_PROPERTY(bool stale READ stale NOTIFY changed)
    Q_PROPERTY(QString headerText READ headerText NOTIFY changed)
    // The line about points left out; "" when there is none or the draft is
    // outdated.
    Q_PROPERTY(QString leftOut READ leftOut NOTIFY changed)
    Q_PROPERTY(QStringList summaries READ summaries NOTIFY changed)
    // One map per point: text, quotes (lines), time ("" without a time
    // button), start (seconds); to-dos also owner, ownerGiven and due.
    Q_PROPERTY(QVariantList decisions READ decisions NOTIFY changed)
    Q_PROPERTY(QVariantList actions READ actions NOTIFY changed)
    Q_PROPERTY(bool hasItems READ hasItems NOTIFY changed)
    Q_PROPERTY(bool timesEnabled READ timesEnabled NOTIFY changed)
    Q_PROPERTY(bool copyEnabled READ copyEnabled NOTIFY changed)

public:
    explicit NotesDraftModel(QObject *parent = nullptr);

    AudioPlayback *playback() const;
    void setPlayback(AudioPlayback *playback);

    bool stale() const { return m_stale; }
    QString headerText() const;
    QString leftOut() const { return m_leftOut; }
    QStringList summaries() const { return m_summaries; }
    QVariantList decisions() const { return m_decisions; }
    QVariantList actions() const { return m_actions; }
    bool hasItems() const { return m_hasItems; }
    bool timesEnabled() const { return m_timesEnabled; }
    bool copyEnabled() const { return m_copyEnabled; }

    // Plays the recording from `seconds`: a playing player jumps, a paused
    // one starts.
    Q_INVOKABLE void play(double seconds);
    // Appends the draft as Markdown to the meeting's personal notes.
    Q_INVOKABLE void copyToNotes();

Q_SIGNALS:
    void playbackChanged();
    void changed();

protected:
    void update() override;
    void follow(MeetingStore &store) override;

private:
    QPointer<AudioPlayback> m_playback;
    bool m_stale = false;
    QString m_leftOut;
    QStringList m_summaries;
    QVariantList m_decisions;
    QVariantList m_actions;
    bool m_hasItems = false;
    bool m_timesEnabled = false;
    bool m_copyEnabled = false;
};

} // namespace kolvi
