#include "hash/ContentHash.h"

#include "hash/Sha256.h"

#include <QtConcurrent/QtConcurrentRun>

struct TContentHash::Context {
    TSha256 sha;
};

TContentHash::TContentHash() : context_(std::make_unique<Context>()) {}

TContentHash::TContentHash(const TContentHash &other)
    : context_(std::make_unique<Context>(*other.context_)) {}

TContentHash::~TContentHash() = default;

void TContentHash::Add(QByteArrayView bytes) {
    context_->sha.Add(bytes.data(), std::size_t(bytes.size()));
}

void TContentHash::AddAlongside(QByteArrayView bytes, QThreadPool *workers,
                                const std::function<void()> &alongside) {
    // Below this, handing the bytes to a worker costs more than it saves.
    constexpr qsizetype kAlongsideBytes = qsizetype(64) << 10;
    if (!workers || bytes.size() < kAlongsideBytes) {
        Add(bytes);
        alongside();
        return;
    }
    // A worker that waits for the hash while no worker took it up yet
    // hashes it itself (Qt's futures do so): a full pool never deadlocks.
    QFuture<void> hashed = QtConcurrent::run(workers, [this, bytes] { Add(bytes); });
    try {
        alongside();
    } catch (...) {
        hashed.waitForFinished();
        throw;
    }
    hashed.waitForFinished();
}

QByteArray TContentHash::Result() {
    unsigned char hash[TSha256::kBytes];
    context_->sha.Finish(hash);
    return QByteArray(reinterpret_cast<const char *>(hash), qsizetype(sizeof hash));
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
