#include "jobs/Run.h"

#include "fs/Descriptor.h"
#include "fs/Errors.h"
#include "hash/ContentHash.h"
#include "jobs/Allocator.h"
#include "textfiles/TextFile.h"

#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <mutex>

TRefusal RefusalOf(const EPlatformError &error) {
    return {error.Error(), QLatin1StringView(error.Reason())};
}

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

// Each worker needs little stack: the system's default of 8 MiB for each of
// them would cost a process with little address space its workers; and the
// allocator is set up for them (Allocator.h).
TRun::TRun(TRunSink &sink, TRunOptions options, TUndoKeeper *keeper)
    : workers_(std::make_unique<QThreadPool>()), sink_(sink), options_(options), keeper_(keeper),
      lanes_(std::make_shared<BatchLanes>()) {
    TuneAllocatorForRuns();
    workers_->setMaxThreadCount(kWorkers);
    workers_->setStackSize(2u << 20);
}

long TRun::OpenFileCap() {
    return OpenDescriptorLimit() / 4;
}

int TRun::FilesInFlight() {
    return int(std::clamp<long>(OpenFileCap() / 4, 1, kFilesInFlight));
}

int TRun::FoldersFlushedAtOnce() {
    return int(std::max<long>(OpenFileCap() / 8, 1));
}

TRun::~TRun() {
    Abandon();
    FlushFolders();
}

// Left early by an error, a run drops what its workers prepared: the files
// after the one that stopped it keep their content. The batches no lane took
// yet are dropped unread; every task on the pool, a lane's, a big file's or
// a piece's, ends before this returns, and with it every use of the run's
// members and of what the decisions captured.
void TRun::Abandon() {
    leaving_ = true;
    batch_.reset(); // nobody reads those any more
    {
        const std::lock_guard<std::mutex> hold(lanes_->mutex);
        lanes_->waiting.clear();
    }
    workers_->waitForDone();
    inFlight_.clear();
    bytesInFlight_ = 0;
}

// Writes the new content to a temporary file beside `file` that reaches the
// disk; the keeper's hash is taken of the very pieces written.
void TRun::Prepare(TTreeFile &file, Ready &ready, const TContentProducer &produce,
                   bool frontCarried) const {
    if (options_.dryRun) { // produced for its errors, and dropped
        produce(TContentWriter([](QByteArrayView) {}, [](const TByteSource &, qint64, qint64) {}));
        return;
    }
    std::optional<TContentHash> hash;
    if (keeper_ && !frontCarried)
        hash.emplace();
    ready.replacement = file.Prepare(
        [&](const TContentWriter &write) {
            const TContentWriter::Write written = [&](QByteArrayView piece) {
                if (hash)
                    hash->AddAlongside(piece, workers_.get(), [&] { write(piece); });
                else
                    write(piece);
            };
            produce(TContentWriter(
                written, [&](const TByteSource &source, qint64 offset, qint64 length) {
                    if (hash)
                        TContentWriter::CopyInPieces(written, source, offset, length);
                    else
                        write.CopyFrom(source, offset, length);
                }));
        },
        options_.replaceReadOnly ? ReadOnlyFiles::Replace : ReadOnlyFiles::Refuse);
    if (hash)
        ready.newHash = hash->Result();
}

void CarryFrontOver(TTreeFile &file, qint64 frontBytes, QByteArrayView oldEnd, bool nulIsNoText,
                    TDecision &d) {
    d.frontBytes = frontBytes;
    d.front = std::make_shared<TBackgroundReading>(file.Opened(), frontBytes, oldEnd.toByteArray(),
                                                   nulIsNoText, d.keepsOldContent);
}

bool TRun::SettleFront(Ready &ready) const {
    TDecision &d = ready.decision;
    if (!d.front)
        return true;
    const std::shared_ptr<TBackgroundReading> front = std::move(d.front);
    if (!front->Text()) {
        ready.replacement.reset();
        ready.newHash.clear();
        d.outcome = {};
        d.outcome.kind = TFileOutcome::Kind::NotText;
        d.newBytes.clear();
        d.frontBytes = 0;
        return false;
    }
    if (!front->OldHash().isEmpty())
        d.oldHash = front->OldHash();
    if (front->Hash() && ready.replacement) {
        TContentHash written(*front->Hash());
        written.Add(d.newBytes);
        ready.newHash = written.Result();
    }
    return true;
}

