/*
 * Wraps one OpenSSL digest context: the constructor starts it, addData() feeds it in order, and
 * result() finishes it. Failures of the library become exceptions.
 */
#include "base/Sha256.h"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace kolvi {

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new())
{
    if (!m_context)
        throw std::bad_alloc();
    if (EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1) {
        // The destructor does not run when a constructor throws, so the context is freed here.
        EVP_MD_CTX_free(m_context);
        throw std::runtime_error("SHA-256 is not available from the crypto library");
    }
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context);
}

void Sha256::addData(QByteArrayView bytes)
{
    if (!bytes.isEmpty() && EVP_DigestUpdate(m_context, bytes.data(), static_cast<std::size_t>(bytes.size())) != 1)
        throw std::runtime_error("SHA-256 failed");
}

QByteArray Sha256::result()
{
    // The buffer has room for the library's longest digest and is then cut to the size reported.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(m_context, reinterpret_cast<unsigned char *>(digest.data()), &size) != 1)
        throw std::runtime_error("SHA-256 failed");
    digest.resize(static_cast<qsizetype>(size));
    return digest;
}

} // namespace kolvi
