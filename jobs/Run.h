#pragma once

// Errors in the jobs: a file that cannot be handled is refused: its outcome
// says Refused with the error as data (TRefusal: its TError and its word for
// scripts), which the faces word, and the sink is told.
// Unless the run keeps going, the very error (fs/Errors.h) then goes on to
// the face, every file before it in place; a keeper that cannot keep a file
// stops the run so whatever the options. What a job throws within itself
// never leaves it.

#include "fs/ConfinedTree.h"
#include "fs/Errors.h"
#include "fs/Files.h"
#include "jobs/BackgroundReading.h"
#include "jobs/JobOutcome.h"
#include "jobs/UndoKeeper.h"

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QThreadPool;

class EPlatformError;
class TContentHash;

// Full paths of the files a run visited, in visiting order.
using TFileList = std::vector<TPath>;

// A change as text, for a face that shows it (TRunOptions::showChanges): the
// file's text from the start of a line on, before and after the change, a
// signature in it as U+FEFF. A face shows the lines that differ.
struct TShownChange {
    qint64 linesBefore = 0; // the file's lines in front of `before`, which was not read
    QString before;
    QString after;
    // What was taken out of `before`, when that is the whole change (a cut):
    // its stretches, ascending, as [start, end) positions.
    std::vector<std::pair<qsizetype, qsizetype>> cuts;
};

// Why a file was refused: the data of the error that stopped it
// (fs/Errors.h: its kind, path and error number among them), of which the
// faces make their sentences (settings/Wording.h).
struct TRefusal {
    TError error;
    QString reason; // the class of error, as the word a script tests (EPlatformError::Reason)
};
TRefusal RefusalOf(const EPlatformError &error);

// What became of one visited file.
struct TFileOutcome {
    enum class Kind { Unchanged, NotText, Changed, Refused };
    Kind kind = Kind::Unchanged;
    TRefusal refusal; // Refused: why
    // Changed, though nobody may write it: see TRunOptions::replaceReadOnly.
    bool wasReadOnly = false;
    // Changed, when the run was asked to show changes and the change could
    // be read as text (a big file converted in pieces is never held whole).
    std::shared_ptr<const TShownChange> shown;
    // The job's own part; a refused file keeps what its job found before.
    TJobOutcome job;
};

// The part of `outcome` that is job `Job`'s own, made for a job that says
// its first word of the file.
template <class Job> Job &JobOutcome(TFileOutcome &outcome) {
    if (!std::holds_alternative<Job>(outcome.job))
        outcome.job.template emplace<Job>();
    return std::get<Job>(outcome.job);
}

// Where a run reports, file by file and in visiting order. The window turns
// its event loop at every step and lists the files; the command line prints
// a report.
class TRunSink {
public:
    virtual ~TRunSink() = default;
    // Before every entry of a folder, and while the run waits for its workers.
    virtual void Step() {}
    // After the action of every file the run visits, refused ones included.
    virtual void Done(const TPath &file, const TFileOutcome &outcome) {
        (void)file;
        (void)outcome;
    }
    // A folder the walk could not list, or not wholly: what it held was
    // passed over, for the reason `error` (TErrorKind::CannotList).
    virtual void PassedOver(const TPath &folder, const TError &error) {
        (void)folder;
        (void)error;
    }
    // After every file a job reads only to learn about the site before it
    // visits the files it acts on (the evidence cut's survey).
    virtual void Surveyed(const TPath &file) { (void)file; }
    // Before the first file, when the open-file limit keeps fewer files in
    // flight than the run has workers: `limit` is that limit, `files` how
    // many the run keeps in flight, `usual` how many it would.
    virtual void FewerAtOnce(long limit, int files, int usual) {
        (void)limit, (void)files, (void)usual;
    }
    // Whether the face was asked to stop: a walk then meets no more entries,
    // and the files handed to the run before are put in place as usual.
    virtual bool Stopping() const { return false; }
    // A temporary file a killed run left, which the walk removed, or in a
    // dry run left where it is.
    virtual void Leftover(const TPath &file, bool removed) {
        (void)file;
        (void)removed;
    }
};

