#include "Run.h"

#include "Errors.h"

#include <QThreadPool>

#include <chrono>
#include <future>

namespace {

// The workers: waiting for the disk is most of their time, so there are more
// of them than cores.
QThreadPool &Workers() {
    static QThreadPool *pool = [] {
        auto *workers = new QThreadPool;
        workers->setMaxThreadCount(TRun::kFilesInFlight);
        return workers;
    }();
    return *pool;
}

} // namespace

// A decision with the replacement it needs, ready on the disk; or the error
// that stopped it.
struct TRun::Ready {
    TDecision decision;
    std::optional<TPreparedReplacement> replacement;
    std::exception_ptr error;
};

struct TRun::InFlight {
    std::shared_ptr<TTreeFile> file; // shared with the worker deciding it
    TDecide decide;
    std::future<std::shared_ptr<Ready>> ready;
};

TRun::TRun(TWorkBuffer &buffer, TRunSink &sink, TRunOptions options, TUndoKeeper *keeper)
    : buffer_(buffer), sink_(sink), options_(options), keeper_(keeper) {}

// Left early by an error, a run waits for its workers and drops what they
// prepared: the files after the one that stopped it keep their content.
TRun::~TRun() {
    leaving_ = true;
    for (InFlight &entry : inFlight_)
        entry.ready.wait();
    inFlight_.clear();
    FlushFolders();
}

std::shared_ptr<TRun::Ready> TRun::DecideNow(TTreeFile &file, const TDecide &decide) const {
    auto ready = std::make_shared<Ready>();
    try {
        decide(file, ready->decision);
        const TDecision &decision = ready->decision;
        if (decision.outcome.kind == TFileOutcome::Kind::Changed && !options_.dryRun)
            ready->replacement =
                file.Prepare([&](const TContentWriter &write) { write(decision.newBytes); });
    } catch (...) {
        ready->error = std::current_exception();
    }
    return ready;
}

TFileOutcome TRun::Act(const TPath &path, const TDecide &decide) {
    auto file = std::make_shared<TTreeFile>(TTreeFile::AtPath(path));
    std::promise<std::shared_ptr<Ready>> now;
    now.set_value(DecideNow(*file, decide));
    InFlight entry{file, decide, now.get_future()};
    const TFileOutcome outcome = Apply(entry);
    FlushFolders();
    return outcome;
}

void TRun::Submit(TTreeFile met, TDecide decide) {
    while (int(inFlight_.size()) >= kFilesInFlight)
        ApplyFront();
    auto file = std::make_shared<TTreeFile>(std::move(met));
    auto task = std::make_shared<std::packaged_task<std::shared_ptr<Ready>()>>(
        [this, file, decide] { return DecideNow(*file, decide); });
    inFlight_.push_back({file, std::move(decide), task->get_future()});
    Workers().start([task] { (*task)(); });
}

void TRun::Finish() {
    while (!inFlight_.empty())
        ApplyFront();
    FlushFolders();
}

void TRun::ApplyFront() {
    InFlight &front = inFlight_.front();
    WaitFor(front.ready); // the window stays live while the file is on its way
    // Taken off the queue before it is applied: an error leaves the rest to
    // the destructor.
    InFlight entry = std::move(front);
    inFlight_.pop_front();
    Apply(entry);
}

TFileOutcome TRun::Apply(InFlight &entry) {
    std::shared_ptr<Ready> ready = entry.ready.get();
    // Another run (one started from the window meanwhile) or another program
    // may have changed the file since it was read: it is decided afresh. So
    // is a file whose replacement could not be prepared because it changed
    // (or its folder went) after the read.
    TTreeFile &file = *entry.file;
    const bool read = ready->decision.stamp != TFileStamp{};
    if ((ready->replacement || (ready->error && read)) && file.Stamp() != ready->decision.stamp)
        ready = DecideNow(file, entry.decide);
    TDecision &decision = ready->decision;
    buffer_.Set(std::move(decision.workText), decision.workLines);
    try {
        if (ready->error)
            std::rethrow_exception(ready->error);
        if (ready->replacement) {
            if (keeper_)
                keeper_->Keep(file.Path(), decision.oldBytes, decision.newBytes, decision.outcome);
            TFolderToFlush folder = ready->replacement->Folder();
            ready->replacement->Commit();
            replacedIn_.insert(std::move(folder));
        }
    } catch (const EPlatformError &error) {
        TFileOutcome refused;
        refused.kind = TFileOutcome::Kind::Refused;
        refused.message = error.Message();
        sink_.Done(file.Path(), refused);
        if (!options_.keepGoing)
            throw;
        return refused;
    }
    sink_.Done(file.Path(), decision.outcome);
    return decision.outcome;
}

// The flushes run on the workers, side by side: each may wait for the disk
// far longer than the window may stay without an answer.
void TRun::FlushFolders() {
    std::vector<std::future<void>> flushed;
    for (const TFolderToFlush &folder : replacedIn_) {
        auto task = std::make_shared<std::packaged_task<void()>>([folder] { folder.Flush(); });
        flushed.push_back(task->get_future());
        Workers().start([task] { (*task)(); });
    }
    replacedIn_.clear();
    for (std::future<void> &flush : flushed)
        WaitFor(flush);
}

template <class Result> void TRun::WaitFor(std::future<Result> &future) {
    using namespace std::chrono_literals;
    while (future.wait_for(1ms) != std::future_status::ready)
        if (!leaving_)
            sink_.Step();
}
