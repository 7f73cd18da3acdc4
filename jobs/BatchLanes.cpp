#include "jobs/RunInFlight.h"

#include <QThreadPool>

#include <utility>

void TRun::StartBatch() {
    if (!batch_)
        return;
    std::shared_ptr<Batch> oldest;
    lanesBehind_ = false;
    {
        const std::lock_guard<std::mutex> hold(lanes_->mutex);
        if (lanes_->running >= lanes_->lanes) {
            lanes_->waiting.push_back(std::move(batch_));
            if (lanes_->waiting.size() <= BatchLanes::kWaitingBeforeTheWalkHelps)
                return;
            oldest = std::move(lanes_->waiting.front());
            lanes_->waiting.pop_front();
            lanesBehind_ = true;
        } else {
            ++lanes_->running;
        }
    }
    if (oldest)
        return DecideBatch(*oldest);
    // A lane takes the batches waiting once its own is done; it ends when none
    // is left. The destructor waits for every file of them.
    workers_->start([this, lanes = lanes_, batch = std::move(batch_)]() mutable {
        for (;;) {
            DecideBatch(*batch);
            const std::lock_guard<std::mutex> hold(lanes->mutex);
            if (lanes->waiting.empty()) {
                --lanes->running;
                return;
            }
            batch = std::move(lanes->waiting.front());
            lanes->waiting.pop_front();
        }
    });
}

bool TRun::MeetInBatch(TTreeFile &file, Ready &ready) const {
    switch (file.Meet()) {
    case TMeeting::Before:
        return true;
    case TMeeting::Changed:
        ready.changedSinceListing = true;
        return false;
    case TMeeting::Now:
        break;
    }
    // Counted now that its size is known, within half the cap: one that does
    // not fit waits for its turn, when the files before it are in place, and
    // the walk then decides it with the other half.
    const qint64 bytes = file.SizeAsMet().value_or(0);
    qint64 held = bytesInFlight_.load();
    do {
        if (held > 0 && held + bytes > kBytesInFlight / 2) {
            ready.alone = true;
            return false;
        }
    } while (!bytesInFlight_.compare_exchange_weak(held, held + bytes));
    ready.bytes = bytes;
    return true;
}

// A file left as it is, or decided in a dry run, needs no more than its
// outcome and work text until its turn: what it read goes now, so that many
// such files may wait behind one that takes long.
void TRun::LetGo(Ready &ready, qint64 bytesAsMet) const {
    ready.decision.oldBytes.clear();
    ready.decision.oldBytes.squeeze();
    ready.decision.newBytes.clear();
    ready.decision.newBytes.squeeze();
    ready.letGo = true;
    bytesInFlight_ -= bytesAsMet + std::exchange(ready.bytes, 0);
    --openInFlight_;
}

void TRun::DecideBatch(Batch &batch) const {
    for (Batch::File &entry : batch.files) {
        if (!MeetInBatch(*entry.file, *entry.ready)) {
            entry.decided.set_value(std::move(entry.ready));
            continue;
        }
        DecideInto(*entry.ready, *entry.file, entry.decide, false);
        if (!entry.ready->prepareLater) {
            entry.file->LetGo();
            if (!entry.ready->replacement)
                LetGo(*entry.ready, entry.bytes);
            entry.decided.set_value(std::move(entry.ready));
            continue;
        }
        workers_->start([this, file = std::move(entry.file), ready = std::move(entry.ready),
                         promise = std::make_shared<std::promise<std::shared_ptr<Ready>>>(
                             std::move(entry.decided))] {
            PrepareDecided(*file, *ready);
            promise->set_value(ready);
        });
    }
}
