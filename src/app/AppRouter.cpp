/*
 * Each setter ignores an unchanged value, so bindings that write back what they read cause no
 * signal loop; otherwise it stores first and signals afterwards, so handlers read the new value.
 */
#include "AppRouter.h"

namespace kolvi {

void AppRouter::setPage(Page page)
{
    if (m_page == page)
        return;
    m_page = page;
    Q_EMIT pageChanged();
}

void AppRouter::setImporting(bool importing)
{
    if (m_importing == importing)
        return;
    m_importing = importing;
    Q_EMIT importingChanged();
}

void AppRouter::setSearchFocusRequest(int request)
{
    if (m_searchFocusRequest == request)
        return;
    m_searchFocusRequest = request;
    Q_EMIT searchFocusRequestChanged();
}

void AppRouter::setSearch(const QString &search)
{
    if (m_search == search)
        return;
    m_search = search;
    Q_EMIT searchChanged();
}

} // namespace kolvi
