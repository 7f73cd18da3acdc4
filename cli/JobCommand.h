#pragma once

#include "cli/Command.h"
#include "cli/CommandLine.h"
#include "jobs/Run.h"
#include "jobs/Walk.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <functional>
#include <optional>

// What every command that runs a job is given: the options of the run, the
// form of the report and the folders, each as an absolute path.
struct TJobRequest {
    TRunOptions options;
    bool json = false;
    bool quiet = false;
    bool grouped = false; // the text report lists files by what became of them
    QString doing;        // what the progress line calls the pass over the files: "cutting"
    // Standard output holds the diff of every change; the report goes to
    // standard error, refusals and the summary only.
    bool diff = false;
    bool diffColour = false;
    std::optional<QString> html; // the file the report is also written to as a page
    std::vector<TPath> folders;
};

// The parser of one job command: the options all jobs share, the command's
// own, and the folders. Options may stand anywhere after the command.
class TJobParser {
public:
    TJobParser(const TCommand &command, const QString &description);

    void Add(const QCommandLineOption &option);

    // The request, once the command line is parsed. Null when the help was
    // asked for and printed. Raises TUsageError.
    std::optional<TJobRequest> Parse(const QStringList &arguments, const TSystemArguments &system);

    bool IsSet(const QCommandLineOption &option) const { return parser_.isSet(option); }
    QString Value(const QCommandLineOption &option) const { return parser_.value(option); }
    QStringList Values(const QCommandLineOption &option) const { return parser_.values(option); }
    // The command that prints this command's help.
    QString HelpCommand() const { return ::HelpCommand(commandName_); }

private:
    QCommandLineParser parser_;
    const char *commandName_;
    QList<QCommandLineOption> options_; // every option but the help, for what an unknown one meant
    QCommandLineOption help_ = HelpOption();
    QCommandLineOption dryRun_{
        QStringLiteral("dry-run"),
        QCoreApplication::translate("JobCommand", "Decide and report everything, write nothing.")};
    QCommandLineOption keepGoing_{
        QStringLiteral("keep-going"),
        QCoreApplication::translate("JobCommand",
                                    "Report a file that cannot be read, converted or written, "
                                    "and go on (without it the run stops at that file).")};
    QCommandLineOption json_{
        QStringLiteral("json"),
        QCoreApplication::translate("JobCommand",
                                    "Print one JSON object per visited file, then one summary.")};
    QCommandLineOption quiet_{
        QStringLiteral("quiet"),
        QCoreApplication::translate("JobCommand", "Print only refused files and the summary.")};
    QCommandLineOption diff_{
        QStringLiteral("diff"),
        QCoreApplication::translate("JobCommand",
                                    "Print every change as a unified diff (the report goes to "
                                    "standard error: refusals, link sets and the summary).")};
    QCommandLineOption color_{
        QStringLiteral("color"),
        QCoreApplication::translate("JobCommand",
                                    "Colour the diff: auto (on a terminal, unless NO_COLOR is "
                                    "set), always or never."),
        QStringLiteral("when"), QStringLiteral("auto")};
    QCommandLineOption html_{
        QStringLiteral("html"),
        QCoreApplication::translate("JobCommand",
                                    "Also write the report as one page to open in a browser, "
                                    "offline: the summary, the link sets and the end of every "
                                    "page changed, what goes marked."),
        QStringLiteral("FILE")};
};

// Runs `job` over each folder of `request` in turn with one report for all of
// them, and prints its summary; the exit status.
int RunJob(const TJobRequest &request, const QString &jobName,
           const std::function<void(const TPath &folder, TRun &run)> &job);

// Splits a comma-separated list of extensions; each may be given with its dot
// or without. Raises TUsageError.
TExtensions ParseExtensions(const QString &list);