namespace {

// A file's bytes as text to show: read by their signature, else as UTF-8 when
// they are well-formed UTF-8, else in the legacy code page.
QString ShownText(QByteArrayView bytes) {
    const SignatureReading reading = ReadingOf(bytes, SourceChoice::Auto);
    QString text = Decode(bytes.sliced(reading.bodyOffset), reading.encoding).text;
    if (reading.bodyOffset > 0)
        text.prepend(QChar(0xFEFF));
    return text;
}

// For a decision that changes a file but left out the change as text, what
// its old and new bytes read as, when it holds both whole (it wrote no
// content of its own through replaceWith).
void ShowChangeOfBytes(TDecision &d) {
    if (d.outcome.kind != TFileOutcome::Kind::Changed || d.outcome.shown || d.front ||
        d.frontBytes > 0 || d.oldBytes.isEmpty())
        return;
    auto shown = std::make_shared<TShownChange>();
    shown->before = ShownText(d.oldBytes);
    shown->after = ShownText(d.newBytes);
    d.outcome.shown = std::move(shown);
}

} // namespace

std::future<std::shared_ptr<TRun::Ready>>
TRun::DecideOnAWorker(const std::shared_ptr<TTreeFile> &file, const TDecide &decide) {
    using Task = std::packaged_task<std::shared_ptr<Ready>()>;
    auto task = std::make_shared<Task>([this, file, decide] { return DecideNow(*file, decide); });
    std::future<std::shared_ptr<Ready>> decided = task->get_future();
    workers_->start([task] { (*task)(); });
    return decided;
}

std::shared_ptr<TRun::Ready> TRun::DecideNow(TTreeFile &file, const TDecide &decide) const {
    auto ready = std::make_shared<Ready>();
    DecideInto(*ready, file, decide, true);
    return ready;
}

void TRun::DecideInto(Ready &ready, TTreeFile &file, const TDecide &decide,
                      bool prepareHere) const {
    bool prepared = false;
    TDecision &decision = ready.decision;
    // It refers to this frame: it goes with it, however the decision ends.
    const auto forget = qScopeGuard([&decision] { decision.replaceWith = nullptr; });
    try {
        decision.keepsOldContent = keeper_ && !options_.dryRun;
        decision.showsChange = options_.showChanges;
        decision.pieceWorkers = workers_.get();
        decision.replaceWith = [&](const TContentProducer &produce) {
            prepared = true;
            Prepare(file, ready, produce);
        };
        decide(file, decision);
        decision.replaceWith = nullptr;
        if (decision.showsChange && !prepared)
            ShowChangeOfBytes(decision);
        decision.outcome.wasReadOnly =
            decision.outcome.kind == TFileOutcome::Kind::Changed && decision.stamp.readOnly;
        ready.prepareLater =
            decision.outcome.kind == TFileOutcome::Kind::Changed && !prepared && !options_.dryRun;
        if (ready.prepareLater && prepareHere)
            PrepareDecided(file, ready);
        else if (!ready.prepareLater && SettleFront(ready))
            Describe(file, ready);
    } catch (...) {
        ready.error = std::current_exception();
    }
}

void TRun::PrepareDecided(TTreeFile &file, Ready &ready) const {
    ready.prepareLater = false;
    const TDecision &decision = ready.decision;
    // The front is copied a stretch at a time while it is read (TBackgroundReading).
    constexpr qint64 kStretchBytes = qint64(64) << 20;
    constexpr qint64 kFirstPieceBytes = qint64(1) << 20;
    struct FrontNoText {};
    try {
        std::exception_ptr failed;
        try {
            Prepare(
                file, ready,
                [&](const TContentWriter &write) {
                    if (decision.frontBytes > 0 &&
                        !decision.front->ReadUpTo(std::min(decision.frontBytes, kFirstPieceBytes)))
                        throw FrontNoText{};
                    for (qint64 at = 0; at < decision.frontBytes;) {
                        const qint64 end = std::min(decision.frontBytes, at + kStretchBytes);
                        if (decision.front->Stopped())
                            throw FrontNoText{};
                        write.CopyFrom(*file.Opened(), at, end - at);
                        at = end;
                    }
                    write(decision.newBytes);
                },
                decision.frontBytes > 0);
        } catch (...) {
            failed = std::current_exception();
        }
        // What the front holds was found before the page was written: a page
        // that is no text stays so, whatever writing it met.
        if (SettleFront(ready) && failed)
            std::rethrow_exception(failed);
        Describe(file, ready);
    } catch (...) {
        ready.error = std::current_exception();
    }
}

