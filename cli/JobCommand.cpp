#include "cli/JobCommand.h"
#include "settings/Wording.h"

#include "cli/ArgumentPath.h"
#include "cli/DiffPrinter.h"
#include "cli/HtmlPage.h"
#include "cli/HtmlReport.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "cli/StopRequest.h"
#include "cli/Terminal.h"
#include "fs/Errors.h"
#include "journal/Writer.h"
#include "settings/JournalEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSaveFile>

#include <memory>

namespace {

// The face's sink, told by the walk whether to stop: once the user asks, the
// files in hand are put in place and no more are met.
class TStopWhenAsked final : public TForwardingSink {
public:
    using TForwardingSink::TForwardingSink;
    bool Stopping() const override { return StopRequested(); }
};

// The face's sink, which also shows every file's outcome to those who look
// at it besides the report: the diff, the page of the report.
class TAlsoShown final : public TForwardingSink {
public:
    using TLooker = std::function<void(const TPath &, const TFileOutcome &)>;
    TAlsoShown(TRunSink &face, std::vector<TLooker> lookers)
        : TForwardingSink(face), lookers_(std::move(lookers)) {}
    void Done(const TPath &file, const TFileOutcome &outcome) override {
        for (const TLooker &look : lookers_)
            look(file, outcome);
        TForwardingSink::Done(file, outcome);
    }

private:
    std::vector<TLooker> lookers_;
};

// Writes the report's page whole or not at all; false, said through
// `printError`, when it cannot.
bool WritePage(const QString &path, const QByteArray &page,
               const std::function<void(const QString &)> &printError) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(page) == page.size() && file.commit())
        return true;
    printError(QCoreApplication::translate("JobCommand", "cannot write the report page \"%1\": %2")
                   .arg(path, file.errorString()));
    return false;
}

// The columns a report on a terminal keeps within: COLUMNS when it is set, as
// other programs take it, else what the terminal says, else 100.
int ReportColumns() {
    bool given = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &given);
    if (given && columns > 0)
        return columns;
    return TerminalWidth(stdout).value_or(100);
}

// The folder as an absolute path without its "." parts. Its ".." parts stay:
// where they lead depends on the links before them.
TPath AbsoluteFolder(const TPath &folder) {
    TPath absolute;
    for (const TPath &part : std::filesystem::absolute(folder))
        if (part != ".")
            absolute /= part;
    return absolute;
}

} // namespace

TJobParser::TJobParser(const TCommand &command, const QString &description)
    : commandName_(command.name) {
    parser_.setApplicationDescription(description + "\n\n" + ExitStatuses());
    parser_.addOption(help_);
    for (const QCommandLineOption &option :
         {dryRun_, keepGoing_, json_, quiet_, diff_, color_, html_})
        Add(option);
    parser_.addPositionalArgument(command.name, Summary(command), command.name);
    parser_.addPositionalArgument(
        QStringLiteral("FOLDER"),
        QCoreApplication::translate("JobCommand", "A folder to run in; several run in turn."),
        QStringLiteral("FOLDER..."));
}

void TJobParser::Add(const QCommandLineOption &option) {
    parser_.addOption(option);
    options_.append(option);
}

std::optional<TJobRequest> TJobParser::Parse(const QStringList &arguments,
                                             const TSystemArguments &system) {
    if (!parser_.parse(arguments))
        throw ParseError(parser_, options_);
    if (parser_.isSet(help_)) {
        Out() << HelpText(parser_);
        return std::nullopt;
    }
    TJobRequest request;
    request.options.dryRun = parser_.isSet(dryRun_);
    request.options.keepGoing = parser_.isSet(keepGoing_);
    // Intruders leave the pages they infect read-only; the window keeps its
    // refusal of them, a cleaning run replaces them all the same.
    request.options.replaceReadOnly = true;
    // A page a link inside the site leads to again is one page: a preview
    // counts it once, as its run changes it once.
    request.options.eachFolderOnce = true;
    // The report is the list, file by file as they come.
    request.options.listVisited = false;
    request.json = parser_.isSet(json_);
    request.quiet = parser_.isSet(quiet_);
    request.diff = parser_.isSet(diff_);
    if (request.diff && request.json)
        throw TUsageError{QCoreApplication::translate(
            "JobCommand", "--diff and --json both print to standard output: give one")};
    request.diffColour = DiffColour(parser_.value(color_), IsTerminal(stdout),
                                    !qEnvironmentVariableIsEmpty("NO_COLOR"));
    if (parser_.isSet(html_)) {
        if (parser_.value(html_).isEmpty())
            throw TUsageError{QCoreApplication::translate("JobCommand", "--html needs a FILE")};
        request.html = parser_.value(html_);
    }
    const QStringList folders = parser_.positionalArguments().mid(1);
    if (folders.isEmpty())
        throw TUsageError{QCoreApplication::translate("JobCommand", "no FOLDER given")};
    for (const QString &folder : folders) {
        const TPath path = ArgumentPath(folder, system);
        // An empty path would be taken for the root by the walk.
        if (path.empty() || !DirectoryExists(path))
            throw TUsageError{
                QCoreApplication::translate("JobCommand", "\"%1\" is not a folder").arg(folder),
                false};
        request.folders.push_back(AbsoluteFolder(path));
    }
    // A bad setting of the journal is the user's to mend before anything
    // runs, not a refusal of the first page the run would change.
    if (!request.options.dryRun) {
        try {
            KeepLimitsFromEnvironment();
        } catch (const EPlatformError &error) {
            throw TUsageError{
                QCoreApplication::translate("JobCommand", "bad setting: %1").arg(Sentence(error)),
                false};
        }
    }
    return request;
}

