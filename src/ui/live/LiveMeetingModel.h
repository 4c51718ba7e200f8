#pragma once

#include "audio/CaptureLevels.h"
#include "live/LiveTranscriptRows.h"
#include "notes/MeetingViewModel.h"
#include "sidebar/ElapsedTime.h"

#include <QAbstractItemModel>

namespace kolvi {

// The live view of the meeting being recorded: the recording bar (clock and
// title), the live transcript rows with their empty state, the footer, the
// meters' levels and the notes engine flag, and "Stop and save".
class LiveMeetingModel : public MeetingViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kolvi::ElapsedTime *clock READ clock CONSTANT)
    Q_PROPERTY(kolvi::CaptureLevels *levels READ levels NOTIFY storeChanged)
    Q_PROPERTY(QAbstractItemModel *rows READ rows CONSTANT)
    Q_PROPERTY(bool titleShown READ titleShown NOTIFY changed)
    Q_PROPERTY(QString titleText READ titleText NOTIFY changed)
    Q_PROPERTY(bool liveOn READ liveOn NOTIFY changed)
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed)
    Q_PROPERTY(QString footerNote READ footerNote CONSTANT)
    // "" while the transcript has rows.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(bool notesRunning READ notesRunning NOTIFY notesRunningChanged)
    // The explanation of the "Not hearing the call" warning.
    Q_PROPERTY(QString callNotHeardText READ callNotHeardText CONSTANT)

public:
    explicit LiveMeetingModel(QObject *parent = nullptr);

    ElapsedTime *clock() { return &m_clock; }
    CaptureLevels *levels() const;
    QAbstractItemModel *rows() { return &m_rows; }
    const LiveTranscriptRows &transcript() const { return m_rows; }
    bool titleShown() const { return !m_title.isEmpty(); }
    QString titleText() const { return m_title; }
    bool liveOn() const { return m_liveOn; }
    QString footerText() const { return LiveTranscript::footer(m_liveOn); }
    QString footerNote() const { return LiveTranscript::footerNote; }
    QString emptyText() const { return m_emptyText; }
    bool notesRunning() const;
    static QString callNotHeardText();

    // "Stop and save": ends the recording; a stop with nothing recording
    // changes nothing.
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void changed();
    void notesRunningChanged();
    // The transcript is to show its newest text (new words, a new turn).
    void followRequested();

protected:
    void update() override;
    void follow(MeetingStore &store) override;

private:
    void updateProvisional();

    ElapsedTime m_clock;
    LiveTranscriptRows m_rows;
    QString m_title;
    bool m_liveOn = false;
    QString m_emptyText;
    qsizetype m_turnCount = -1;
};

} // namespace kolvi
