/*
 * Reads the front of a file on its own thread, looking for a NUL byte and hashing where asked,
 * while other threads follow its progress. Read moves read_ forward under lock_ piece by piece and
 * at the end publishes ended_ with the verdict in one locked step; ReadUpTo and Text sleep on
 * moved_ until then. The hashes are set before ended_, so they can be read without the lock once
 * Text has returned.
 */
#include "jobs/BackgroundReading.h"

#include "hash/ContentHash.h"

#include <QThread>

#include <limits>

TBackgroundReading::TBackgroundReading(std::shared_ptr<const TOpenedFile> file, qint64 bytes,
                                       QByteArray oldEnd, bool nulIsNoText, bool hashed) {
    thread_.reset(QThread::create([this, file = std::move(file), bytes, oldEnd = std::move(oldEnd),
                                   nulIsNoText,
                                   hashed] { Read(*file, bytes, oldEnd, nulIsNoText, hashed); }));
    // As little stack as the run's workers take.
    thread_->setStackSize(2u << 20);
    thread_->start();
}

// Nothing is left to wait for: read_ at its maximum satisfies ReadUpTo for any offset.
TBackgroundReading::TBackgroundReading(std::shared_ptr<const TContentHash> hash)
    : read_(std::numeric_limits<qint64>::max()), ended_(true), hash_(std::move(hash)) {}

TBackgroundReading::~TBackgroundReading() {
    if (!thread_)
        return;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        leaving_ = true;
    }
    thread_->wait();
}

void TBackgroundReading::Read(const TOpenedFile &file, qint64 bytes, const QByteArray &oldEnd,
                              bool nulIsNoText, bool hashed) {
    std::shared_ptr<TContentHash> hash = hashed ? std::make_shared<TContentHash>() : nullptr;
    bool text = true;
    std::exception_ptr error;
    try {
        qint64 at = 0;
        text = file.ReadInPiecesWhile(0, bytes, [&](QByteArrayView piece) {
            // Tested before the piece is counted, so read_ stops at the end of the last piece
            // without a NUL.
            if (nulIsNoText && piece.contains('\0'))
                return false;
            if (hash)
                hash->Add(piece);
            at += piece.size();
            const std::lock_guard<std::mutex> hold(lock_);
            read_ = at;
            moved_.notify_all();
            return !leaving_;
        });
        if (text && hash) {
            // The copy runs on over the old end, while the original stays unfinished for the new
            // end to be added.
            TContentHash old(*hash);
            old.Add(oldEnd);
            oldHash_ = old.Result();
            hash_ = std::move(hash);
        }
    } catch (...) {
        // An exception must not leave the thread, so it is kept for Text to rethrow.
        error = std::current_exception();
    }
    const std::lock_guard<std::mutex> hold(lock_);
    ended_ = true;
    text_ = text;
    error_ = error;
    moved_.notify_all();
}

bool TBackgroundReading::ReadUpTo(qint64 offset) {
    std::unique_lock<std::mutex> hold(lock_);
    moved_.wait(hold, [&] { return read_ >= offset || ended_; });
    return read_ >= offset;
}

bool TBackgroundReading::Stopped() {
    const std::lock_guard<std::mutex> hold(lock_);
    return ended_ && (!text_ || error_);
}

bool TBackgroundReading::Text() {
    std::unique_lock<std::mutex> hold(lock_);
    moved_.wait(hold, [&] { return ended_; });
    if (error_)
        std::rethrow_exception(error_);
    return text_;
}
