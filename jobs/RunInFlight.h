#pragma once

// What a run holds of each file on its way, shared by the parts of TRun: the
// ordered pipeline (Run.cpp), the batch lanes (BatchLanes.cpp) and the
// writing of a decided change with a big page's front carried over
// (CarriedFront.cpp). Nothing outside the run includes it.

#include "jobs/Run.h"

#include <QThread>

#include <algorithm>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A decision with the replacement it needs, ready on the disk; or the error
// that stopped it.
struct TRun::Ready {
    TDecision decision;
    bool prepareLater = false; // changed, its new content not written yet
    std::optional<TPreparedReplacement> replacement;
    QByteArray newHash; // of what the replacement holds, for the keeper
    QByteArray facts;   // what the keeper records of it (TUndoKeeper::Describe)
    std::exception_ptr error;
    // Left to the walk by the worker that met the file (TRun::MeetInBatch):
    // a folder or a link now, or too big for the bytes in flight then.
    bool changedSinceListing = false;
    bool alone = false;
    qint64 bytes = 0; // its size, counted in bytesInFlight_ when it was met
    // Decided, left as it is and closed by its worker, which no longer
    // counts it in openInFlight_ nor its bytes in bytesInFlight_.
    bool letGo = false;
};

// Small files submitted one after the other, read and decided by one worker.
// What is decided goes where the caller's thread made room for it: that
// thread frees it, and the allocator gives it back to the next file without
// asking the workers' arenas.
struct TRun::Batch {
    struct File {
        std::shared_ptr<TTreeFile> file;
        TDecide decide;
        std::shared_ptr<Ready> ready;
        std::promise<std::shared_ptr<Ready>> decided;
        qint64 bytes = 0; // as the walk met it, counted in bytesInFlight_
    };
    std::vector<File> files;
};

// Reading pages from the cache is work for a core, not a wait for the disk:
// more batches at once than cores would only take turns with each other and
// with the walk that feeds them. So the batches wait in line for a lane, one
// for each core but the walk's; when the lanes fall behind, the walk decides
// the oldest batch waiting itself (see StartBatch). Lanes behind may also be
// lanes waiting for the disk: the walk then asks the system to read ahead
// the pages it meets, which the many readers of old did by their numbers.
struct TRun::BatchLanes {
    const int lanes = std::max(1, QThread::idealThreadCount() - 1);
    static constexpr std::size_t kWaitingBeforeTheWalkHelps = 2;
    std::mutex mutex;
    std::deque<std::shared_ptr<Batch>> waiting;
    int running = 0;
};

struct TRun::InFlight {
    std::shared_ptr<TTreeFile> file; // shared with the worker deciding it
    TDecide decide;
    std::future<std::shared_ptr<Ready>> ready;
    qint64 bytes = 0; // its size as met, counted in bytesInFlight_
};

// A file at its turn: decided, and decided again if it changed since.
struct TRun::Turn {
    InFlight entry;
    std::shared_ptr<Ready> ready;
    bool stopsRun = false; // its old bytes could not be kept: keep-going or not
    bool open = false;     // counted in openInFlight_ until it is reported
    // Once it is put in place: the folder it was replaced in, or the error
    // that refused it.
    std::optional<TFolderToFlush> replacedIn;
    std::exception_ptr refusal;
};
