#pragma once

#include <QByteArray>
#include <QByteArrayView>

struct evp_md_ctx_st; // OpenSSL's EVP_MD_CTX

namespace kolvi {

// SHA-256 of a stream of bytes, through the system's crypto library (which
// uses the processor's SHA instructions where there are any).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void addData(QByteArrayView bytes);
    // The 32-byte digest of everything added; the object is spent after it.
    QByteArray result();

private:
    ::evp_md_ctx_st *m_context;
};

} // namespace kolvi
