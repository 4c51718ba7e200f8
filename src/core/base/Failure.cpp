/*
 * Keeps a UTF-8 copy beside the message, because what() returns a pointer into it.
 */
#include "base/Failure.h"

#include <utility>

namespace kolvi {

Failure::Failure(QString message)
{
    setMessage(std::move(message));
}

void Failure::setMessage(QString message)
{
    m_message = std::move(message);
    m_utf8 = m_message.toUtf8();
}

} // namespace kolvi
