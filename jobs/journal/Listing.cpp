#include "jobs/journal/Listing.h"

std::vector<TRunSummary> ListRuns(const TPath &journal) {
    std::vector<TRunSummary> runs;
    for (const QString &run : RunNames(journal))
        if (std::optional<TRunSummary> summary = SummaryOfRun(journal / run.toStdString()))
            runs.push_back(std::move(*summary));
    return runs;
}

std::vector<TRunFile> RunFiles(const TPath &journal, const QString &run) {
    return FilesOfRun(RunFolder(journal, run));
}
