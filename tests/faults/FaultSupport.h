#pragma once

#include "support/TestSupport.h"

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

// How the helper process running a job is started.
struct JobOptions {
    std::optional<rlim_t> fileSizeLimit; // bytes; SIGXFSZ is ignored, so writes fail
    std::optional<rlim_t> openFileLimit;
    std::vector<std::string> launcher; // a command the helper runs under (setpriv, fiu-run)
    std::string helper = TARSK_FAULT_JOB;
};

struct JobResult {
    int exitCode = -1;     // -1 when a signal ended it
    std::string visited;   // the list the run returned, one path a line
    std::string error;     // the message the user would have read
    long peakMemoryKb = 0; // the most memory it held at once (its peak resident set)
};

// Runs the helper: `job` is links, unicode-links, to-utf8 or to-legacy.
JobResult RunJob(const std::string &job, const TPath &folder, const JobOptions &options = {});

// Runs `arguments` (a program and what it is given) with the limits of
// `options`; `visited` is then its standard output.
JobResult RunCommand(const std::vector<std::string> &arguments, const JobOptions &options = {});

// Starts the helper without waiting for it; its output is dropped.
pid_t StartJob(const std::string &job, const TPath &folder);

// Every temporary file ReplaceFileSafely may have named (".tarsk-<hex>.tmp")
// anywhere below `folder`.
std::vector<TPath> TemporaryFilesBelow(const TPath &folder);

// Path -> content of every regular file below `folder`.
using TreeBytes = std::map<TPath, QByteArray>;
TreeBytes ReadTree(const TPath &folder);

// A page whose last line holds a link, in UTF-8 with signature, and the same
// page once the link is cut. `size` is roughly the length of the page.
QByteArray PageWithLink(int number, int size = 200);
QByteArray PageCut(int number, int size = 200);

// The lines of `text`, each without its line end.
std::vector<std::string> Lines(const std::string &text);
