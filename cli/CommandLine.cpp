#include "CommandLine.h"

#include "Conversion.h"
#include "Errors.h"
#include "Journal.h"
#include "JournalCommands.h"
#include "LinkCut.h"
#include "Progress.h"
#include "Report.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>
#include <unistd.h>

namespace {

QTextStream &Out() {
    static QTextStream out(stdout);
    return out;
}

QTextStream &Err() {
    static QTextStream err(stderr);
    return err;
}

const char kExitStatuses[] =
    "Exit status: 0 when every file was handled; 1 when a file stopped the run\n"
    "(or, with --keep-going, was refused); 2 for a usage error.";

// A mistake in the command line; its message is printed with the usage.
struct TUsageError {
    QString message;
};

// The system's own bytes of the program's arguments (see RunCommandLine).
using TSystemArguments = std::vector<QByteArray>;

// A command: its name, what it does in one line, and the function that runs
// it, given the command, the whole command line (the program, the command's
// name, the rest) and the system's arguments, and returning the exit status.
struct TCommand {
    const char *name;
    const char *summary;
    int (*run)(const TCommand &command, const QStringList &arguments,
               const TSystemArguments &system);
};

int RunCut(const TCommand &command, const QStringList &arguments, const TSystemArguments &system);
int RunConvert(const TCommand &command, const QStringList &arguments,
               const TSystemArguments &system);
int RunRuns(const TCommand &command, const QStringList &arguments, const TSystemArguments &system);
int RunUndo(const TCommand &command, const QStringList &arguments, const TSystemArguments &system);

// Every command the command line knows, in the order the help lists them.
const TCommand kCommands[] = {
    {"cut", "Removes the link on the last line of every page in each FOLDER tree.", RunCut},
    {"convert", "Rewrites every file directly in each FOLDER as UTF-8 or code page 936.",
     RunConvert},
    {"runs", "Lists the runs the undo journal keeps, or the files of one.", RunRuns},
    {"undo", "Puts back the files a run changed (the last run by default).", RunUndo},
};

const TCommand *FindCommand(const QString &name) {
    for (const TCommand &command : kCommands)
        if (name == QLatin1StringView(command.name))
            return &command;
    return nullptr;
}

// -h, --help. Qt's own help option would also offer the options of its
// window platforms, which a command never uses.
const QCommandLineOption kHelp({QStringLiteral("h"), QStringLiteral("help")},
                               QStringLiteral("Displays this help."));

int UsageError(const QString &message, const QString &usage) {
    Err() << QCoreApplication::applicationName() << ": " << message << "\n\n" << usage;
    Err().flush();
    return ExitUsage;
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

// The path a FOLDER argument names. A name that is no UTF-8 reaches Qt's
// arguments with U+FFFD in place of its bad bytes; its bytes are then those
// of the system's argument that reads as the same text, when only one does.
TPath ArgumentPath(const QString &argument, const TSystemArguments &system) {
#ifndef _WIN32
    if (argument.contains(QChar::ReplacementCharacter)) {
        std::optional<QByteArray> bytes;
        for (const QByteArray &given : system) {
            if (QString::fromLocal8Bit(given) != argument)
                continue;
            if (bytes && *bytes != given)
                throw TUsageError{QStringLiteral("several arguments read as \"%1\": give such "
                                                 "folders one at a time")
                                      .arg(argument)};
            bytes = given;
        }
        if (bytes)
            return TPath(bytes->toStdString());
    }
#endif
    return PathFromText(argument);
}

// What every command that runs a job is given: the options of the run, the
// form of the report and the folders, each as an absolute path.
struct TJobRequest {
    TRunOptions options;
    bool json = false;
    bool quiet = false;
    std::vector<TPath> folders;
};

// The parser of one job command: the options all jobs share, the command's
// own, and the folders. Options may stand anywhere after the command.
class TJobParser {
public:
    TJobParser(const TCommand &command, const QString &description) {
        parser_.setApplicationDescription(description + "\n\n" + kExitStatuses);
        parser_.addOption(kHelp);
        parser_.addOptions({dryRun_, keepGoing_, json_, quiet_});
        parser_.addPositionalArgument(command.name, command.summary, command.name);
        parser_.addPositionalArgument(QStringLiteral("FOLDER"),
                                      QStringLiteral("A folder to run in; several run in turn."),
                                      QStringLiteral("FOLDER..."));
    }

    void Add(const QCommandLineOption &option) { parser_.addOption(option); }

    // The request, once the command line is parsed. Null when the help was
    // asked for and printed. Raises TUsageError.
    std::optional<TJobRequest> Parse(const QStringList &arguments, const TSystemArguments &system) {
        if (!parser_.parse(arguments))
            throw TUsageError{parser_.errorText()};
        if (parser_.isSet(kHelp)) {
            Out() << parser_.helpText();
            return std::nullopt;
        }
        TJobRequest request;
        request.options.dryRun = parser_.isSet(dryRun_);
        request.options.keepGoing = parser_.isSet(keepGoing_);
        request.json = parser_.isSet(json_);
        request.quiet = parser_.isSet(quiet_);
        const QStringList folders = parser_.positionalArguments().mid(1);
        if (folders.isEmpty())
            throw TUsageError{QStringLiteral("no FOLDER given")};
        for (const QString &folder : folders) {
            const TPath path = ArgumentPath(folder, system);
            // An empty path would be taken for the root by the walk.
            if (path.empty() || !DirectoryExists(path))
                throw TUsageError{QStringLiteral("\"%1\" is not a folder").arg(folder)};
            request.folders.push_back(AbsoluteFolder(path));
        }
        return request;
    }

    QString Value(const QCommandLineOption &option) const { return parser_.value(option); }
    QString Usage() const { return parser_.helpText(); }

private:
    QCommandLineParser parser_;
    QCommandLineOption dryRun_{QStringLiteral("dry-run"),
                               QStringLiteral("Decide and report everything, write nothing.")};
    QCommandLineOption keepGoing_{
        QStringLiteral("keep-going"),
        QStringLiteral("Report a file that cannot be read, converted or written, and go on "
                       "(without it the run stops at that file).")};
    QCommandLineOption json_{
        QStringLiteral("json"),
        QStringLiteral("Print one JSON object per visited file, then one summary.")};
    QCommandLineOption quiet_{QStringLiteral("quiet"),
                              QStringLiteral("Print only refused files and the summary.")};
};

// Runs `job` over each folder of `request` in turn with one report for all of
// them, and prints its summary; the exit status.
int RunJob(const TJobRequest &request, const QString &jobName,
           const std::function<void(const TPath &folder, TRun &run)> &job) {
    const TReportPrinter::TSettings settings{request.options.dryRun, request.quiet};
    std::unique_ptr<TReportPrinter> report;
    if (request.json)
        report = std::make_unique<TJsonReport>(Out(), settings);
    else
        report = std::make_unique<TTextReport>(Out(), settings);
    std::optional<TProgressLine> progress;
    if (::isatty(STDERR_FILENO))
        progress.emplace(*report, stderr);
    TRunSink &sink = progress ? static_cast<TRunSink &>(*progress) : *report;

    TWorkBuffer buffer;
    QElapsedTimer clock;
    clock.start();
    TRunEnd end;
    bool stopped = false;
    // An error that is no file's, on standard error after what was reported.
    const auto printError = [&](const QString &message) {
        progress.reset();
        Out().flush();
        Err() << QCoreApplication::applicationName() << ": " << message << '\n';
        Err().flush();
    };
    try {
        // Each folder is a run of its own in the undo journal; a dry run
        // keeps nothing.
        for (const TPath &folder : request.folders) {
            TRunJournal journal(folder, jobName);
            TRun run(buffer, sink, request.options, request.options.dryRun ? nullptr : &journal);
            job(folder, run);
        }
    } catch (const EPlatformError &error) {
        stopped = true;
        // Without --keep-going the first refused file ends the run with this
        // error, and has been reported with it.
        if (!request.options.keepGoing && report->LastRefused())
            end.stoppedAt = report->LastRefused();
        else
            printError(error.Message());
    } catch (const std::exception &error) {
        stopped = true;
        printError(QString::fromLocal8Bit(error.what()));
    }
    progress.reset();
    end.elapsedMs = clock.elapsed();
    report->Summary(end);
    Out().flush();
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
            throw TUsageError{QStringLiteral("bad --ext value \"%1\": give extensions such as "
                                             ".htm,.php,.js")
                                  .arg(list)};
        extensions.push_back(PathFromText(extension).native());
    }
    return extensions;
}

CutMode ParseCutMode(const QString &value) {
    const QString mode = value.toLower();
    if (mode == u"keep")
        return CutMode::Keep;
    if (mode == u"utf8")
        return CutMode::Utf8;
    if (mode == u"unicode")
        return CutMode::Unicode;
    throw TUsageError{
        QStringLiteral("bad --encoding value \"%1\": give keep, utf8 or unicode").arg(value)};
}

Encoding ParseTarget(const QString &value) {
    const QString target = value.toLower();
    if (target == u"utf8")
        return Encoding::Utf8;
    if (target == u"gb")
        return Encoding::Legacy;
    if (value.isEmpty())
        throw TUsageError{QStringLiteral("--to is needed: give utf8 or gb")};
    throw TUsageError{QStringLiteral("bad --to value \"%1\": give utf8 or gb").arg(value)};
}

int RunCut(const TCommand &command, const QStringList &arguments, const TSystemArguments &system) {
    TJobParser parser(
        command,
        QStringLiteral(
            "Removes the link planted on the last line of every page with one of the\n"
            "extensions in each FOLDER and every folder below it: from the first \"<a\" of\n"
            "the last line to the end of that line.\n"
            "  keep     only the link's bytes go; encoding, signature and line ends stay\n"
            "  utf8     pages with the UTF-8 signature, written back as UTF-8 with it\n"
            "  unicode  pages read by their signature, written in code page 936\n"
            "(utf8 and unicode end every line in CR LF, as the window does.)"));
    const QCommandLineOption ext(QStringLiteral("ext"),
                                 QStringLiteral("The extensions of the pages, comma-separated."),
                                 QStringLiteral("list"), QStringLiteral(".htm,.php,.js"));
    const QCommandLineOption encoding(QStringLiteral("encoding"),
                                      QStringLiteral("How pages are read and written: keep, "
                                                     "utf8 or unicode."),
                                      QStringLiteral("mode"), QStringLiteral("keep"));
    parser.Add(ext);
    parser.Add(encoding);
    try {
        const std::optional<TJobRequest> request = parser.Parse(arguments, system);
        if (!request)
            return ExitAllHandled;
        const TExtensions extensions = ParseExtensions(parser.Value(ext));
        const CutMode mode = ParseCutMode(parser.Value(encoding));
        return RunJob(*request, CutJobName(extensions, mode), [&](const TPath &folder, TRun &run) {
            CutLinksInTree(folder, extensions, mode, run);
        });
    } catch (const TUsageError &error) {
        return UsageError(error.message, parser.Usage());
    }
}

int RunConvert(const TCommand &command, const QStringList &arguments,
               const TSystemArguments &system) {
    TJobParser parser(
        command,
        QStringLiteral("Rewrites every file directly in each FOLDER (not below it), read by its\n"
                       "signature, as UTF-8 with signature (utf8) or in code page 936 without\n"
                       "one (gb), every line ending in CR LF. A file holding a NUL byte is\n"
                       "left alone."));
    const QCommandLineOption to(QStringLiteral("to"),
                                QStringLiteral("The encoding to write: utf8 or gb."),
                                QStringLiteral("encoding"));
    parser.Add(to);
    try {
        const std::optional<TJobRequest> request = parser.Parse(arguments, system);
        if (!request)
            return ExitAllHandled;
        const Encoding target = ParseTarget(parser.Value(to));
        // Every file of the folder, as the window's conversion buttons do.
        const TExtensions everyFile{TPath(".*").native()};
        return RunJob(*request, ConversionJobName(target), [&](const TPath &folder, TRun &run) {
            ConvertFolder(folder, everyFile, target, run);
        });
    } catch (const TUsageError &error) {
        return UsageError(error.message, parser.Usage());
    }
}

// A command over the undo journal: its own options, at most one RUN, and
// errors that are no file's on standard error with status 1.
int RunJournalCommand(const TCommand &command, const QStringList &arguments,
                      const QString &description, void (*addOptions)(QCommandLineParser &),
                      int (*run)(const QCommandLineParser &, QTextStream &)) {
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addOption(kHelp);
    addOptions(parser);
    parser.addPositionalArgument(command.name, command.summary, command.name);
    parser.addPositionalArgument(QStringLiteral("RUN"), QStringLiteral("A run, as listed by runs."),
                                 QStringLiteral("[RUN]"));
    if (!parser.parse(arguments))
        return UsageError(parser.errorText(), parser.helpText());
    if (parser.isSet(kHelp)) {
        Out() << parser.helpText();
        return ExitAllHandled;
    }
    if (parser.positionalArguments().size() > 2)
        return UsageError(QStringLiteral("give at most one RUN"), parser.helpText());
    try {
        const int status = run(parser, Out());
        Out().flush();
        return status;
    } catch (const EPlatformError &error) {
        Out().flush();
        Err() << QCoreApplication::applicationName() << ": " << error.Message() << '\n';
        Err().flush();
        return ExitFileStopped;
    }
}

int RunRuns(const TCommand &command, const QStringList &arguments, const TSystemArguments &) {
    return RunJournalCommand(
        command, arguments,
        QStringLiteral("Lists the runs kept in the undo journal (%1), newest first: when, the\n"
                       "job, the folder, the files changed and the bytes kept.")
            .arg(DisplayPath(JournalFolder())),
        AddRunsOptions, ListJournal);
}

int RunUndo(const TCommand &command, const QStringList &arguments, const TSystemArguments &) {
    return RunJournalCommand(
        command, arguments,
        QStringLiteral(
            "Puts back the old content of every file RUN changed (the last run when none is\n"
            "given), last changed first, where the file still holds what the run wrote. A\n"
            "file changed since is named and left alone. Undoing twice does nothing more.\n\n"
            "Exit status: 0 when every file is as before the run; 1 when a file was left\n"
            "alone or the run cannot be undone; 2 for a usage error."),
        AddUndoOptions, UndoJournalRun);
}

QString ProgramDescription() {
    QString description =
        QStringLiteral("Cuts the link planted on the last line of web pages, and converts files\n"
                       "between UTF-8 and code page 936. With no arguments it opens the window.\n\n"
                       "Commands:\n");
    for (const TCommand &command : kCommands)
        description += QStringLiteral("  %1 %2\n")
                           .arg(QLatin1StringView(command.name), -8)
                           .arg(command.summary);
    description += QStringLiteral("\n\"%1 COMMAND --help\" tells a command's options.\n\n")
                       .arg(QCoreApplication::applicationName());
    return description + kExitStatuses;
}

} // namespace

