#include "jobs/journal/Hash.h"

#include <openssl/evp.h>

#include <new>

// Qt 6.4 computes SHA-256 at about 60 MB/s, which would add more than two
// seconds to the conversion of an 80 MB file (its old and its new bytes are
// hashed); OpenSSL's uses the processor's SHA instructions.

struct TContentHash::Context {
    EVP_MD_CTX *digest = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(digest); }
};

TContentHash::TContentHash() : context_(std::make_unique<Context>()) {
    if (!context_->digest || EVP_DigestInit_ex(context_->digest, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

TContentHash::TContentHash(const TContentHash &other) : context_(std::make_unique<Context>()) {
    if (!context_->digest || EVP_MD_CTX_copy_ex(context_->digest, other.context_->digest) != 1)
        throw std::bad_alloc();
}

TContentHash::~TContentHash() = default;

void TContentHash::Add(QByteArrayView bytes) {
    EVP_DigestUpdate(context_->digest, bytes.data(), size_t(bytes.size()));
}

QByteArray TContentHash::Result() {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->digest, hash, &length);
    return QByteArray(reinterpret_cast<const char *>(hash), qsizetype(length));
}

QByteArray TContentHash::Of(std::initializer_list<QByteArrayView> parts) {
    TContentHash hash;
    for (const QByteArrayView part : parts)
        hash.Add(part);
    return hash.Result();
}

void TContentHash::Add(const TByteSource &source, qint64 offset, qint64 length,
                       const std::function<void(QByteArrayView)> &passing) {
    source.ReadInPieces(offset, length, [&](QByteArrayView piece) {
        Add(piece);
        if (passing)
            passing(piece);
    });
}

QByteArray TContentHash::Of(const TByteSource &bytes,
                            const std::function<void(QByteArrayView)> &passing) {
    TContentHash hash;
    hash.Add(bytes, 0, bytes.Size(), passing);
    return hash.Result();
}
