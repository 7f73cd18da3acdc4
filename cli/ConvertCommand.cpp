#include "cli/JobCommand.h"

#include "jobs/Conversion.h"

#include <QCoreApplication>

namespace {

// An encoding as people spell it: utf8 also as utf-8 or utf_8, gb also as
// gbk, gb2312 or cp936 (the names pages declare it by), in any case; any
// other value as it was given, for ParseChoice to refuse.
QString EncodingWord(const QString &value) {
    QString word = value.toLower();
    if (word == u"utf-8" || word == u"utf_8")
        return QStringLiteral("utf8");
    if (word == u"gbk" || word == u"gb2312" || word == u"cp936")
        return QStringLiteral("gb");
    return value;
}

Encoding ParseTarget(const QString &value) {
    if (value.isEmpty())
        throw TUsageError{
            QCoreApplication::translate("ConvertCommand", "--to is needed: give utf8 or gb")};
    return ParseChoice(QStringLiteral("to"), EncodingWord(value),
                       {QStringLiteral("utf8"), QStringLiteral("gb")}) == 0
               ? Encoding::Utf8
               : Encoding::Legacy;
}

} // namespace

int RunConvert(const TCommand &command, const QStringList &arguments,
               const TSystemArguments &system) {
    TJobParser parser(
        command,
        QCoreApplication::translate(
            "ConvertCommand",
            "Converts the text files of each FOLDER (and, with -r, of every folder below it)\n"
            "to UTF-8 (utf8) or code page 936 (gb), so that the site still works and reads\n"
            "the same afterwards.\n\n"
            "A file with a signature is read by it. Without one, --from auto reads\n"
            "well-formed UTF-8 as UTF-8 and anything else as code page 936 (code page 936\n"
            "text is hardly ever well-formed UTF-8). A file already in the target is left\n"
            "as it is; plain ASCII, the same bytes in both, keeps its text and only gets its\n"
            "declarations rewritten (and a signature with --signature always). Line ends\n"
            "stay as they are (--line-ends). A UTF-8 signature goes in front of pages,\n"
            "style sheets and scripts, never in front of PHP, which would print it\n"
            "(--signature). Charset declarations naming the old encoding are rewritten in\n"
            "the same step: <meta charset>, http-equiv Content-Type, the XML declaration,\n"
            "CSS @charset and PHP header() calls; other places that name it are listed for\n"
            "you to look at. A file that would not come out exactly (bad bytes, a character\n"
            "without a code) keeps its bytes, and so does a file holding a NUL byte.\n\n"
            "The way back is `tarsk undo`, byte for byte. Converting back gives a site that\n"
            "was all in code page 936 its bytes again where its declarations named gbk\n"
            "(--gb-name for another name); a file that was UTF-8 before cannot be told from\n"
            "one converted, and converting back turns it into code page 936.\n\n"
            "The window's rules: --from gb --line-ends crlf --signature always\n"
            "--keep-declarations."));
    const QCommandLineOption to(
        QStringLiteral("to"),
        QCoreApplication::translate("ConvertCommand",
                                    "The encoding to write: utf8 (or utf-8) or gb (or gbk, "
                                    "gb2312, cp936)."),
        QStringLiteral("encoding"));
    const QCommandLineOption from(
        QStringLiteral("from"),
        QCoreApplication::translate("ConvertCommand", "How a file without a signature is read: "
                                                      "auto (the default), gb or utf8."),
        QStringLiteral("encoding"), QStringLiteral("auto"));
    const QCommandLineOption lineEnds(
        QStringLiteral("line-ends"),
        QCoreApplication::translate("ConvertCommand", "keep (the default), crlf or lf."),
        QStringLiteral("form"), QStringLiteral("keep"));
    const QCommandLineOption signature(
        QStringLiteral("signature"),
        QCoreApplication::translate("ConvertCommand",
                                    "The UTF-8 signature: auto (the default: pages, style sheets "
                                    "and scripts, never PHP), always or never."),
        QStringLiteral("when"), QStringLiteral("auto"));
    const QCommandLineOption keepDeclarations(
        QStringLiteral("keep-declarations"),
        QCoreApplication::translate("ConvertCommand",
                                    "Leave charset declarations as they are; list them instead."));
    const QCommandLineOption gbName(
        QStringLiteral("gb-name"),
        QCoreApplication::translate("ConvertCommand",
                                    "The name declarations get for code page 936: gbk (the "
                                    "default), gb2312, gb18030 or cp936."),
        QStringLiteral("name"), QStringLiteral("gbk"));
    const QCommandLineOption recursive(
        {QStringLiteral("r"), QStringLiteral("recursive")},
        QCoreApplication::translate("ConvertCommand", "Convert every folder below each "
                                                      "FOLDER too."));
    const QCommandLineOption ext(
        QStringLiteral("ext"),
        QCoreApplication::translate("ConvertCommand", "Only files with these extensions, "
                                                      "comma-separated; repeatable (default: "
                                                      "every text file)."),
        QStringLiteral("list"));
    for (const QCommandLineOption &option :
         {to, from, lineEnds, signature, keepDeclarations, gbName, recursive, ext})
        parser.Add(option);
    try {
        std::optional<TJobRequest> request = parser.Parse(arguments, system);
        if (!request)
            return ExitAllHandled;
        request->grouped = true;
        request->doing = QCoreApplication::translate("ConvertCommand", "converting");
        TSiteConversion conversion;
        conversion.target = ParseTarget(parser.Value(to));
        conversion.from =
            std::array{SourceChoice::Auto, SourceChoice::Legacy, SourceChoice::Utf8}[ParseChoice(
                QStringLiteral("from"), EncodingWord(parser.Value(from)),
                {QStringLiteral("auto"), QStringLiteral("gb"), QStringLiteral("utf8")})];
        conversion.lineEnds =
            std::array{LineEndForm::Keep, LineEndForm::CrLf, LineEndForm::Lf}[ParseChoice(
                QStringLiteral("line-ends"), parser.Value(lineEnds),
                {QStringLiteral("keep"), QStringLiteral("crlf"), QStringLiteral("lf")})];
        conversion.signature = std::array{SignatureChoice::Auto, SignatureChoice::Always,
                                          SignatureChoice::Never}[ParseChoice(
            QStringLiteral("signature"), parser.Value(signature),
            {QStringLiteral("auto"), QStringLiteral("always"), QStringLiteral("never")})];
        conversion.rewriteDeclarations = !parser.IsSet(keepDeclarations);
        const QStringList gbNames{QStringLiteral("gbk"), QStringLiteral("gb2312"),
                                  QStringLiteral("gb18030"), QStringLiteral("cp936")};
        conversion.legacyName =
            gbNames[ParseChoice(QStringLiteral("gb-name"), parser.Value(gbName), gbNames)];
        const QStringList extLists = parser.Values(ext);
        const TExtensions extensions = extLists.isEmpty() ? TExtensions{TPath(".*").native()}
                                                          : ParseExtensions(extLists.join(u','));
        const bool tree = parser.IsSet(recursive);
        const TDecide decide = SiteConversionDecision(conversion);
        return RunJob(*request, ConversionJobName(conversion.target),
                      [&](const TPath &folder, TRun &run) {
                          WalkFolder(folder, tree, extensions, run, decide);
                      });
    } catch (const TUsageError &error) {
        return UsageError(error, parser.HelpCommand());
    }
}
