/*
 * Wraps one OpenSSL digest context per stream. The constructor creates the context and initialises
 * it for SHA-256, addData feeds it and result finalises it.
 */
#include "sha256_stream.h"

#include "core/errors.h"

#include <openssl/evp.h>

namespace orv {

struct Sha256Stream::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // Also runs when creation failed and md is null; freeing null is a no-op in libcrypto.
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
    if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
        throw Error(QStringLiteral("SHA-256 is not available"));
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::addData(QByteArrayView bytes) {
    if (EVP_DigestUpdate(context_->md, bytes.data(), static_cast<size_t>(bytes.size())) != 1)
        throw Error(QStringLiteral("SHA-256 failed"));
}

QByteArray Sha256Stream::result() {
    // Sized for any digest, then cut to the length libcrypto reports, which is 32 for SHA-256.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->md, reinterpret_cast<unsigned char*>(digest.data()),
                           &length) != 1)
        throw Error(QStringLiteral("SHA-256 failed"));
    digest.truncate(static_cast<qsizetype>(length));
    return digest;
}

} // namespace orv
