#pragma once

#include "library/MeetingHistory.h"
#include "records/Meeting.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kolvi {

class MeetingStore;

// The version-history sheet of one meeting: the meeting as it was when the
// sheet opened (`current`, fixed for the sheet's life), its saved versions
// newest first, the chosen version and parts to restore, and a preview of
// what restoring them would give. Restoring goes through the store, against
// the snapshot, so a meeting changed since the sheet opened is refused
// instead of overwritten. The history is read once, when both the store and
// the meeting are set.
class HistoryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *store READ store WRITE setStore NOTIFY loaded)
    Q_PROPERTY(QString meetingId READ meetingId WRITE setMeetingId NOTIFY loaded)
    Q_PROPERTY(QString title READ title NOTIFY loaded)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString unreadableText READ unreadableText NOTIFY loaded)
    // One map per version: dateText, countsText.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY loaded)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY previewChanged)
    Q_PROPERTY(bool restoreTranscript READ restoreTranscript WRITE setRestoreTranscript NOTIFY previewChanged)
    Q_PROPERTY(bool restoreNotes READ restoreNotes WRITE setRestoreNotes NOTIFY previewChanged)
    Q_PROPERTY(bool restoreDraft READ restoreDraft WRITE setRestoreDraft NOTIFY previewChanged)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY previewChanged)
    Q_PROPERTY(QString previewError READ previewError NOTIFY previewChanged)
    Q_PROPERTY(bool staleDraft READ staleDraft NOTIFY previewChanged)
    Q_PROPERTY(QString transcriptHeading READ transcriptHeading NOTIFY previewChanged)
    Q_PROPERTY(bool transcriptEmpty READ transcriptEmpty NOTIFY previewChanged)
    // One map per turn of the preview: heading, text, corrected.
    Q_PROPERTY(QVariantList turns READ turns NOTIFY previewChanged)
    Q_PROPERTY(QString notesText READ notesText NOTIFY previewChanged)
    Q_PROPERTY(QString draftText READ draftText NOTIFY previewChanged)
    Q_PROPERTY(bool canRestore READ canRestore NOTIFY canRestoreChanged)
    // The library folder as a file address (empty without a library): a
    // path may hold "#" or "%", which a text joined to "file://" would
    // read as a fragment or an escape.
    Q_PROPERTY(QUrl libraryFolder READ libraryFolder NOTIFY loaded)

public:
    explicit HistoryModel(QObject *parent = nullptr);

    QObject *store() const;
    void setStore(QObject *store);
    const QString &meetingId() const { return m_meetingId; }
    void setMeetingId(const QString &id);

    QString title() const;
    const QString &error() const { return m_error; }
    QString unreadableText() const;
    QVariantList entries() const;
    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    bool restoreTranscript() const { return m_options.transcript; }
    void setRestoreTranscript(bool on);
    bool restoreNotes() const { return m_options.personalNotes; }
    void setRestoreNotes(bool on);
    bool restoreDraft() const { return m_options.generatedNotes; }
    void setRestoreDraft(bool on);

    bool hasPreview() const { return m_preview.has_value(); }
    const QString &previewError() const { return m_previewError; }
    bool staleDraft() const { return m_stale; }
    QString transcriptHeading() const;
    bool transcriptEmpty() const;
    QVariantList turns() const;
    QString notesText() const;
    QString draftText() const;
    bool canRestore() const;
    QUrl libraryFolder() const;

    // Restores the chosen parts of the chosen version; true when it did (the
    // sheet then closes), else the failure is in `error`.
    Q_INVOKABLE bool restore();

Q_SIGNALS:
    void loaded();
    void errorChanged();
    void previewChanged();
    void canRestoreChanged();

private:
    void load();
    void recompute();
    void setError(const QString &error);

    QPointer<MeetingStore> m_store;
    QString m_meetingId;
    std::optional<Meeting> m_current;
    MeetingHistory m_history;
    int m_selected = -1;
    MeetingRestoreOptions m_options{true, false, false};
    std::optional<Meeting> m_preview;
    QString m_previewError;
    bool m_stale = false;
    QString m_error;
};

} // namespace kolvi