// A sink that passes every call on to another, for a sink that changes a few
// of them: each call it does not override reaches the face as it was made,
// so that a call added to TRunSink is passed on without a change here.
class TForwardingSink : public TRunSink {
public:
    explicit TForwardingSink(TRunSink &next) : next_(next) {}
    void Step() override { next_.Step(); }
    void Done(const TPath &file, const TFileOutcome &outcome) override {
        next_.Done(file, outcome);
    }
    void PassedOver(const TPath &folder, const TError &error) override {
        next_.PassedOver(folder, error);
    }
    void Surveyed(const TPath &file) override { next_.Surveyed(file); }
    bool Stopping() const override { return next_.Stopping(); }
    void Leftover(const TPath &file, bool removed) override { next_.Leftover(file, removed); }
    void FewerAtOnce(long limit, int files, int usual) override {
        next_.FewerAtOnce(limit, files, usual);
    }

protected:
    TRunSink &Next() const { return next_; }

private:
    TRunSink &next_;
};

struct TRunOptions {
    bool dryRun = false;    // decide and report everything, write nothing
    bool keepGoing = false; // a refused file is reported and the run goes on
    // A file nobody may write, as intruders leave the pages they infect, is
    // replaced when its folder lets the user do so; it stays read-only.
    bool replaceReadOnly = false;
    // A folder a walk reaches by a second way (a link inside the tree to a
    // folder reached already) is not walked again: each page is visited
    // once, so that a preview counts what its run changes. The window keeps
    // walking every way, and lists a page once for each.
    bool eachFolderOnce = false;
    // A walk returns the list of the files it visited. Without it, the sink's
    // Done is the only list, and the walk holds no more of it than the files
    // still on their way: its memory does not grow with the tree.
    bool listVisited = true;
    // Every change is also given as text (TFileOutcome::shown), for a face
    // that shows it line by line.
    bool showChanges = false;
};

// What a per-file action decided about one file. Deciding reads the file and
// touches nothing else, so it may run on any thread.
struct TDecision {
    TFileOutcome outcome;
    QByteArray oldBytes; // the file as it was read, when it was read whole
    QByteArray oldHash;  // else: its TContentHash, taken as its pieces passed
    // Set by the run before deciding: the old content of a file changed is
    // kept, so one that is not read whole is hashed as it is read.
    bool keepsOldContent = false;
    // Set by the run before deciding: the outcome of a change carries it as
    // text (TRunOptions::showChanges). Where the action leaves it out, the run
    // reads it from the old and new bytes, when it holds both.
    bool showsChange = false;
    // Set by the run before deciding: the run's workers, which a big file's
    // pieces go to.
    QThreadPool *pieceWorkers = nullptr;
    TFileStamp stamp;    // ... and its stamp then
    QByteArray newBytes; // what replaces it, when the outcome is Changed
    // A big page read only at its end: the new content is its first
    // `frontBytes` bytes as they are, copied from the file read, then
    // newBytes; `front` reads them (CarryFrontOver).
    qint64 frontBytes = 0;
    std::shared_ptr<TBackgroundReading> front;
    // Set by the run before deciding: for a big file, replaces it with
    // content written while it is produced, instead of newBytes (in a dry run
    // the content is produced and dropped). At most once; what it throws is
    // passed on.
    std::function<void(const TContentProducer &)> replaceWith;
};
// Fills the decision for one file, read through `file` (which names it by
// its Path()); an error is thrown as it is, with what was decided up to there
// left in the decision.
using TDecide = std::function<void(TTreeFile &file, TDecision &)>;

// For a big page read only at its end: makes its new content its first
// `frontBytes` bytes as they are, then d.newBytes. The front is read all the
// same (TBackgroundReading), while it is copied; the rest of the old content is
// `oldEnd`. When a NUL byte there makes the page no text (`nulIsNoText`),
// the run leaves it as it is, its outcome NotText and nothing else.
void CarryFrontOver(TTreeFile &file, qint64 frontBytes, QByteArrayView oldEnd, bool nulIsNoText,
                    TDecision &d);

