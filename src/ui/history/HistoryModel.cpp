/*
 * Backs the version history of one meeting: it keeps a copy of the meeting, the saved versions
 * read from the repository, and a trial restoration of the selected version. Setting the store or
 * the meeting id, in either order, runs load(), which resets this state and fills it once both are
 * there. Changing the selection or a restore option runs recompute(), whose preview feeds the text
 * getters and canRestore(). restore() then hands the selected version, the options and the copied
 * meeting to the store.
 */
#include "history/HistoryModel.h"

#include "base/Uuid.h"
#include "presentation/LocaleFormat.h"
#include "records/GeneratedNotes.h"
#include "store/MeetingStore.h"

#include <QVariantMap>

namespace kolvi {

HistoryModel::HistoryModel(QObject *parent)
    : QObject(parent)
{
}

QObject *HistoryModel::store() const
{
    return m_store.data();
}

void HistoryModel::setStore(QObject *store)
{
    // An object of another type casts to null and is handled as no store.
    auto *typed = qobject_cast<MeetingStore *>(store);
    if (typed == m_store)
        return;
    m_store = typed;
    if (m_store) {
        // canRestore() reads both flags from the store, so a recording that starts while a preview
        // is showing must make bindings read it again.
        connect(m_store, &MeetingStore::busyChanged, this, &HistoryModel::canRestoreChanged);
        connect(m_store, &MeetingStore::recordingChanged, this, &HistoryModel::canRestoreChanged);
    }
    load();
}

void HistoryModel::setMeetingId(const QString &id)
{
    if (id == m_meetingId)
        return;
    m_meetingId = id;
    load();
}

void HistoryModel::load()
{
    m_current.reset();
    m_history = {};
    m_selected = -1;
    m_error.clear();
    // Text that does not parse as an id leaves the history empty without an error, whereas a
    // missing repository is reported even then.
    if (m_store && !m_meetingId.isEmpty()) {
        const std::optional<QUuid> id = parseUuid(m_meetingId);
        // Copied, not pointed to, so later edits in the store leave this snapshot as it was.
        if (const Meeting *meeting = id ? m_store->meeting(*id) : nullptr)
            m_current = *meeting;
        if (!m_store->repository()) {
            m_error = QStringLiteral("Meeting storage is unavailable");
        } else if (id) {
            try {
                m_history = m_store->repository()->history(*id);
                // The value -1 stands for no selection and keeps recompute() from calling at() on
                // an empty list.
                m_selected = m_history.entries.isEmpty() ? -1 : 0;
            } catch (const Failure &failure) {
                m_error = failure.message();
            }
        }
    }
    // Runs after a failed read as well, so a preview of the former meeting does not stay behind.
    recompute();
    Q_EMIT loaded();
    Q_EMIT errorChanged();
}

void HistoryModel::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

QString HistoryModel::title() const
{
    return m_current ? m_current->title : QString();
}

QString HistoryModel::unreadableText() const
{
    if (m_history.unreadable < 1)
        return {};
    return QString::number(m_history.unreadable) +
           QStringLiteral(" unreadable version(s) were kept on disk. Other versions are available below.");
}

QVariantList HistoryModel::entries() const
{
    QVariantList list;
    const LocaleFormat &format = LocaleFormat::current();
    for (const MeetingHistoryEntry &entry : m_history.entries) {
        const qsizetype items = entry.meeting.generatedNotes ? entry.meeting.generatedNotes->items.size() : 0;
        list.append(QVariantMap{
            {QStringLiteral("dateText"), format.date(entry.archivedAt, "yMMMdjmmss")},
            {QStringLiteral("countsText"), QString::number(entry.meeting.turns.size()) + QStringLiteral(" turns · ") +
                                               QString::number(items) + QStringLiteral(" draft items")},
        });
    }
    return list;
}

void HistoryModel::setSelectedIndex(int index)
{
    // With three versions, -1 to 2 are accepted and 3 is ignored; -1 clears the preview.
    if (index < -1 || index >= m_history.entries.size() || index == m_selected)
        return;
    m_selected = index;
    recompute();
}

void HistoryModel::setRestoreTranscript(bool on)
{
    m_options.transcript = on;
    recompute();
}

void HistoryModel::setRestoreNotes(bool on)
{
    m_options.personalNotes = on;
    recompute();
}

void HistoryModel::setRestoreDraft(bool on)
{
    m_options.generatedNotes = on;
    recompute();
}

void HistoryModel::recompute()
{
    // Cleared first, so that when preview() throws, hasPreview() is false and canRestore()
    // refuses, with the reason in m_previewError.
    m_preview.reset();
    m_previewError.clear();
    m_stale = false;
    if (m_current && m_selected >= 0) {
        try {
            m_preview = MeetingRestoration::preview(*m_current, m_history.entries.at(m_selected).meeting, m_options);
            m_stale = m_preview->generatedNotesAreStale();
        } catch (const Failure &failure) {
            m_previewError = failure.message();
        }
    }
    Q_EMIT previewChanged();
    Q_EMIT canRestoreChanged();
}

QString HistoryModel::transcriptHeading() const
{
    if (!m_preview || !m_current)
        return {};
    // A meeting with 12 turns now and 9 in the preview gives "TRANSCRIPT · 12 → 9 turns".
    return QStringLiteral("TRANSCRIPT · ") + QString::number(m_current->turns.size()) + QStringLiteral(" → ") +
           QString::number(m_preview->turns.size()) + QStringLiteral(" turns");
}

bool HistoryModel::transcriptEmpty() const
{
    // False without a preview too, so a missing preview is not taken for an empty transcript.
    return m_preview && m_preview->turns.isEmpty();
}

QVariantList HistoryModel::turns() const
{
    QVariantList list;
    if (!m_preview)
        return list;
    for (const TranscriptTurn &turn : m_preview->turns)
        list.append(QVariantMap{
            {QStringLiteral("heading"),
             m_preview->speakerName(turn.speaker) + QStringLiteral(" · ") + Meeting::timestamp(turn.start)},
            {QStringLiteral("text"), turn.text()},
            {QStringLiteral("corrected"), turn.editedText.has_value()},
        });
    return list;
}

QString HistoryModel::notesText() const
{
    if (!m_preview)
        return {};
    return m_preview->notes.isEmpty() ? QStringLiteral("Your notes will be empty.") : m_preview->notes;
}

QString HistoryModel::draftText() const
{
    if (!m_preview)
        return {};
    return m_preview->generatedNotes ? m_preview->generatedNotes->markdown()
                                     : QStringLiteral("The generated draft will be cleared.");
}

bool HistoryModel::canRestore() const
{
    return m_preview && m_store && !m_store->busy() && !m_store->recording();
}

QUrl HistoryModel::libraryFolder() const
{
    return m_store && m_store->repository() ? QUrl::fromLocalFile(m_store->repository()->root()) : QUrl();
}

bool HistoryModel::restore()
{
    // Checked again here because the store may have become busy since the caller last read
    // canRestore(); the index test guards at() below.
    if (!canRestore() || !m_current || m_selected < 0)
        return false;
    try {
        m_store->restoreHistory(m_history.entries.at(m_selected), m_options, *m_current);
        return true;
    } catch (const Failure &failure) {
        setError(failure.message());
    } catch (const std::exception &failure) {
        setError(QString::fromUtf8(failure.what()));
    }
    return false;
}

} // namespace kolvi
