// What a run's folder does the same on every system.
#include "journal/RunFolder.h"

#include "fs/Errors.h"
#include "fs/OldBytesKeeper.h"
#include "journal/Records.h"
#include "journal/StateFolder.h"

#include <cerrno>

namespace {

// Flushing a long batch of copies at its end would hold a descriptor per copy.
constexpr size_t kMostUnflushed = 64;

} // namespace

QString MakeRunFolder(const TPath &journal, const QDateTime &began,
                      const std::function<int(const QString &run)> &make) {
    const QString stamp = began.toString(QStringLiteral("yyyyMMdd-HHmmss-"));
    int sequence = 0;
    // RunNames gives the newest first, so the first name with this stamp holds the highest
    // sequence of that second: one ending in 0004 makes the search start at 5, no match at 0.
    for (const QString &run : RunNames(journal))
        if (run.startsWith(stamp)) {
            sequence = run.sliced(stamp.size()).toInt() + 1;
            break;
        }
    for (;; ++sequence) {
        // Names carry four digits, so 9999 is the last that keeps them sorting by time.
        if (sequence == 10000)
            JournalCreateFailure(journal, EEXIST);
        const QString run = stamp + QStringLiteral("%1").arg(sequence, 4, 10, QChar(u'0'));
        const int error = make(run);
        if (error == 0)
            return run;
        if (error != EEXIST)
            JournalCreateFailure(journal, error);
    }
}

int TRunFolder::AppendRecord(QByteArrayView line) {
    if (WriteAll(records_.Get(), line)) {
        // Grows only after a whole write, so it stays the length CutRecordsBack cuts to.
        recordBytes_ += line.size();
        return 0;
    }
    // Saved first, since cutting the file back may overwrite errno.
    const int error = errno;
    if (!CutRecordsBack())
        broken_ = true;
    return error;
}

TRunFolder::~TRunFolder() = default;

void TRunFolder::Hold(TDescriptor kept, const TPath &file) {
    if (unflushed_.size() == kMostUnflushed) {
        // Taken off the list before its flush, so the list never exceeds 64 and Flush does not
        // meet this one again.
        const TDescriptor oldest = std::move(unflushed_.front());
        unflushed_.erase(unflushed_.begin());
        if (!FlushToDisk(oldest.Get()))
            throw KeepError(file, path_, errno);
    }
    unflushed_.push_back(std::move(kept));
}
