#pragma once

#include "fs/OpenedFile.h"

#include <QByteArray>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

class QThread;
class TContentHash;

// The front of a big file, read on a thread of its own while the run goes on
// with the file: a hash cannot be split over cores, and on the thread that
// writes the file it would hold back everything else.
//
// The front of a big page whose end is cut: the bytes before the cut, which
// go over to the new content as they are. They are read all the same, while
// they are copied: a NUL byte among them makes a page in UTF-8 or the legacy
// code page no text, which is never rewritten, and where the run keeps the
// old content they are hashed once for the old content and for the new. The
// copy starts once the first piece was found to be text (a front that is a
// hole, as in a sparse file, is found there) and then goes ahead of the
// reading, which hashing holds back, a stretch at a time: it stops at the
// next stretch once the reading found no text.
//
// A big file converted: the whole file is the front, hashed for the old
// content while it is converted.
class TBackgroundReading {
public:
    // Reads `file`'s first `bytes` bytes; `oldEnd` is the rest of the old
    // content, for its hash when `hashed`.
    TBackgroundReading(std::shared_ptr<const TOpenedFile> file, qint64 bytes, QByteArray oldEnd,
                       bool nulIsNoText, bool hashed);
    // A front read and hashed already (`hash` may be null when not hashed).
    explicit TBackgroundReading(std::shared_ptr<const TContentHash> hash);
    // Stops the reading and waits for its thread.
    ~TBackgroundReading();
    TBackgroundReading(const TBackgroundReading &) = delete;
    TBackgroundReading &operator=(const TBackgroundReading &) = delete;

    // Waits until the front up to `offset` is read and text; false when the
    // reading ended before it (a NUL byte, or an error, which Text() throws).
    bool ReadUpTo(qint64 offset);
    // Without waiting: whether the reading ended before the end of the front.
    bool Stopped();
    // Waits for the whole front: whether it is text. Throws what stopped the
    // reading.
    bool Text();
    // Once Text() said so, where the run keeps the old content: the hash of
    // the front, for the new content's, and that of the old content.
    std::shared_ptr<const TContentHash> Hash() const { return hash_; }
    const QByteArray &OldHash() const { return oldHash_; }

private:
    void Read(const TOpenedFile &file, qint64 bytes, const QByteArray &oldEnd, bool nulIsNoText,
              bool hashed);

    std::mutex lock_;
    std::condition_variable moved_;
    qint64 read_ = 0;    // the bytes found to be text so far
    bool ended_ = false; // the reading is over
    bool text_ = true;   // ... and found no NUL byte
    bool leaving_ = false;
    std::exception_ptr error_;
    std::shared_ptr<const TContentHash> hash_;
    QByteArray oldHash_;
    std::unique_ptr<QThread> thread_;
};