int RunCommandLine(const QStringList &arguments, const TSystemArguments &systemArguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(ProgramDescription());
    parser.addOption(kHelp);
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("cut, convert, runs, undo, or help [COMMAND]."),
                                 QStringLiteral("COMMAND [options]"));
    // The command's own options are its parser's.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!parser.parse(arguments))
        return UsageError(parser.errorText(), parser.helpText());
    if (parser.isSet(QStringLiteral("version"))) {
        Out() << QCoreApplication::applicationName() << ' '
              << QCoreApplication::applicationVersion() << '\n';
        return ExitAllHandled;
    }
    // "help COMMAND" is "COMMAND --help".
    QStringList positional = parser.positionalArguments();
    const bool helpCommand = !positional.isEmpty() && positional.first() == u"help";
    if (helpCommand)
        positional.removeFirst();
    const bool help = helpCommand || parser.isSet(kHelp);
    if (positional.isEmpty()) {
        if (!help)
            return UsageError(QStringLiteral("no command given"), parser.helpText());
        Out() << parser.helpText();
        return ExitAllHandled;
    }
    const QString name = positional.first();
    const TCommand *command = FindCommand(name);
    if (!command)
        return UsageError(QStringLiteral("unknown command \"%1\"").arg(name), parser.helpText());
    QStringList commandArguments{arguments.first(), name};
    commandArguments += help ? QStringList{QStringLiteral("--help")} : positional.mid(1);
    return command->run(*command, commandArguments, systemArguments);
}
