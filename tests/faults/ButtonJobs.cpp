/*
 * Each job opens a journal, hands it to a run over the shared sink, and ends it once the work
 * returns.
 */
#include "ButtonJobs.h"

#include "settings/JournalEnvironment.h"
#include "jobs/Conversion.h"
#include "journal/Writer.h"

TFileList TButtonJobs::Cut(const TPath &folder, const std::string &extension, CutMode mode) {
    const TExtensions extensions{extension};
    TRunJournal journal(JournalSettingsFromEnvironment, CutJobName(extensions, mode));
    // Declared after the journal it points to, so it is destroyed first.
    TRun run(sink_, {}, &journal);
    TFileList visited = CutLinksInTree(folder, extensions, mode, run);
    journal.End();
    return visited;
}

TFileList TButtonJobs::Convert(const TPath &folder, const std::string &extension, Encoding target) {
    TRunJournal journal(JournalSettingsFromEnvironment, ConversionJobName(target));
    TRun run(sink_, {}, &journal);
    TFileList visited = ConvertFolder(folder, {extension}, target, run);
    // An exception from the conversion skips this, leaving the journal destroyed without End().
    journal.End();
    return visited;
}
