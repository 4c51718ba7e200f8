/*
 * Sets the flag before signalling, so slots already see isCancelled() return true.
 */
#include "async/CancelToken.h"

namespace kolvi {

void CancelToken::cancel()
{
    if (m_cancelled.exchange(true, std::memory_order_acq_rel))
        return;
    Q_EMIT cancelled();
}

} // namespace kolvi
