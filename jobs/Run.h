#pragma once

#include "CodePage.h"
#include "Files.h"
#include "WorkBuffer.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Full paths of the files a run visited, in visiting order.
using TFileList = std::vector<TPath>;

// What became of one visited file.
struct TFileOutcome {
    enum class Kind { Unchanged, NotText, Changed, Refused };
    Kind kind = Kind::Unchanged;
    QString removed;              // a cut: the text taken off the last line
    std::optional<Encoding> from; // a conversion: the encoding the file was in
    std::optional<Encoding> to;   // ... and the one it is written in
    QString message;              // a refusal: what the user reads
};

// Where a run reports, file by file and in visiting order. The window turns
// its event loop at every step and lists the files; the command line prints
// a report.
class TRunSink {
public:
    virtual ~TRunSink() = default;
    // Before every entry of a folder.
    virtual void Step() {}
    // After the action of every file the run visits, refused ones included.
    virtual void Done(const TPath &file, const TFileOutcome &outcome) {
        (void)file;
        (void)outcome;
    }
};

// Keeps what a run replaces, so that it can be put back later.
class TUndoKeeper {
public:
    virtual ~TUndoKeeper() = default;
    // Called before `file` is replaced: when it returns, `oldBytes` are kept
    // for good (on the disk); when it cannot keep them, it throws and the
    // file is not replaced.
    virtual void Keep(const TPath &file, QByteArrayView oldBytes, QByteArrayView newBytes,
                      const TFileOutcome &change) = 0;
};

struct TRunOptions {
    bool dryRun = false;    // decide and report everything, write nothing
    bool keepGoing = false; // a refused file is reported and the run goes on
};

// One run of a job: the face's work buffer, its sink, its options and the
// keeper of the old bytes.
class TRun {
public:
    TRun(TWorkBuffer &buffer, TRunSink &sink, TRunOptions options = {},
         TUndoKeeper *keeper = nullptr)
        : buffer_(buffer), sink_(sink), options_(options), keeper_(keeper) {}

    TWorkBuffer &Buffer() { return buffer_; }
    TRunSink &Sink() { return sink_; }
    const TRunOptions &Options() const { return options_; }

    // Replaces the content of `file` with `newBytes` (kept first), unless
    // this is a dry run.
    void Replace(const TPath &file, QByteArrayView oldBytes, QByteArrayView newBytes,
                 const TFileOutcome &change);

    // Runs `action` for `file` and reports its outcome. A refusal is
    // reported, then passed on unless the run keeps going.
    void Visit(const TPath &file, const std::function<TFileOutcome()> &action);

private:
    TWorkBuffer &buffer_;
    TRunSink &sink_;
    TRunOptions options_;
    TUndoKeeper *keeper_;
};