TOldContent TRun::OldContent(const TTreeFile &file, const Ready &ready) {
    const TDecision &decision = ready.decision;
    return {decision.stamp, file.Opened().get(), decision.oldBytes, decision.oldHash, ready.facts};
}

// What the keeper records of a file to be replaced is worked out on the
// worker that prepared it, not on the run's thread as the files are kept
// one after the other.
void TRun::Describe(const TTreeFile &file, Ready &ready) const {
    if (keeper_ && ready.replacement)
        ready.facts = keeper_->Describe(file.Path(), OldContent(file, ready), ready.newHash,
                                        ready.decision.outcome);
}

// A file at its turn: decided, and decided again if it changed since.
struct TRun::Turn {
    InFlight entry;
    std::shared_ptr<Ready> ready;
    bool stopsRun = false; // its old bytes could not be kept: keep-going or not
};

TFileOutcome TRun::Act(const TPath &path, const TDecide &decide) {
    if (keeper_)
        if (const std::unique_ptr<TConfinedTree> folder =
                TConfinedTree::Open(path.has_parent_path() ? path.parent_path() : TPath(".")))
            Opened(folder->Top());
    auto file = std::make_shared<TTreeFile>(TTreeFile::AtPath(path));
    try {
        std::vector<Turn> turns;
        turns.push_back(Settle({file, decide, {}, 0}, DecideNow(*file, decide)));
        StageAll(turns);
        const TFileOutcome outcome = Put(turns.front());
        FlushFolders();
        return outcome;
    } catch (...) {
        Abandon(); // the pieces of a big file may still be on the workers
        throw;
    }
}

namespace {

// The folders this process holds for its runs (TTreeFolder::HoldForRun). A
// run the window starts while another one goes on, from the event loop that
// run turns on the same thread, runs inside it and ends first: it shares the
// hold, or it would wait for itself.
std::shared_ptr<void> HoldForThisProcess(const TTreeFolder &top) {
    static std::mutex mutex;
    static std::map<std::pair<std::uintmax_t, std::uintmax_t>, std::weak_ptr<void>> held;
    const std::lock_guard<std::mutex> hold(mutex);
    std::erase_if(held, [](const auto &folder) { return folder.second.expired(); });
    std::weak_ptr<void> &folder = held[{top.Id().device, top.Id().index}];
    if (std::shared_ptr<void> shared = folder.lock())
        return shared;
    std::shared_ptr<void> taken = top.HoldForRun();
    folder = taken;
    return taken;
}

} // namespace

void TRun::Opened(const TTreeFolder &top) {
    if (!toldFewerAtOnce_ && filesInFlight_ < kWorkers) {
        toldFewerAtOnce_ = true;
        sink_.FewerAtOnce(OpenDescriptorLimit(), filesInFlight_, kFilesInFlight);
    }
    if (!options_.dryRun && !folderHeld_)
        folderHeld_ = HoldForThisProcess(top);
    if (keeper_)
        keeper_->Opened(top);
}

// Most pages of a site are small, and most are left as they are: reading one
// costs less than its own trip to a worker and back. So small files go to the
// workers in batches, read and decided one after the other by one worker,
// which lets go of each file left as it is; only the writing of a new
// content, which waits for the disk, goes on on a worker of its own, beside
// the reading of the next. Each file keeps its own place in the queue.
void TRun::Submit(TTreeFile met, TDecide decide) {
    const qint64 bytes = met.SizeAsMet().value_or(0); // nothing yet for a file left to its reader
    while (!inFlight_.empty() && (int(inFlight_.size() + aside_) >= filesInFlight_ ||
                                  bytesInFlight_ + bytes > kBytesInFlight))
        ApplyFront();
    if (bytes <= kBatchedBytes && lanesBehind_)
        met.WillBeRead();
    auto file = std::make_shared<TTreeFile>(std::move(met));
    std::future<std::shared_ptr<Ready>> ready;
    if (bytes <= kBatchedBytes) {
        if (!batch_)
            batch_ = std::make_shared<Batch>();
        batch_->files.push_back({file, decide, std::make_shared<Ready>(), {}});
        ready = batch_->files.back().decided.get_future();
    } else {
        StartBatch(); // the files before it first
        ready = DecideOnAWorker(file, decide);
    }
    bytesInFlight_ += bytes;
    inFlight_.push_back({file, std::move(decide), std::move(ready), bytes});
    if (batch_ && int(batch_->files.size()) >= kBatchFiles)
        StartBatch();
}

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

