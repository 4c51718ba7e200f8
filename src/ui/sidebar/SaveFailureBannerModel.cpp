/*
 * Presents the store's map of save failures, keyed by meeting id, as banner texts. Nothing is
 * cached: each read asks the store, and a single changed signal covers the failures and the
 * selection alike.
 */
#include "sidebar/SaveFailureBannerModel.h"

#include "store/MeetingStore.h"

namespace kolvi {

SaveFailureBannerModel::SaveFailureBannerModel(MeetingStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    connect(&m_store, &MeetingStore::saveFailuresChanged, this, &SaveFailureBannerModel::changed);
    // The detail belongs to the selected meeting, so it can change while the failures stay the
    // same.
    connect(&m_store, &MeetingStore::selectedIDChanged, this, &SaveFailureBannerModel::changed);
}

bool SaveFailureBannerModel::visible() const
{
    return !m_store.saveFailures().isEmpty();
}

QString SaveFailureBannerModel::headline() const
{
    return QStringLiteral("Changes in %1 meeting(s) are not saved to disk.").arg(m_store.saveFailures().size());
}

QString SaveFailureBannerModel::advice()
{
    return QStringLiteral(
        "Keep this app open and retry after storage is available. Force quitting may lose these changes.");
}

QString SaveFailureBannerModel::detail() const
{
    const std::optional<QUuid> &selected = m_store.selectedID();
    // A selected meeting without a failure gives an empty string, as no selection does;
    // hasDetail() looks for the key instead.
    return selected ? m_store.saveFailures().value(*selected) : QString();
}

bool SaveFailureBannerModel::hasDetail() const
{
    const std::optional<QUuid> &selected = m_store.selectedID();
    return selected && m_store.saveFailures().contains(*selected);
}

void SaveFailureBannerModel::retry()
{
    m_store.retrySaving();
}

} // namespace kolvi
