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
            "By default (--rule evidence) the whole site is read first. At the end of each\n"
            "page (after </html> or </body>, a feed's </rss> or </feed>, after PHP's final\n"
            "?>, the last statements of a PHP file or a script) it finds candidates: links,\n"
            "a wrapper that hides links, a document.write or a PHP echo that writes links.\n"
            "A candidate is cut when it is after the page's end or hidden, and at least two\n"
            "of these hold: after the end; hidden; its hosts are linked nowhere else on the\n"
            "site; the same links end 3 pages or more. One that ends a fragment (a page\n"
            "without </html>) on lines of its own is cut only when its hosts are linked\n"
            "nowhere else and it ends 3 pages or more. Template tags and relative links are\n"
            "the site's own, and stay. Exactly the candidate goes (its whole line when\n"
            "nothing else stood on it); every other byte stays. The report shows what was\n"
            "cut and what was kept, by link set, with the reasons.\n\n"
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
        const std::optional<TJobRequest> request = parser.Parse(arguments, system);
        if (!request)
            return ExitAllHandled;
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
