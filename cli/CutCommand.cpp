/*
 * Checks the options of the cut command and starts one of two jobs over the folders named. The
 * encoding mode and the rule are settled first, because they decide which other options may be
 * given at all. The last-line rule then runs CutLinksInTree with the mode; the evidence rule runs
 * PlantedCutJobName's job through CutPlantedInTree, with the host overrides and, if asked for, a
 * reference copy opened beforehand. Combinations that do not fit raise TUsageError before RunJob
 * is called, so no page has been touched by then.
 */
#include "cli/JobCommand.h"

#include "cli/ArgumentPath.h"
#include "fs/Files.h"
#include "jobs/Allocator.h"
#include "jobs/LinkCut.h"
#include "jobs/PlantedCut.h"

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

// The pages real sites hold.
const char kDefaultPageExtensions[] = ".htm,.html,.shtml,.php,.js,.tpl";

// Case does not matter, but the spelling does: "UTF8" is taken and "utf-8" refused, unlike in the
// convert command. The message quotes the value as it was typed.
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
    // The word is checked before the mode is looked at, so a misspelt rule is refused even where
    // the mode alone would settle the answer.
    const QString rule = value.toLower();
    if (rule != u"evidence" && rule != u"last-line")
        throw TUsageError{QCoreApplication::translate(
                              "CutCommand", "bad --rule value \"%1\": give evidence or last-line")
                              .arg(value)};
    // With keep both rules are possible and the word decides; the default, evidence, gives false.
    if (mode == CutMode::Keep)
        return rule == u"last-line";
    // `given` tells a typed evidence from the default one. "--encoding utf8" alone arrives with
    // the rule evidence but not given, and falls through to true; "--rule evidence --encoding
    // utf8" contradicts itself and is refused.
    if (given && rule == u"evidence")
        throw TUsageError{QCoreApplication::translate(
            "CutCommand", "--encoding utf8 and unicode go with --rule last-line")};
    return true;
}

