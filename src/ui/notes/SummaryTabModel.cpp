/*
 * Turns the meeting on show, with the published state of the store and the engines, into the
 * strings, maps and texts that QML binds to. update() rebuilds everything on each call: it gathers
 * an Inputs value, passes it to the pure rules of ProcessingSteps and stores their results. The
 * one signal changed() covers all the properties, so it goes out after the last member is set.
 * follow() makes the store's notes signals run update() too.
 */
#include "notes/SummaryTabModel.h"

#include "presentation/MeetingPresentation.h"

#include <QVariantMap>

namespace kolvi {

using namespace ProcessingSteps;

SummaryTabModel::SummaryTabModel(QObject *parent)
    : MeetingViewModel(parent)
{
}

QString SummaryTabModel::stateName(StepState state)
{
    switch (state) {
    case StepState::Done:
        return QStringLiteral("done");
    case StepState::Working:
        return QStringLiteral("working");
    case StepState::Waiting:
        return QStringLiteral("waiting");
    case StepState::Attention:
        return QStringLiteral("attention");
    case StepState::Failed:
        return QStringLiteral("failed");
    }
    // Only a value outside the enumerators gets here, and it yields a null string.
    return {};
}

void SummaryTabModel::cancelNotes()
{
    if (store())
        store()->cancelNotes();
}

void SummaryTabModel::update()
{
    const Meeting *shown = meeting();
    MeetingStore *s = store();
    // Emptied before the check below, so that without a meeting or a store no rows of the previous
    // meeting stay behind.
    m_rows.clear();
    m_steps.clear();
    if (!shown || !s) {
        m_content = QStringLiteral("empty");
        m_empty = {};
        Q_EMIT changed();
        return;
    }
    Inputs in;
    // Notes being written for another meeting leave this false, though the progress text is still
    // copied.
    in.writing = s->notesMeetingID() == shown->id;
    in.notesProgress = s->notesProgress();
    in.shortfall = MeetingPresentation::transcriptShortfall(*shown, *s);
    // Without a supervisor the defaults of Inputs stand: notes count as unavailable and no
    // download is announced.
    if (EngineSupervisor *e = engines()) {
        in.notesAvailable = e->notesAvailable();
        in.notesUnavailableReason = e->notesUnavailableReason();
        in.notesModel = e->notesModel();
        in.notesNeedDownload = e->notesNeedDownload();
    }
    switch (ProcessingSteps::content(*shown, in.writing)) {
    case Content::Steps:
        m_content = QStringLiteral("steps");
        break;
    case Content::Draft:
        m_content = QStringLiteral("draft");
        break;
    case Content::Empty:
        m_content = QStringLiteral("empty");
        break;
    }
    // Rows and empty-state texts are worked out whatever content was chosen above.
    m_rows = ProcessingSteps::rows(*shown, in);
    for (const Row &row : std::as_const(m_rows)) {
        const QString accessory = row.accessory == Accessory::Cancel       ? QStringLiteral("cancel")
                                  : row.accessory == Accessory::WriteNotes ? QStringLiteral("writeNotes")
                                                                           : QStringLiteral("none");
        m_steps.append(QVariantMap{{QStringLiteral("state"), stateName(row.state)},
                                   {QStringLiteral("title"), row.title},
                                   {QStringLiteral("detail"), row.detail},
                                   {QStringLiteral("last"), row.last},
                                   {QStringLiteral("accessory"), accessory}});
    }
    m_empty = emptyState(*shown, in);
    Q_EMIT changed();
}

void SummaryTabModel::follow(MeetingStore &store)
{
    connect(&store, &MeetingStore::notesMeetingIDChanged, this, [this] { update(); });
    connect(&store, &MeetingStore::notesProgressChanged, this, [this] { update(); });
}

} // namespace kolvi
