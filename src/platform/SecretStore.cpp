/*
 * Carries a keyring error's number beside its message, and defines SecretStore's virtual
 * destructor.
 */
#include "SecretStore.h"

#include <utility>

namespace kolvi {

SecretStoreFailure::SecretStoreFailure(int code, QString message)
    : Failure(std::move(message))
    , m_code(code)
{
}

SecretStore::~SecretStore() = default;

} // namespace kolvi
