#pragma once

// Errors in the hashing layer: none of the input. A system that cannot give
// a hash raises std::bad_alloc; reading a byte source passes on the source's
// own errors (fs/Errors.h).

#include "fs/ByteSource.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <initializer_list>
#include <memory>

class QThreadPool;

// SHA-256 of content handed over piece by piece: what the journal records of
// the bytes a run writes.
class TContentHash {
public:
    TContentHash();
    ~TContentHash();
    // Goes on from where `other` is: content with a common front is hashed
    // once up to the end of it.
    TContentHash(const TContentHash &other);
    TContentHash &operator=(const TContentHash &) = delete;

    void Add(QByteArrayView bytes);
    // Adds `bytes` on one of `workers` while `alongside` (writing the same
    // bytes, say) runs on the calling thread, and returns once both are
    // done: a big file's hash no longer comes on top of its writing. What
    // `alongside` throws is passed on once the hash is done. Without
    // workers, and for a few bytes, the one after the other.
    void AddAlongside(QByteArrayView bytes, QThreadPool *workers,
                      const std::function<void()> &alongside);
    // Adds `length` bytes of `source` from `offset`, read a piece at a time;
    // `passing` (may be empty) is given each piece in order.
    void Add(const TByteSource &source, qint64 offset, qint64 length,
             const std::function<void(QByteArrayView)> &passing = {});
    // The 32 bytes of the hash of everything added; nothing may be added after.
    QByteArray Result();

    static QByteArray Of(std::initializer_list<QByteArrayView> parts);
    // Of all of `bytes`, read a piece at a time; `passing` (may be empty) is
    // given each piece in order as it is hashed.
    static QByteArray Of(const TByteSource &bytes,
                         const std::function<void(QByteArrayView)> &passing = {});

private:
    struct Context;
    std::unique_ptr<Context> context_;
};
