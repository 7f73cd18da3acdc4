#include "journal/Listing.h"

std::vector<TRunSummary> ListRuns(const TPath &journal) {
    std::vector<TRunSummary> runs;
    for (const QString &run : RunNames(journal))
        if (std::optional<TRunSummary> summary = SummaryOfRun(journal / run.toStdString()))
            runs.push_back(std::move(*summary));
    return runs;
}

std::optional<TRunSummary> NewestRunNotUndone(const TPath &journal) {
    for (const QString &run : RunNames(journal))
        if (TRunSummary summary = ReadRunSummary(journal / run.toStdString()); !summary.undone)
            return summary;
    return std::nullopt;
}

std::vector<TRunFile> RunFiles(const TPath &journal, const QString &run) {
    return FilesOfRun(RunFolder(journal, run));
}