// Host names as the evidence compares them: lower case, without a trailing dot.
QStringList Hosts(const QStringList &given) {
    // The result keeps the order and any duplicates of what was given. One bad value refuses the
    // whole list.
    QStringList hosts;
    for (const QString &value : given) {
        QString host = value.trimmed().toLower();
        // Every trailing dot goes, not just one: " Spam.Example.. " becomes "spam.example". A
        // value of dots alone ends up empty and is refused below.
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

// Whether `inner` is `outer` or lies inside it, told by the folders'
// identities, so that no link or second name of either hides it.
bool WithinFolder(const TPath &inner, const TPath &outer) {
    // Links in `inner` are resolved first, so that the parents walked are those of the place where
    // the folder really lies. If /backup/old is a link to /site/old, the walk goes /site/old,
    // /site, and meets the outer folder /site there. The first step compares `inner` itself, so a
    // folder counts as within itself. An error from either filesystem call ends the loop and gives
    // false.
    std::error_code error;
    for (TPath at = std::filesystem::weakly_canonical(inner, error); !error;
         at = at.parent_path()) {
        if (std::filesystem::equivalent(at, outer, error))
            return true;
        // A root is its own parent, so this is where the climb ends; without it the loop would
        // stay at the root for good. It comes after the comparison, so the root too is compared
        // with `outer`.
        if (at == at.parent_path())
            return false;
    }
    return false;
}

// The clean copy --reference names, for the one site folder of `request`.
// One inside the other is refused: a copy inside the site would be walked
// and cut as the site's own pages, and a site inside its copy is no site
// the copy is a copy of.
std::unique_ptr<TReferenceCopy> OpenReferenceCopy(const QString &argument,
                                                  const TJobRequest &request,
                                                  const TSystemArguments &system) {
    // The copy is laid against one site, file by file at the same place, so with several folders
    // it would be unclear which of them it belongs to.
    if (request.folders.size() != 1)
        throw TUsageError{
            QCoreApplication::translate("CutCommand", "--reference goes with one FOLDER")};
    const TPath folder = ArgumentPath(argument, system);
    // Refers into `request`, which the caller keeps alive during this call.
    const TPath &site = request.folders.front();
    // Comes before the containment checks, because those compare the identities of folders on disk
    // and need both to exist.
    if (folder.empty() || !DirectoryExists(folder))
        throw TUsageError{
            QCoreApplication::translate("CutCommand", "--reference: \"%1\" is not a folder")
                .arg(argument),
            false};
    // Also catches the site's own folder given as its copy, since a folder is within itself. The
    // check the other way round, below, is therefore left with the case where the site lies
    // strictly deeper.
    if (WithinFolder(folder, site))
        throw TUsageError{QCoreApplication::translate(
                              "CutCommand", "--reference: the clean copy \"%1\" is the site's "
                                            "folder or lies inside it; give a copy outside it")
                              .arg(argument),
                          false};
    if (WithinFolder(site, folder))
        throw TUsageError{QCoreApplication::translate(
                              "CutCommand", "--reference: the site's folder lies inside the "
                                            "clean copy \"%1\"; give a copy of the site alone")
                              .arg(argument),
                          false};
    std::unique_ptr<TReferenceCopy> copy = TReferenceCopy::Open(folder, site);
    // A failed open becomes an error here, so this function never returns null. In RunCut a null
    // copy can thus mean just one thing: --reference was not given.
    if (!copy)
        throw TUsageError{QCoreApplication::translate(
                              "CutCommand", "--reference: the clean copy \"%1\" cannot be read")
                              .arg(argument),
                          false};
    return copy;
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
            "With --reference DIR, a clean copy of the site laid out as FOLDER is (the CMS\n"
            "release it was installed from, a backup), each page is held against the file\n"
            "at the same place in DIR. A page that is its copy is left as it is. What a\n"
            "page adds to its copy at its very start, at its end or right before </body>\n"
            "is cut when it links or writes a link to a host, and kept and reported as the\n"
            "owner's own edit when it links to none (--keep-host and the hosts sites link\n"
            "on their own keep it too). Pages with no copy, or changed elsewhere, are\n"
            "decided by the evidence. A copy whose line ends are all LF (or all CR LF)\n"
            "is compared with the page's. DIR is only read, never written, and links in it\n"
            "are followed only while they stay inside it.\n\n"
            "--rule last-line cuts from the first \"<a\" of the last line to its end, as\n"
            "the window does:\n"
            "  keep     only the link's bytes go; encoding, signature and line ends stay\n"
            "  utf8     pages with the UTF-8 signature, written back as UTF-8 with it\n"
            "  unicode  pages read by their signature, written in code page 936\n"
            "(utf8 and unicode end every line in CR LF, as the window does, and imply\n"
            "--rule last-line.)"));
    // The default stands only in the help text, not as the option's default value; RunCut puts it
    // in when no list was given.
    const QCommandLineOption ext(
        QStringLiteral("ext"),
        QCoreApplication::translate("CutCommand",
                                    "The extensions of the pages, comma-separated; repeat it to "
                                    "add more (default: %1).")
            .arg(kDefaultPageExtensions),
        QStringLiteral("list"));
    // Has a default value, so Value alone cannot tell whether the user chose the rule; ParseRule
    // gets IsSet besides.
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
    const QCommandLineOption reference(
        QStringLiteral("reference"),
        QCoreApplication::translate("CutCommand",
                                    "A clean copy of the site, laid out as FOLDER is (the CMS "
                                    "release, a backup): pages are held against it (see above)."),
        QStringLiteral("DIR"));
    for (const QCommandLineOption &option : {ext, rule, encoding, cutHost, keepHost, reference})
        parser.Add(option);
    try {
        std::optional<TJobRequest> request = parser.Parse(arguments, system);
        if (!request)
            return ExitAllHandled;
        request->doing = QCoreApplication::translate("CutCommand", "cutting");
        // A list that is given replaces the default one and does not extend it: "--ext asp" cuts
        // in asp pages only, and "--ext asp --ext htm" is parsed as "asp,htm". The default goes
        // through the same ParseExtensions as a typed list.
        const QStringList extLists = parser.Values(ext);
        const TExtensions extensions = ParseExtensions(
            extLists.isEmpty() ? QString(kDefaultPageExtensions) : extLists.join(u','));
        // The mode has to be known before the rule, since utf8 and unicode imply last-line.
        const CutMode mode = ParseCutMode(parser.Value(encoding));
        const bool lastLine = ParseRule(parser.Value(rule), parser.IsSet(rule), mode);
        // Parsed under either rule, so a malformed host is reported before the complaint that host
        // options do not go with last-line.
        const TCutOverrides overrides{Hosts(parser.Values(cutHost)),
                                      Hosts(parser.Values(keepHost))};
        // CutLinksInTree takes neither hosts nor a copy. Refusing these options is better than
        // dropping them: a user who asked to keep a host would otherwise see its links cut.
        if (lastLine && !(overrides.cutHosts.isEmpty() && overrides.keepHosts.isEmpty()))
            throw TUsageError{QCoreApplication::translate(
                "CutCommand", "--cut-host and --keep-host go with --rule evidence")};
        // Stands before OpenReferenceCopy, so the wrong rule is reported without looking at the
        // folder on disk.
        if (lastLine && parser.IsSet(reference))
            throw TUsageError{
                QCoreApplication::translate("CutCommand", "--reference goes with --rule evidence")};
        // Opened here and not in the job, so that an unusable copy stops the command before any
        // page is cut. It needs the parsed request, whose single folder it is checked against.
        const std::unique_ptr<TReferenceCopy> copy =
            parser.IsSet(reference) ? OpenReferenceCopy(parser.Value(reference), *request, system)
                                    : nullptr;
        // Before any run: a cut converts no big file, and its workers decide
        // pages side by side.
        TuneAllocatorForRuns(TAllocatorUse::CutsOnly);
        // Only this job is given the mode. Under the evidence rule it is always keep, because
        // ParseRule returns true for the other two.
        if (lastLine)
            return RunJob(*request, CutJobName(extensions, mode),
                          [&](const TPath &folder, TRun &run) {
                              CutLinksInTree(folder, extensions, mode, run);
                          });
        // The job borrows the copy through a plain pointer, null without --reference, while `copy`
        // stays the owner. It and the other captured locals outlive the call to RunJob.
        return RunJob(*request, PlantedCutJobName(extensions), [&](const TPath &folder, TRun &run) {
            CutPlantedInTree(folder, extensions, overrides, run, copy.get());
        });
    } catch (const TUsageError &error) {
        return UsageError(error, parser.HelpCommand());
    }
}
