#pragma once

#include "Files.h"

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

// What a finished child process took.
struct ChildRun {
    double seconds = 0;
    int exitCode = -1;
};

// Runs `argv` (searched in PATH) with LC_ALL=C, its output going to
// `outputFile` unless that is empty, and waits for it.
ChildRun RunChild(const std::vector<std::string> &argv, const std::string &outputFile = {});

} // namespace contenders

#include <chrono>

template <class Work> double contenders::Seconds(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