// One run of a job: the face's sink, its options and the keeper of the old
// bytes. It knows no job: what a job says of a file goes to the sink as the
// job said it (TFileOutcome::job).
//
// Files handed to Submit() are read, decided and written to temporary files
// that reach the disk on worker threads, several at a time, ahead of the
// caller; each is then put in its file's place on the caller's thread,
// strictly in the order of submission, with the sink told as if every
// file had been handled alone. A file changed on the
// disk after it was read is read and decided again at its turn. When a file
// is refused and the run does not keep going, every file before it has its
// new content and no file after it is touched.
class TRun {
public:
    explicit TRun(TRunSink &sink, TRunOptions options = {}, TUndoKeeper *keeper = nullptr);
    ~TRun();
    TRun(const TRun &) = delete;
    TRun &operator=(const TRun &) = delete;

    TRunSink &Sink() { return sink_; }
    const TRunOptions &Options() const { return options_; }

    // Decides and replaces one file now; the path was the caller's choice,
    // links on it are followed, and the folder that holds it is the run's.
    TFileOutcome Act(const TPath &file, const TDecide &decide);
    // The folder a walk opened for the run, before it submits any file. A run
    // that writes waits here until no other run holds the folder, and holds
    // it until it ends (TTreeFolder::HoldForRun).
    void Opened(const TTreeFolder &top);
    // Hands one file a walk met to the workers.
    void Submit(TTreeFile file, TDecide decide);
    // How a walk visits the files it lists (TTreeFolder::Visit): their
    // opening left to the workers, which open many side by side, once the
    // walk said how to visit a file again in its place; but opened by the
    // walk while the workers fall behind (it then asks the system to read
    // ahead what it opens), and while a file is visited again.
    TOpening Opening() const;
    // Visits again, in its place, a file the workers found to be a folder or
    // a link since the walk listed it (TMeeting::Changed): the files
    // submitted after it wait until what it has become is walked and in
    // place.
    using TRevisit = std::function<void(const TPath &file)>;
    void RevisitWith(TRevisit revisit) { revisit_ = std::move(revisit); }
    // How many files submitted are not in place yet, those waiting behind a
    // file visited again included: a file visited before them is in place,
    // and is visited again no more.
    std::size_t FilesNotInPlace() const;
    // Puts every file submitted in place, then brings the folders that got
    // one to the disk.
    void Finish();
    // Tells the sink that the walk could not list `folder` (the system's
    // `errorNumber`), once every file submitted before is in place, so that
    // the report reads as if the files were handled one after the other.
    void PassOver(const TPath &folder, int errorNumber);
    // Drops every file not put in place yet and returns once no worker of the
    // run is busy: from then on nothing a decision refers to is used. Whatever
    // hands the run files calls it before it leaves early, while the objects
    // its decisions use still live; the destructor calls it too. The run takes
    // no file after it.
    void Abandon();

    // How many files are decided and written ahead at most. Those ready
    // together are put in place together, after one flush of the keeper.
    // More are in flight than are written at once, so that the workers go on
    // while the caller waits for the first of them.
    static constexpr int kFilesInFlight = 192;
    // How many of them are decided and written at the same time.
    static constexpr int kWorkers = 32;
    // The descriptors a run holds at once, whatever the tree: a quarter of
    // those the process may open (its soft limit), the rest staying for the
    // faces, the journal and the system. Half of it goes to the files in
    // flight, two descriptors each; a quarter to the folders whose flush is
    // on its way, two each; the last quarter is the walk's, for the folders
    // on its way (TConfinedTree keeps to a sixteenth of the limit).
    static long OpenFileCap();
    // kFilesInFlight, or fewer within the cap.
    static int FilesInFlight();
    // How many folders that got a file may wait for their flush at once,
    // within the cap: a run over many folders flushes them as it goes, a
    // worker's worth at a time, not all at its end.
    static int FoldersFlushedAtOnce();
    // How many bytes of files, by their sizes, are in flight at most; a
    // bigger file goes alone. A file read in pieces holds far less. Files
    // the walk left to the workers to open count against half of it (see
    // TRun::MeetInBatch).
    static constexpr qint64 kBytesInFlight = qint64(256) << 20;
    // Files no bigger than this go to the workers kBatchFiles at a time,
    // read and decided one after the other by one worker: a page costs less
    // to read than its own trip to a worker and back.
    static constexpr qint64 kBatchedBytes = 64 * 1024;
    static constexpr int kBatchFiles = 16;
    // How many times a file that another program writes while the run
    // replaces it is read and decided before it is refused as changing.
    static constexpr int kDecisionsOfAChangingFile = 4;

