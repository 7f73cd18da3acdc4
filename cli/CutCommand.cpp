#include "cli/JobCommand.h"

#include "jobs/LinkCut.h"

namespace {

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

} // namespace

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
