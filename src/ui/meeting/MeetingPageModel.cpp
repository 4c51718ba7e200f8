/*
 * Keeps the state of the meeting page in step with the store and passes the page's actions on to
 * it. follow() ties the page to the store's selection, recording and busy signals; update() then
 * recomputes the cached fields together and announces them with the single changed() signal. The
 * getters return those cached values, so a change in the store shows only after an update(). The
 * actions do nothing without a store and a shown meeting.
 */
#include "meeting/MeetingPageModel.h"

#include "FileManager.h"
#include "LaunchArguments.h"
#include "PlatformTexts.h"
#include "base/Uuid.h"
#include "presentation/DurationCache.h"
#include "presentation/LocaleFormat.h"
#include "presentation/MeetingPresentation.h"
#include "store/UndoManager.h"

#include <QCoreApplication>

#include <optional>

namespace kolvi {
namespace {

// An empty optional means undecided, which lets previewRecording() tell a flag set to false from
// one that was never set. The one static is shared by the whole process.
std::optional<bool> &previewFlag()
{
    static std::optional<bool> flag;
    return flag;
}

} // namespace

MeetingPageModel::MeetingPageModel(QObject *parent)
    : MeetingViewModel(parent)
{
}

// Defined here because the header only declares FileManager, and destroying the unique_ptr needs
// the complete type.
MeetingPageModel::~MeetingPageModel() = default;

UndoManager *MeetingPageModel::undoManager() const
{
    return m_undoManager;
}

void MeetingPageModel::setUndoManager(UndoManager *undoManager)
{
    if (m_undoManager == undoManager)
        return;
    m_undoManager = undoManager;
    Q_EMIT undoManagerChanged();
}

QString MeetingPageModel::showInFilesText()
{
    return platformText(PlatformText::ShowInFileManager);
}

bool MeetingPageModel::previewRecording()
{
    std::optional<bool> &flag = previewFlag();
    if (!flag) {
        const LaunchArguments arguments(QCoreApplication::arguments());
        // Both arguments must be present. The result is stored even when it is false, so the
        // arguments are read only once.
        flag = arguments.has(QStringLiteral("--export-ui")) && arguments.has(QStringLiteral("--preview-recording"));
    }
    return *flag;
}

void MeetingPageModel::setPreviewRecording(bool preview)
{
    previewFlag() = preview;
}

void MeetingPageModel::setFileManager(std::unique_ptr<FileManager> fileManager)
{
    m_fileManager = std::move(fileManager);
}

// A known length, two speakers and "meeting.wav" give four parts: the date, the length, "2
// speakers" and "Microphone and meeting audio". With no length, no speakers and an unlisted file
// name only the date remains, without a separator.
QString MeetingPageModel::metaLine(const Meeting &meeting, std::optional<double> audioLength)
{
    QStringList parts{LocaleFormat::current().date(meeting.createdAt, "EEEEMMMMdjmm")};
    if (audioLength)
        parts.append(MeetingPresentation::clock(*audioLength));
    const int speakers = MeetingPresentation::speakerCount(meeting);
    if (speakers == 1)
        parts.append(QStringLiteral("1 speaker"));
    else if (speakers > 1)
        parts.append(QString::number(speakers) + QStringLiteral(" speakers"));
    if (meeting.audioFilename == QStringLiteral("meeting.wav"))
        parts.append(QStringLiteral("Microphone and meeting audio"));
    else if (meeting.audioFilename == QStringLiteral("microphone.wav"))
        parts.append(QStringLiteral("Microphone only"));
    else if (meeting.audioFilename == QStringLiteral("imported.wav"))
        parts.append(QStringLiteral("Imported audio"));
    return parts.join(QStringLiteral(" \u00B7 "));
}

void MeetingPageModel::rename(const QString &title)
{
    if (store() && meeting())
        store()->setTitle(title, id());
}

void MeetingPageModel::exportTo(const QUrl &file)
{
    if (store() && meeting() && file.isLocalFile())
        store()->exportMarkdown(id(), file.toLocalFile());
}

void MeetingPageModel::showInFiles()
{
    if (!store() || !store()->repository() || !meeting())
        return;
    // The desktop's file manager is made on first use, so one handed to setFileManager() earlier
    // is kept.
    if (!m_fileManager)
        m_fileManager = FileManager::desktop();
    m_fileManager->reveal(store()->repository()->directory(id()));
}

void MeetingPageModel::moveToDeleted()
{
    // m_deleteEnabled is the answer of the last update(), so a meeting whose deletion was blocked
    // then is not passed to the store.
    if (store() && meeting() && m_deleteEnabled)
        store()->deleteMeetings({id()}, m_undoManager);
}

void MeetingPageModel::update()
{
    const Meeting *shown = meeting();
    MeetingStore *s = store();
    if (!shown || !s) {
        // The preview flag makes the page live even when there is no meeting to show.
        m_isLive = previewRecording();
        m_title.clear();
        m_titlePlaceholder = false;
        m_metaLine.clear();
        m_retryEnabled = m_historyEnabled = m_deleteEnabled = false;
        Q_EMIT changed();
        return;
    }
    // Recording alone is not enough: while one meeting is recorded, the page of another stays an
    // ordinary page.
    m_isLive = (s->recording() && s->recordingID() == shown->id) || previewRecording();
    m_title = shown->title;
    m_titlePlaceholder = MeetingPresentation::isPlaceholderTitle(shown->title);
    m_metaLine = metaLine(*shown, DurationCache::shared().duration(*shown, *s));
    const bool working = s->busy() || s->recording();
    // Retrying needs an audio file as well as an idle store; the path is looked up only when the
    // store is idle.
    m_retryEnabled = !working && s->audioPath(*shown).has_value();
    m_historyEnabled = !working;
    m_deleteEnabled = !s->deletionBlocker({shown->id}).has_value();
    Q_EMIT changed();
}

void MeetingPageModel::followSelection()
{
    // The conditional yields a temporary optional that this reference keeps alive, so the value
    // does not change under setMeetingId().
    const std::optional<QUuid> &selected = store() ? store()->selectedID() : std::nullopt;
    setMeetingId(selected ? uuidText(*selected) : QString());
}

void MeetingPageModel::follow(MeetingStore &store)
{
    connect(&store, &MeetingStore::selectedIDChanged, this, [this] { followSelection(); });
    connect(&store, &MeetingStore::recordingChanged, this, [this] { update(); });
    connect(&store, &MeetingStore::busyChanged, this, [this] { update(); });
    // Takes over the selection that was made before the signal was connected.
    followSelection();
}

} // namespace kolvi
