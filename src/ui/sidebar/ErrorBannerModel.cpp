/*
 * Passes the store's optional error through without a copy, and relies on the store's errorChanged
 * to announce every change, a dismissal included.
 */
#include "sidebar/ErrorBannerModel.h"

#include "store/MeetingStore.h"

namespace kolvi {

ErrorBannerModel::ErrorBannerModel(MeetingStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    connect(&m_store, &MeetingStore::errorChanged, this, &ErrorBannerModel::changed);
}

bool ErrorBannerModel::visible() const
{
    return m_store.error().has_value();
}

QString ErrorBannerModel::message() const
{
    // No error and an empty error read alike here; visible() tells them apart.
    return m_store.error().value_or(QString());
}

void ErrorBannerModel::dismiss()
{
    m_store.setError(std::nullopt);
}

} // namespace kolvi
