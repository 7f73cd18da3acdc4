#include "jobs/journal/Retention.h"

#include "fs/FileLock.h"
#include "jobs/journal/Records.h"

#include <cerrno>

namespace {

// Removes a run unless it is going on or being undone (its record file is
// locked then). Returns false when it was kept for that.
bool RemoveRun(const TPath &runFolder) {
    const TDescriptor records = OpenLockedNow(runFolder / kRecords);
    if (!records.Valid() && errno == EWOULDBLOCK)
        return false;
    std::error_code ec;
    std::filesystem::remove_all(runFolder, ec);
    return true;
}

} // namespace

void Prune(const TJournalSettings &settings) {
    const TKeepLimits &limits = settings.keep;
    qint64 keptRuns = 0, keptBytes = 0;
    bool removing = false;
    for (const QString &run : RunNames(settings.folder)) {
        const TPath runFolder = settings.folder / run.toStdString();
        const std::optional<TRunSummary> summary = SummaryOfRun(runFolder);
        const qint64 bytes = summary ? summary->bytesKept : FolderBytes(runFolder);
        removing = removing ||
                   (keptRuns > 0 && (keptRuns >= limits.runs || keptBytes + bytes > limits.bytes));
        if (!removing || !RemoveRun(runFolder)) {
            ++keptRuns;
            keptBytes += bytes;
        }
    }
}
