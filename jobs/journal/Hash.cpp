#include "jobs/journal/Hash.h"

#include <openssl/evp.h>

#include <algorithm>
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

QByteArray TContentHash::Of(const TByteSource &bytes,
                            const std::function<void(QByteArrayView)> &passing) {
    constexpr qsizetype kPieceBytes = qsizetype(1) << 20;
    TContentHash hash;
    QByteArray piece(qsizetype(std::min<qint64>(bytes.Size(), kPieceBytes)), Qt::Uninitialized);
    for (qint64 at = 0; at < bytes.Size(); at += piece.size()) {
        piece.truncate(qsizetype(std::min<qint64>(bytes.Size() - at, kPieceBytes)));
        bytes.ReadAt(at, piece.size(), piece.data());
        hash.Add(piece);
        if (passing)
            passing(piece);
    }
    return hash.Result();
}