std::size_t TRun::FilesNotInPlace() const {
    return inFlight_.size() + aside_;
}

TOpening TRun::Opening() const {
    return revisit_ && aside_ == 0 && !lanesBehind_ ? TOpening::ByReader : TOpening::Now;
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

void TRun::DecideBatch(Batch &batch) const {
    for (Batch::File &entry : batch.files) {
        if (!MeetInBatch(*entry.file, *entry.ready)) {
            entry.decided.set_value(std::move(entry.ready));
            continue;
        }
        DecideInto(*entry.ready, *entry.file, entry.decide, false);
        if (!entry.ready->prepareLater) {
            entry.file->LetGo();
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

void TRun::PassOver(const TPath &folder, int errorNumber) {
    ApplyAll();
    sink_.PassedOver(
        folder, TError{.kind = TErrorKind::CannotList, .path = folder, .errorNumber = errorNumber});
}

void TRun::ApplyAll() {
    while (!inFlight_.empty())
        ApplyFront();
}

void TRun::Finish() {
    ApplyAll();
    FlushFolders();
}

// The front file and every file behind it that is ready too are put in place
// together: the keeper flushes once for all of them. A file that could not be
// decided ends the batch, so that the files before it go first.
void TRun::ApplyFront() {
    StartBatch();
    WaitFor(inFlight_.front().ready); // the window stays live while it is on its way
    using namespace std::chrono_literals;
    std::vector<Turn> turns;
    while (!inFlight_.empty() &&
           (turns.empty() || inFlight_.front().ready.wait_for(0s) == std::future_status::ready)) {
        // Taken off the queue first: an error leaves the rest to the destructor.
        InFlight entry = std::move(inFlight_.front());
        inFlight_.pop_front();
        std::shared_ptr<Ready> ready = entry.ready.get();
        bytesInFlight_ -= entry.bytes + ready->bytes;
        if (ready->changedSinceListing || ready->alone) {
            PutAll(turns); // the files before it first
            return TakeAtItsTurn(std::move(entry), std::move(ready));
        }
        turns.push_back(Settle(std::move(entry), std::move(ready)));
        if (turns.back().ready->error)
            break;
    }
    PutAll(turns);
}

void TRun::PutAll(std::vector<Turn> &turns) {
    StageAll(turns);
    for (Turn &turn : turns)
        Put(turn);
}

void TRun::TakeAtItsTurn(InFlight entry, std::shared_ptr<Ready> ready) {
    if (ready->alone) {
        // Counted while it is decided and put in place, so that the workers
        // meet no more files than fit beside it.
        const qint64 bytes = entry.file->SizeAsMet().value_or(0);
        bytesInFlight_ += bytes;
        const auto counted = qScopeGuard([this, bytes] { bytesInFlight_ -= bytes; });
        std::future<std::shared_ptr<Ready>> decided = DecideOnAWorker(entry.file, entry.decide);
        WaitFor(decided);
        std::vector<Turn> turns;
        turns.push_back(Settle(std::move(entry), decided.get()));
        return PutAll(turns);
    }
    // The files behind it wait, decided or on their way, and go on once what
    // it has become is walked and in place.
    std::deque<InFlight> behind = std::exchange(inFlight_, {});
    aside_ += behind.size();
    const auto goOn = [&] {
        aside_ -= behind.size();
        for (InFlight &waiting : behind)
            inFlight_.push_back(std::move(waiting));
    };
    try {
        revisit_(entry.file->Path());
        ApplyAll();
    } catch (...) {
        goOn(); // for the destructor to wait for
        throw;
    }
    goOn();
}

TRun::Turn TRun::Settle(InFlight entry, std::shared_ptr<Ready> ready) {
    // Another run (one started from the window meanwhile) or another program
    // may have changed the file since it was read: it is decided afresh. So
    // is a file whose replacement could not be prepared because it changed
    // (or its folder went) after the read.
    TTreeFile &file = *entry.file;
    const bool read = ready->decision.stamp != TFileStamp{};
    if ((ready->replacement || (ready->error && read)) && file.Stamp() != ready->decision.stamp)
        ready = DecideNow(file, entry.decide);
    return {std::move(entry), std::move(ready)};
}

// The old bytes of every file to be replaced reach the keeper, and the disk,
// before any of them is replaced. When they cannot, the run stops at the
// first file the keeper could not take: the files before it are replaced
// (their old bytes are kept), it and the rest are not.
void TRun::StageAll(std::vector<Turn> &turns) {
    if (!keeper_)
        return;
    size_t staged = 0;
    std::exception_ptr failure;
    for (; staged < turns.size() && !failure; ++staged) {
        Ready &ready = *turns[staged].ready;
        if (!ready.replacement)
            continue;
        try {
            const TTreeFile &file = *turns[staged].entry.file;
            keeper_->Stage(file.Path(), OldContent(file, ready), ready.newHash,
                           ready.decision.outcome);
        } catch (const EPlatformError &) {
            failure = std::current_exception();
            break;
        }
    }
    try {
        keeper_->Flush();
    } catch (const EPlatformError &) {
        failure = std::current_exception();
        staged = 0;
    }
    if (!failure)
        return;
    // The first file without its old bytes kept stops the run.
    for (size_t at = staged; at < turns.size(); ++at)
        if (turns[at].ready->replacement) {
            turns[at].ready->error = failure;
            turns[at].ready->replacement.reset();
            turns[at].stopsRun = true;
            turns.resize(at + 1);
            break;
        }
}

TFileOutcome TRun::Put(Turn &turn) {
    TTreeFile &file = *turn.entry.file;
    // A file met twice (through a link) or changed while its batch was put in
    // place is decided again now, and kept on its own; so is one that the
    // commit found written by someone else since it was read, which keeps
    // what they wrote. One that keeps changing is refused at last.
    const auto changed = [&] {
        const std::optional<TFileStamp> now = file.Stamp();
        return !now || !now->SameContentAs(turn.ready->decision.stamp);
    };
    const auto decideAgain = [&] {
        std::shared_ptr<Ready> again = DecideNow(file, turn.entry.decide);
        std::vector<Turn> alone;
        alone.push_back({std::move(turn.entry), std::move(again)});
        StageAll(alone);
        turn = std::move(alone.front());
    };
    if (turn.ready->replacement && changed())
        decideAgain();
    try {
        for (int decided = 1;; ++decided) {
            Ready &ready = *turn.ready;
            try {
                if (ready.error)
                    std::rethrow_exception(ready.error);
                if (ready.replacement) {
                    TFolderToFlush folder = ready.replacement->Folder();
                    ready.replacement->Commit();
                    replacedIn_.insert(std::move(folder));
                    if (int(replacedIn_.size()) >= std::min(kWorkers, foldersFlushedAtOnce_))
                        StartFlushes(std::size_t(foldersFlushedAtOnce_));
                }
                break;
            } catch (const EChangedError &) {
                if (decided == kDecisionsOfAChangingFile)
                    throw;
                decideAgain();
            }
        }
    } catch (const EPlatformError &error) {
        TFileOutcome refused;
        refused.kind = TFileOutcome::Kind::Refused;
        refused.refusal = RefusalOf(error);
        // What the job found before it refused stays for the faces.
        refused.job = std::move(turn.ready->decision.outcome.job);
        sink_.Done(file.Path(), refused);
        if (!options_.keepGoing || turn.stopsRun)
            throw;
        return refused;
    }
    const TFileOutcome &outcome = turn.ready->decision.outcome;
    sink_.Done(file.Path(), outcome);
    return outcome;
}

// The flushes run on the workers, side by side: each may wait for the disk
// far longer than the window may stay without an answer. A folder waiting
// for its flush holds a descriptor, and its flush another: a run over many
// folders starts their flushes as it goes, a few at a time, rather than
// holding every folder it replaced a file in until its end.
void TRun::StartFlushes(std::size_t left) {
    using namespace std::chrono_literals;
    for (const TFolderToFlush &folder : replacedIn_) {
        auto task = std::make_shared<std::packaged_task<void()>>([folder] { folder.Flush(); });
        flushing_.push_back(task->get_future());
        workers_->start([task] { (*task)(); });
    }
    replacedIn_.clear();
    while (!flushing_.empty() && (flushing_.size() > left ||
                                  flushing_.front().wait_for(0s) == std::future_status::ready)) {
        WaitFor(flushing_.front());
        flushing_.pop_front();
    }
}

void TRun::FlushFolders() {
    StartFlushes(0);
}

template <class Result> void TRun::WaitFor(std::future<Result> &future) {
    using namespace std::chrono_literals;
    while (future.wait_for(1ms) != std::future_status::ready)
        if (!leaving_)
            sink_.Step();
}