// Runs `job` over each folder of `request` in turn with one report for all of
// them, and prints its summary; the exit status.
int RunJob(const TJobRequest &request, const QString &jobName,
           const std::function<void(const TPath &folder, TRun &run)> &job) {
    // With a diff on standard output, the report goes to standard error.
    QTextStream &reportOut = request.diff ? Err() : Out();
    std::FILE *reportStream = request.diff ? stderr : stdout;
    const TReportPrinter::TSettings settings{request.options.dryRun, request.quiet || request.diff,
                                             IsTerminal(reportStream) ? ReportColumns() : 0,
                                             request.folders};
    std::unique_ptr<TReportPrinter> report;
    // Output for scripts is the same whatever the language: the printer
    // words what its objects say in English itself, and so is worded the
    // error that stops it.
    const TWording wording = request.json ? TWording::English : TWording::UserLanguage;
    if (request.json)
        report = std::make_unique<TJsonReport>(reportOut, settings);
    else if (request.grouped && !request.diff)
        report = std::make_unique<TGroupedTextReport>(reportOut, settings);
    else
        report = std::make_unique<TTextReport>(reportOut, settings);
    std::optional<TProgressLine> progress;
    // A progress line would be drawn over a pager the diff goes to.
    if (IsTerminal(stderr) && !request.diff)
        progress.emplace(*report, stderr, request.doing);
    TRunOptions options = request.options;
    std::vector<TAlsoShown::TLooker> lookers;
    std::optional<TDiffPrinter> diff;
    if (request.diff) {
        options.showChanges = true;
        diff.emplace(Out(), TDiffSettings{request.diffColour, request.folders});
        lookers.push_back([&diff](const TPath &file, const TFileOutcome &outcome) {
            diff->Print(file, outcome);
        });
    }
    std::optional<THtmlReport> html;
    if (request.html) {
        options.showChanges = true;
        html.emplace(THtmlReport::TSettings{request.options.dryRun, request.folders});
        lookers.push_back(
            [&html](const TPath &file, const TFileOutcome &outcome) { html->Add(file, outcome); });
    }
    TStopWhenAsked stopWhenAsked(progress ? static_cast<TRunSink &>(*progress) : *report);
    TAlsoShown sink(stopWhenAsked, std::move(lookers));
    CatchStopRequests();

    QElapsedTimer clock;
    clock.start();
    TRunEnd end;
    bool stopped = false;
    // An error that is no file's, on standard error after what was reported.
    const auto printError = [&](const QString &message) {
        progress.reset();
        Out().flush();
        Err() << QCoreApplication::applicationName() << ": " << Printable(message) << '\n';
        Err().flush();
    };
    try {
        // Each folder is a run of its own in the undo journal; a dry run
        // keeps nothing.
        for (const TPath &folder : request.folders) {
            if (StopRequested())
                break;
            TRunJournal journal(JournalSettingsFromEnvironment, jobName);
            TRun run(sink, options, options.dryRun ? nullptr : &journal);
            job(folder, run);
            if (const QString name = journal.Run(); !name.isEmpty())
                end.runs.append(name);
            journal.End(StopRequested() ? TRunEnding::Stopped : TRunEnding::Done);
        }
    } catch (const EPlatformError &error) {
        stopped = true;
        // Without --keep-going the first refused file ends the run with this
        // error, and has been reported with it.
        if (!request.options.keepGoing && report->LastRefused())
            end.stoppedAt = report->LastRefused();
        else
            printError(Sentence(error, wording));
    } catch (const std::exception &error) {
        stopped = true;
        printError(QString::fromLocal8Bit(error.what()));
    }
    progress.reset();
    end.elapsedMs = clock.elapsed();
    end.stopRequested = StopRequested();
    report->Summary(end);
    Out().flush();
    if (html &&
        !WritePage(*request.html, HtmlPage(html->Data(report->Tally(), report->LinkSets(), end)),
                   printError))
        stopped = true;
    if (end.stopRequested)
        return StoppedStatus();
    return stopped || report->Tally().refused > 0 ? ExitFileStopped : ExitAllHandled;
}

// Splits a comma-separated list of extensions; each may be given with its dot
// or without.
TExtensions ParseExtensions(const QString &list) {
    TExtensions extensions;
    for (QString extension : list.split(u',')) {
        extension = extension.trimmed();
        if (!extension.startsWith(u'.'))
            extension.prepend(u'.');
        // The walk compares the last extension of a name only.
        if (extension.size() < 2 || extension.indexOf(u'.', 1) >= 0 || extension.contains(u'/') ||
            extension.contains(u'*') || extension.contains(QChar()))
            throw TUsageError{
                QCoreApplication::translate(
                    "JobCommand", "bad --ext value \"%1\": give extensions such as .htm,.php,.js")
                    .arg(list)};
        const TPath::string_type native = PathFromText(extension).native();
        if (std::find(extensions.begin(), extensions.end(), native) == extensions.end())
            extensions.push_back(native);
    }
    return extensions;
}
