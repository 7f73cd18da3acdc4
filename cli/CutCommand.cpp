#include "cli/JobCommand.h"

#include "jobs/Allocator.h"
#include "jobs/LinkCut.h"
#include "jobs/PlantedCut.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// The pages real sites hold.
const char kDefaultPageExtensions[] = ".htm,.html,.shtml,.php,.js,.tpl";

CutMode ParseCutMode(const QString &value) {
    const QString mode = value.toLower();
    if (mode == u"keep")
        return CutMode::Keep;
    if (mode == u"utf8")
        return CutMode::Utf8;
    if (mode == u"unicode")
        return CutMode::Unicode;
    throw TUsageError{QCoreApplication::translate(
                          "CutCommand", "bad --encoding value \"%1\": give keep, utf8 or unicode")
                          .arg(value)};
}

// True for the window's rule. The window's utf8 and unicode modes only go
// with it.
bool ParseRule(const QString &value, bool given, CutMode mode) {
    const QString rule = value.toLower();
    if (rule != u"evidence" && rule != u"last-line")
        throw TUsageError{QCoreApplication::translate(
                              "CutCommand", "bad --rule value \"%1\": give evidence or last-line")
                              .arg(value)};
    if (mode == CutMode::Keep)
        return rule == u"last-line";
    if (given && rule == u"evidence")
        throw TUsageError{QCoreApplication::translate(
            "CutCommand", "--encoding utf8 and unicode go with --rule last-line")};
    return true;
}

// Host names as the evidence compares them: lower case, without a trailing dot.
QStringList Hosts(const QStringList &given) {
    QStringList hosts;
    for (const QString &value : given) {
        QString host = value.trimmed().toLower();
        while (host.endsWith(u'.'))
            host.chop(1);
        if (host.isEmpty() || host.contains(u'/') || host.contains(u' '))
            throw TUsageError{
                QCoreApplication::translate(
                    "CutCommand", "bad host \"%1\": give a host name such as spam.example")
                    .arg(value)};
        hosts.append(host);
    }
    return hosts;
}

} // namespace

int RunCut(const TCommand &command, const QStringList &arguments, const TSystemArguments &system) {
    TJobParser parser(
        command,
        QCoreApplication::translate(
            "CutCommand",
            "Removes the links planted at the end of every page with one of the extensions\n"
            "in each FOLDER and every folder below it.\n\n"
            "By default (--rule evidence) the whole site is read first. Each page is read\n"
            "for where its own content ends (after </html>, </body> or a feed's root, after\n"
            "the last statement of its PHP or its script, after a fragment's last element;\n"
            "nowhere on a page with nothing of its own) and for what was inserted after it\n"
            "or hidden right before </body> or after <body>: links with the elements that\n"
            "wrap and hide them, or the writes and echoes that produce them. An insertion\n"
            "is cut when two signals hold: after the end or on a blank page; hidden; its\n"
            "hosts linked nowhere in the site's own content; the same links ending 3 pages\n"
            "or more. After a fragment's end, or after a script's own writes, it must be\n"
            "foreign and repeated; before </body>, hidden and foreign. Template tags,\n"
            "relative links and hosts sites link on their own (licence registries,\n"
            "counters, CMS makers; --keep-host adds more) stay. Exactly the insertion goes\n"
            "(its line when nothing else stood on it); every other byte stays. The report\n"
            "shows what was cut and what was kept, by link set, with the reasons.\n\n"
            "--rule last-line cuts from the first \"<a\" of the last line to its end, as\n"
            "the window does:\n"
            "  keep     only the link's bytes go; encoding, signature and line ends stay\n"
            "  utf8     pages with the UTF-8 signature, written back as UTF-8 with it\n"
            "  unicode  pages read by their signature, written in code page 936\n"
            "(utf8 and unicode end every line in CR LF, as the window does, and imply\n"
            "--rule last-line.)"));
    const QCommandLineOption ext(
        QStringLiteral("ext"),
        QCoreApplication::translate("CutCommand",
                                    "The extensions of the pages, comma-separated; repeat it to "
                                    "add more (default: %1).")
            .arg(kDefaultPageExtensions),
        QStringLiteral("list"));
    const QCommandLineOption rule(
        QStringLiteral("rule"),
        QCoreApplication::translate("CutCommand", "What is cut: evidence (the default) or "
                                                  "last-line."),
        QStringLiteral("rule"), QStringLiteral("evidence"));
    const QCommandLineOption encoding(
        QStringLiteral("encoding"),
        QCoreApplication::translate("CutCommand", "With --rule last-line, how pages are "
                                                  "read and written: keep, utf8 or unicode."),
        QStringLiteral("mode"), QStringLiteral("keep"));
    const QCommandLineOption cutHost(
        QStringLiteral("cut-host"),
        QCoreApplication::translate("CutCommand", "Cut candidates that link only to HOST "
                                                  "(and its subdomains), whatever the "
                                                  "evidence; repeatable."),
        QStringLiteral("HOST"));
    const QCommandLineOption keepHost(
        QStringLiteral("keep-host"),
        QCoreApplication::translate("CutCommand", "Keep every candidate that links to HOST "
                                                  "(or its subdomains); repeatable."),
        QStringLiteral("HOST"));
    for (const QCommandLineOption &option : {ext, rule, encoding, cutHost, keepHost})
        parser.Add(option);
    try {
        std::optional<TJobRequest> request = parser.Parse(arguments, system);
        if (!request)
            return ExitAllHandled;
        request->doing = QCoreApplication::translate("CutCommand", "cutting");
        const QStringList extLists = parser.Values(ext);
        const TExtensions extensions = ParseExtensions(
            extLists.isEmpty() ? QString(kDefaultPageExtensions) : extLists.join(u','));
        const CutMode mode = ParseCutMode(parser.Value(encoding));
        const bool lastLine = ParseRule(parser.Value(rule), parser.IsSet(rule), mode);
        const TCutOverrides overrides{Hosts(parser.Values(cutHost)),
                                      Hosts(parser.Values(keepHost))};
        if (lastLine && !(overrides.cutHosts.isEmpty() && overrides.keepHosts.isEmpty()))
            throw TUsageError{QCoreApplication::translate(
                "CutCommand", "--cut-host and --keep-host go with --rule evidence")};
        // Before any run: a cut converts no big file, and its workers decide
        // pages side by side.
        TuneAllocatorForRuns(TAllocatorUse::CutsOnly);
        if (lastLine)
            return RunJob(*request, CutJobName(extensions, mode),
                          [&](const TPath &folder, TRun &run) {
                              CutLinksInTree(folder, extensions, mode, run);
                          });
        return RunJob(*request, PlantedCutJobName(extensions), [&](const TPath &folder, TRun &run) {
            CutPlantedInTree(folder, extensions, overrides, run);
        });
    } catch (const TUsageError &error) {
        return UsageError(error, parser.HelpCommand());
    }
}
