// The connections window's Granola import tab: browse the listing, preview
// one meeting, save it to the library.

#include "ConnectionsModel.h"

#include "base/Uuid.h"
#include "connectors/ConnectionStore.h"
#include "store/MeetingStore.h"

namespace kolvi {

namespace {

// Shown only when the meeting store refuses the import without giving an error text of its own.
const QString unsavedImport = QStringLiteral("The import could not be saved. Keep this preview open and retry.");

} // namespace

// A changed id replaces the title too: an id missing from the current listing empties even a title
// typed by hand, so the id has to be set before the title. An open preview is left as it is.
void ConnectionsModel::setGranolaID(const QString &id)
{
    if (id == m_granolaID)
        return;
    m_granolaID = id;
    // The proposed title is the listed meeting's; the id is matched as typed,
    // only lower-cased.
    const QString wanted = id.toLower();
    const QList<GranolaMeetingSummary> meetings = currentGranolaMeetings();
    const auto found = std::find_if(meetings.begin(), meetings.end(),
                                    [&](const GranolaMeetingSummary &m) { return m.id == wanted; });
    m_granolaTitle = found == meetings.end() ? QString() : found->title;
    Q_EMIT granolaChanged();
}

void ConnectionsModel::setGranolaTitle(const QString &title)
{
    if (title == m_granolaTitle)
        return;
    m_granolaTitle = title;
    Q_EMIT granolaChanged();
}

// Picking a row stores the selection and announces it, then setGranolaID() brings in the id with
// its listed title and signals again. Clearing the selection leaves the id and title in place, and
// picking the row whose id is already entered keeps the title as typed.
void ConnectionsModel::setSelectedGranolaID(const std::optional<QString> &id)
{
    if (id == m_selectedGranolaID)
        return;
    m_selectedGranolaID = id;
    Q_EMIT granolaChanged();
    if (id)
        setGranolaID(*id);
}

void ConnectionsModel::setSelectedGranolaIDText(const QString &id)
{
    setSelectedGranolaID(id.isEmpty() ? std::nullopt : std::optional(id));
}

void ConnectionsModel::setGranolaSearch(const QString &search)
{
    if (search == m_granolaSearch)
        return;
    m_granolaSearch = search;
    // This call also emits granolaChanged(), so no separate signal is needed here.
    updateGranolaRows();
}

void ConnectionsModel::setShowGranolaSource(bool show)
{
    if (show == m_showGranolaSource)
        return;
    m_showGranolaSource = show;
    Q_EMIT granolaChanged();
}

void ConnectionsModel::setIncludeTranscript(bool include)
{
    if (include == m_includeTranscript)
        return;
    m_includeTranscript = include;
    Q_EMIT granolaChanged();
}

// A listing is tied to the account and user it was fetched for. Editing either setting makes the
// listing count as empty at once, and restoring the old values makes it current again without a
// new fetch.
bool ConnectionsModel::listingIsCurrent() const
{
    if (!m_connections)
        return false;
    const ConnectorSettings &settings = m_connections->settings();
    return m_connections->granolaListingAccountID() == settings.granolaAccountID
           && m_connections->granolaListingUserID() == settings.userID;
}

QList<GranolaMeetingSummary> ConnectionsModel::currentGranolaMeetings() const
{
    // listingIsCurrent() is false without a store, so the pointer is followed only while it is
    // set.
    return listingIsCurrent() ? m_connections->granolaMeetings() : QList<GranolaMeetingSummary>();
}

QString ConnectionsModel::currentGranolaSource() const
{
    return listingIsCurrent() ? m_connections->granolaListing() : QString();
}

bool ConnectionsModel::showsGranolaList() const
{
    return !currentGranolaMeetings().isEmpty();
}

bool ConnectionsModel::showsGranolaSourceArea() const
{
    // With no meetings to list, the source text shows whatever the toggle says; the toggle matters
    // only beside a list.
    return !showsGranolaList() || m_showGranolaSource;
}

QString ConnectionsModel::granolaSourceText() const
{
    const QString source = currentGranolaSource();
    if (!source.isEmpty())
        return source;
    return QStringLiteral(
        "Refresh to browse your meetings. If a response format is not recognized, its source text appears here.");
}

bool ConnectionsModel::canPreviewGranola() const
{
    // Spaces around the id are ignored for this check only; previewGranola() hands the id on as
    // typed.
    return !busy() && parseUuid(m_granolaID.trimmed()).has_value();
}

// The result points into the meeting list itself, so use it at once and do not keep it across a
// change to the library.
const Meeting *ConnectionsModel::previewLibraryMeeting() const
{
    if (!m_granolaPreview || !m_store)
        return nullptr;
    // The keys compare as optional values: a meeting without a source
    // matches only a preview without one.
    auto keyOf = [](const Meeting &m) { return m.source ? std::optional(m.source->key()) : std::nullopt; };
    const std::optional<QString> key = keyOf(*m_granolaPreview);
    const QList<Meeting> &meetings = m_store->meetings();
    const auto found = std::find_if(meetings.begin(), meetings.end(), [&](const Meeting &m) { return keyOf(m) == key; });
    return found == meetings.end() ? nullptr : &*found;
}

bool ConnectionsModel::previewInLibrary() const
{
    return previewLibraryMeeting() != nullptr;
}

QString ConnectionsModel::previewLocalTitle() const
{
    const Meeting *meeting = previewLibraryMeeting();
    return meeting ? QStringLiteral("Local title: ") + meeting->title : QString();
}

QString ConnectionsModel::previewSourceLine() const
{
    const QString record =
        m_granolaPreview && m_granolaPreview->source ? m_granolaPreview->source->recordID : QString();
    return QStringLiteral("Source: Granola \u00B7 ") + record;
}

QString ConnectionsModel::previewContent() const
{
    return m_granolaPreview ? m_granolaPreview->importedContent.value_or(QString()) : QString();
}

bool ConnectionsModel::canSaveGranola() const
{
    // A title of only spaces counts as empty, in line with the trimming in saveGranola().
    return m_granolaPreview && !m_granolaTitle.trimmed().isEmpty();
}

void ConnectionsModel::listGranola()
{
    // The returned task is dropped on purpose: a QCoro task starts running at the call and carries
    // on without its handle.
    if (!busy())
        listSteps();
}

QCoro::Task<> ConnectionsModel::listSteps()
{
    // The window may be destroyed while the listing is awaited, so both pointers are copied into
    // the coroutine first, and members are touched afterwards only once self is known to be alive.
    QPointer<ConnectionsModel> self(this);
    const QPointer<ConnectionStore> connections = m_connections;
    co_await connections->listGranola();
    // After a failed listing the earlier listing, id and title stay.
    if (self && connections && !connections->error())
        resetGranolaPreview();
}

void ConnectionsModel::previewGranola()
{
    if (canPreviewGranola())
        previewSteps(m_granolaID, m_granolaTitle);
}

// The id and title are taken by value because the fields can be edited while the import runs. The
// title from the moment of the press wins over anything typed meanwhile.
QCoro::Task<> ConnectionsModel::previewSteps(QString id, QString title)
{
    QPointer<ConnectionsModel> self(this);
    const QPointer<ConnectionStore> connections = m_connections;
    const std::optional<Meeting> preview = co_await connections->importGranola(id, m_includeTranscript);
    // A failure has its text in the store's error; a busy store said nothing.
    // A window closed meanwhile has no preview to show.
    if (!self || !preview)
        co_return;
    // Only a truly empty title takes the meeting's own. One made of spaces is kept, and
    // canSaveGranola() then refuses it until it is changed.
    m_granolaTitle = title.isEmpty() ? preview->title : title;
    m_granolaPreview = preview;
    Q_EMIT granolaChanged();
}

void ConnectionsModel::backToMeetings()
{
    if (!m_granolaPreview)
        return;
    // The id, title and selection stay, so the same meeting can be previewed again directly.
    m_granolaPreview.reset();
    Q_EMIT granolaChanged();
}

void ConnectionsModel::saveGranola()
{
    if (!canSaveGranola() || !m_store || !m_connections)
        return;
    // The title is put on a copy, so a failed save leaves the preview unchanged for another try.
    Meeting meeting = *m_granolaPreview;
    meeting.title = m_granolaTitle.trimmed();
    if (m_store->saveImported(meeting)) {
        Q_EMIT closeRequested();
        return;
    }
    // The message line reads the connection store's error, so the meeting store's failure is
    // passed over to it.
    m_connections->setError(m_store->error().value_or(unsavedImport));
}

// All four values are cleared before the one signal, so bindings never see an old id beside a
// missing preview. The search text and the rows are not touched.
void ConnectionsModel::resetGranolaPreview()
{
    m_granolaPreview.reset();
    m_granolaID.clear();
    m_granolaTitle.clear();
    m_selectedGranolaID.reset();
    Q_EMIT granolaChanged();
}

void ConnectionsModel::updateGranolaRows()
{
    m_granolaRows->setMeetings(GranolaMeetingRows::filtered(currentGranolaMeetings(), m_granolaSearch));
    // Emitted even when the rows come out the same, because the list's visibility and the source
    // text depend on the listing and not on the filtered rows.
    Q_EMIT granolaChanged();
}

} // namespace kolvi
