#pragma once

#include "fs/Files.h"
#include "jobs/Run.h"

#include <QByteArray>
#include <QByteArrayView>

#include <map>

#include <string>
#include <vector>

// What the program is measured against, and the chores around every
// measurement: a warm cache, fresh copies, timing and child processes.
namespace contenders {

// Seconds of wall-clock time `work` takes.
template <class Work> double Seconds(Work work);

// Reads every file under `root` once, so that each contender starts with the
// same warm cache, and writes every dirty page out first.
void WarmCache(const TPath &root);

// Replaces `to` by a copy of the file or folder tree `from`.
void CopyTree(const TPath &from, const TPath &to);

// True when the two trees hold the same names with the same bytes.
bool SameTrees(const TPath &a, const TPath &b);

// The floor of a re-scan: reads every file with extension `extension` under
// `root` into one reused buffer. Returns how many it read.
int ReadLoop(const TPath &root, const std::string &extension);

// The floor of the cut: reads the same files and, where the last line holds
// "<a", replaces the file through ReplaceFileSafely with its bytes up to that
// "<a" and a CR LF. Returns how many it replaced.
int CutLoop(const TPath &root, const std::string &extension);

// How many replacements the concurrent floor keeps in flight: as many as the
// program's writers keep waiting on the disk at once, so that both overlap
// their flushes alike.
constexpr int kReplacementsInFlight = TRun::kWorkers;

// The floor of the cut with `inFlight` replacements waiting for the disk at
// once: the same reads and the same new bytes as CutLoop, on `inFlight`
// threads. ReplaceFileSafely keeps to one thread, so each page goes through
// the bare steps of a safe replacement instead: an unnamed temporary file in
// its folder, the page's owner and mode, a flush, a name and a rename over the
// page. Returns how many it replaced.
int CutLoopConcurrently(const TPath &root, const std::string &extension, int inFlight);

// The floor of a cut of a real site: reads every file under `root` whose
// name ends in one of `extensions`, on `inFlight` threads, and replaces each
// that `replacements` names (relative to `root`) with the bytes it gives,
// through the bare steps of a safe replacement as CutLoopConcurrently does.
// Returns how many it replaced.
int ReplaceConcurrently(const TPath &root, const std::vector<std::string> &extensions,
                        const std::map<TPath, QByteArray> &replacements, int inFlight);

// The files under `after` whose bytes differ from their twins under
// `before`, by their names relative to `after`, with their bytes.
std::map<TPath, QByteArray> ChangedFiles(const TPath &before, const TPath &after);

// A file's bytes mapped into memory and read in before use, so that handing
// them on later costs no reading.
class MappedFile {
public:
    explicit MappedFile(const TPath &file);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    QByteArrayView Bytes() const { return {static_cast<const char *>(data_), qsizetype(size_)}; }

private:
    void *data_ = nullptr;
    size_t size_ = 0;
};

// The floor of a conversion: reads `file` through in pieces, as a conversion
// must, and replaces it through ReplaceFileSafely with `content`.
void ReadAndReplace(const TPath &file, QByteArrayView content);

// The floor of a cut that keeps a big page's front: a copy of `from` made in
// the kernel (copy_file_range) into a new file `to`, flushed.
void CopyAndFlush(const TPath &from, const TPath &to);

// Writes `bytes` as the whole of `file`, or adds them at its end.
void WriteFile(const TPath &file, QByteArrayView bytes);
void AppendFile(const TPath &file, QByteArrayView bytes);

// What a finished child process took.
struct ChildRun {
    double seconds = 0;
    int exitCode = -1;
    // Its largest resident set, that of this process when it started
    // included: a process keeps the resident set of the one it replaced.
    long peakKilobytes = 0;
    double processorSeconds = 0; // user and system time of all its threads
};

// Runs `argv` (searched in PATH) with LC_ALL=C, its output going to
// `outputFile` unless that is empty, and its journal in `stateHome` unless
// that is empty, and waits for it.
ChildRun RunChild(const std::vector<std::string> &argv, const std::string &outputFile = {},
                  const std::string &stateHome = {});

// The cut as a shell does it: find ROOT -name '*EXTENSION' -exec sed -i
// '$ s/<a.*$//' {} +. sed flushes nothing.
ChildRun FindSedCut(const TPath &root, const std::string &extension);

// iconv -f CP936 -t UTF-8 FILE > OUTPUT.
ChildRun IconvToFile(const TPath &file, const TPath &output);

// Every file of `folder` converted by a bash loop of iconv and mv, each file
// through a temporary file renamed over it; nothing is flushed.
ChildRun IconvLoop(const TPath &folder);

// A site converted as a shell does it: find ROOT -type f -exec with a loop of
// iconv and mv, each file through a temporary file renamed over it; a file
// iconv cannot read keeps its bytes. Nothing is flushed.
ChildRun FindIconvTree(const TPath &root);

} // namespace contenders

#include <chrono>

template <class Work> double contenders::Seconds(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