    struct Ready;

private:
    struct Batch;
    struct BatchLanes;
    struct InFlight;
    struct Turn;
    // With `frontCarried`, what `produce` copies (TContentWriter::CopyFrom)
    // is the decision's front, hashed by its reading, and the keeper's hash
    // is left to SettleFront().
    void Prepare(TTreeFile &file, Ready &ready, const TContentProducer &produce,
                 bool frontCarried = false) const;
    // Waits for the front of a big page, if there is one: false, the page
    // left as it is and NotText, when it is no text. Throws what stopped its
    // reading.
    bool SettleFront(Ready &ready) const;
    // Decides into `ready`, and writes the new content to the disk unless
    // `prepareHere` is false: then Ready::prepareLater says it is still to be
    // written.
    void DecideInto(Ready &ready, TTreeFile &file, const TDecide &decide, bool prepareHere) const;
    // Decides and writes, into a Ready of its own.
    std::shared_ptr<Ready> DecideNow(TTreeFile &file, const TDecide &decide) const;
    // DecideNow on one of the workers.
    std::future<std::shared_ptr<Ready>> DecideOnAWorker(const std::shared_ptr<TTreeFile> &file,
                                                        const TDecide &decide);
    void PrepareDecided(TTreeFile &file, Ready &ready) const;
    static TOldContent OldContent(const TTreeFile &file, const Ready &ready);
    void Describe(const TTreeFile &file, Ready &ready) const;
    // Hands the files batched so far to a worker.
    void StartBatch();
    void DecideBatch(Batch &batch) const;
    // Meets a file of a batch that the walk left to its reader: false when
    // the walk takes it at its turn instead (Ready::changedSinceListing or
    // Ready::alone).
    bool MeetInBatch(TTreeFile &file, Ready &ready) const;
    Turn Settle(InFlight entry, std::shared_ptr<Ready> ready);
    void StageAll(std::vector<Turn> &turns);
    TFileOutcome Put(Turn &turn);
    void PutAll(std::vector<Turn> &turns);
    void ApplyFront();
    // A file its batch left to the walk, at its turn.
    void TakeAtItsTurn(InFlight entry, std::shared_ptr<Ready> ready);
    // Puts every file submitted in place, in order.
    void ApplyAll();
    // Starts the flushes of the folders that got a file, on the workers, and
    // waits until no more than `left` are on their way.
    void StartFlushes(std::size_t left);
    void FlushFolders();
    // Waits, giving the sink its steps, except while the run is left.
    template <class Result> void WaitFor(std::future<Result> &future);

    // The run's one pool of threads: files are decided and written there,
    // the pieces of big files converted and the folders flushed. Waiting for
    // the disk is most of their time, so there are more of them than cores.
    // Declared first, it goes last, once nothing of the run is in flight.
    std::unique_ptr<QThreadPool> workers_;
    TRunSink &sink_;
    TRunOptions options_;
    TUndoKeeper *keeper_;
    std::deque<InFlight> inFlight_;
    std::shared_ptr<Batch> batch_; // the small files of inFlight_ not handed to a worker yet
    std::shared_ptr<BatchLanes> lanes_;
    bool lanesBehind_ = false; // the walk decided a batch itself when it handed on the last
    const int filesInFlight_ = FilesInFlight();
    // The sizes of the files in inFlight_, as the walk met them, or as the
    // workers did those left to them.
    mutable std::atomic<qint64> bytesInFlight_ = 0;
    TRevisit revisit_;
    std::size_t aside_ = 0;               // files waiting behind one visited again in its place
    std::set<TFolderToFlush> replacedIn_; // the folders that got a file since the last flush
    const int foldersFlushedAtOnce_ = FoldersFlushedAtOnce();
    std::deque<std::future<void>> flushing_; // the flushes started, oldest first
    bool toldFewerAtOnce_ = false;
    bool leaving_ = false;
    std::shared_ptr<void> folderHeld_; // from the first folder opened on
};
