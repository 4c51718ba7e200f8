#include "AppRouter.h"

namespace kolvi {

void AppRouter::setPage(Page page)
{
    if (m_page == page)
        return;
    m_page = page;
    Q_EMIT pageChanged();
}

} // namespace kolvi
