#include "cli/JobCommand.h"

#include "jobs/Conversion.h"

namespace {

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

} // namespace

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
        return UsageError(error, parser.Usage());
    }
}
