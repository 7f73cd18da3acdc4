#pragma once

#include <QCommandLineParser>
#include <QTextStream>

// The commands that read the undo journal: "runs" lists the kept runs (or,
// with --show RUN, the files of one), "undo" puts back the files of a run.
// Each takes its parsed command line and prints to `out`; errors that are no
// file's raise EPlatformError. Both return the exit status.
void AddRunsOptions(QCommandLineParser &parser);
int ListJournal(const QCommandLineParser &parser, QTextStream &out);

void AddUndoOptions(QCommandLineParser &parser);
int UndoJournalRun(const QCommandLineParser &parser, QTextStream &out);
