/*
 * Mirrors the stored notes and their save state into properties, and sends edits the other way
 * through the store. edit() leaves m_text alone; update() copies the stored text back when the
 * store announces a change.
 */
#include "notes/PersonalNotesModel.h"

#include "PlatformTexts.h"

namespace kolvi {

PersonalNotesModel::PersonalNotesModel(QObject *parent)
    : MeetingViewModel(parent)
{
}

QString PersonalNotesModel::statusText() const
{
    return m_saveFailed ? QStringLiteral("Not saved yet \u00B7 retry saving from the banner above.")
                        : platformText(PlatformText::NotesSavedLocally);
}

void PersonalNotesModel::edit(const QString &text)
{
    const Meeting *shown = meeting();
    if (!shown || shown->notes == text)
        return;
    store()->setNotes(text, id());
}

void PersonalNotesModel::update()
{
    const Meeting *shown = meeting();
    const QString text = shown ? shown->notes : QString();
    // Announces only a real difference, so a store change that leaves the notes as they were does
    // not reload the editor.
    if (text != m_text) {
        m_text = text;
        Q_EMIT textChanged();
    }
    const bool failed = shown && store()->saveFailures().contains(id());
    if (failed != m_saveFailed) {
        m_saveFailed = failed;
        Q_EMIT saveFailedChanged();
    }
}

void PersonalNotesModel::follow(MeetingStore &store)
{
    connect(&store, &MeetingStore::saveFailuresChanged, this, [this] { update(); });
}

} // namespace kolvi
